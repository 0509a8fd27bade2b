// Changes made to the page after the long note opened and before the keys,
// one at a time, to find where a key's time goes (`--factor NAME` of
// shellEditor.mjs). Each is sent as source text, so it uses nothing from this
// module. Settings of the engine itself (environment variables) are given to
// the benchmark's own environment instead.

export const typingFactors = {
  // The same DOM in a plain editable element: no editor script at all, the
  // page's layout and style sheets kept.
  bare: function () {
    const dom = document.querySelector('.quorin-editor')
    const copy = dom.cloneNode(true)
    // Destroying the editor takes its element out of the document.
    dom.replaceWith(copy)
    dom.editor.destroy()
    copy.setAttribute('contenteditable', 'true')
  },
  // As above, and every style sheet of the page gone.
  bareUnstyled: function () {
    const dom = document.querySelector('.quorin-editor')
    const copy = dom.cloneNode(true)
    dom.replaceWith(copy)
    dom.editor.destroy()
    copy.setAttribute('contenteditable', 'true')
    for (const sheet of document.querySelectorAll('style, link[rel="stylesheet"]')) sheet.remove()
  },
  // The editor as it is, its style sheets gone.
  unstyled: function () {
    for (const sheet of document.querySelectorAll('style, link[rel="stylesheet"]')) sheet.remove()
  },
  spellcheckOff: function () {
    const dom = document.querySelector('.quorin-editor')
    dom.spellcheck = false
    dom.setAttribute('autocorrect', 'off')
    dom.setAttribute('autocapitalize', 'off')
  },
  // The plain element with only the first tenth of the blocks: does a key's
  // cost follow the size of the document?
  bareTenth: function () {
    const dom = document.querySelector('.quorin-editor')
    const copy = dom.cloneNode(true)
    dom.replaceWith(copy)
    dom.editor.destroy()
    copy.setAttribute('contenteditable', 'true')
    const keep = Math.ceil(copy.children.length / 10)
    while (copy.children.length > keep) copy.lastElementChild.remove()
  },
  // The plain element with its blocks in groups of 100: does it follow the
  // number of blocks side by side in one container?
  bareGrouped: function () {
    const dom = document.querySelector('.quorin-editor')
    const copy = dom.cloneNode(true)
    dom.replaceWith(copy)
    dom.editor.destroy()
    copy.setAttribute('contenteditable', 'true')
    const blocks = [...copy.children]
    for (let i = 0; i < blocks.length; i += 100) {
      const group = document.createElement('div')
      copy.append(group)
      group.append(...blocks.slice(i, i + 100))
    }
    // The caret goes to the first block's end.
    copy.prepend(blocks[0])
  },
  // No box of the document gets a layer of its own: table cells not
  // positioned, nothing clipped or scrolled, the check mark not transformed.
  noLayers: function () {
    const style = document.createElement('style')
    style.textContent = `.quorin-editor th, .quorin-editor td { position: static !important }
      .quorin-editor table, .quorin-editor pre, .quorin-editor .tableWrapper { overflow: visible !important }
      .quorin-editor input[type='checkbox']:checked::after { transform: none !important }`
    document.head.append(style)
  },
  cellsStatic: function () {
    const style = document.createElement('style')
    style.textContent = `.quorin-editor th, .quorin-editor td { position: static !important }`
    document.head.append(style)
  },
  unclipped: function () {
    const style = document.createElement('style')
    style.textContent = `.quorin-editor table, .quorin-editor pre, .quorin-editor .tableWrapper { overflow: visible !important }`
    document.head.append(style)
  },
}
