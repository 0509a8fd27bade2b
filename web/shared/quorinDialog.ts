// The skin of the tag dialogs, as pass-through classes of the UI library's
// dialog and colour picker (the rules are in styles/quorinDialog.css).
export const QUORIN_DIALOG_PT = {
  root: { class: 'quorin-dialog' },
  header: { class: 'quorin-dialog-header' },
  content: { class: 'quorin-dialog-content' },
  footer: { class: 'quorin-dialog-footer' },
  mask: { class: 'quorin-dialog-mask' },
}

export const QUORIN_COLOR_PICKER_PT = {
  preview: { class: 'quorin-color-swatch' },
  overlay: { class: 'quorin-color-panel' },
}
