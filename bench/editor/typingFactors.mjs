// Changes made to the page after the long note opened and before the keys,
// to find where a key's time goes (`--factor name,...` of shellEditor.mjs,
// applied in the order given). Each is sent as source text, so it uses
// nothing from this module. Settings of the engine itself (environment
// variables) are given to the benchmark's own environment instead.

/** Adds a style sheet at the end of the page's head. */
const styleFactor = (css) => new Function(`const style = document.createElement('style')
  style.textContent = ${JSON.stringify(css)}
  document.head.append(style)`)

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
  // Every style sheet of the page gone.
  unstyled: function () {
    for (const sheet of document.querySelectorAll('style, link[rel="stylesheet"]')) sheet.remove()
  },
  spellcheckOff: function () {
    const dom = document.querySelector('.quorin-editor')
    dom.spellcheck = false
    dom.setAttribute('autocorrect', 'off')
    dom.setAttribute('autocapitalize', 'off')
  },
  // Only the first tenth of the blocks (after `bare`): does a key's cost
  // follow the size of the document?
  tenth: function () {
    const dom = document.querySelector('.quorin-editor')
    const keep = Math.ceil(dom.children.length / 10)
    while (dom.children.length > keep) dom.lastElementChild.remove()
  },
  // Only the first block (after `bare`): the engine's floor for a key in this page.
  oneBlock: function () {
    const dom = document.querySelector('.quorin-editor')
    while (dom.children.length > 1) dom.lastElementChild.remove()
  },
  // The blocks in groups of 100 (after `bare`): does it follow the number of
  // blocks side by side in one container? The first block stays first, for
  // the caret.
  grouped: function () {
    const dom = document.querySelector('.quorin-editor')
    const blocks = [...dom.children]
    for (let i = 0; i < blocks.length; i += 100) {
      const group = document.createElement('div')
      dom.append(group)
      group.append(...blocks.slice(i, i + 100))
    }
    dom.prepend(blocks[0])
  },
  // Boxes that get a layer of their own in the engine, one kind at a time.
  cellsStatic: styleFactor('.quorin-editor th, .quorin-editor td { position: static !important }'),
  cellsPositioned: styleFactor('.quorin-editor th, .quorin-editor td { position: relative }'),
  unclipped: styleFactor('.quorin-editor table, .quorin-editor pre, .quorin-editor .tableWrapper { overflow: visible !important }'),
}
