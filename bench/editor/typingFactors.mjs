// Changes made to the page after the long note opened and before the keys,
// to find where a key's time goes (`--factor name,...` of shellEditor.mjs,
// applied in the order given). Each is sent as source text, so it uses
// nothing from this module. Settings of the engine itself (environment
// variables) are given to the benchmark's own environment instead.

/** Adds a style sheet at the end of the page's head. */
const styleFactor = (css) => new Function(`const style = document.createElement('style')
  style.textContent = ${JSON.stringify(css)}
  document.head.append(style)`)

const tallAbove = (px, css = '') =>
  new Function(`const scroller = document.querySelector('.main-column')
  const box = document.createElement('div')
  box.style.cssText = 'height: ${px}px; ${css}'
  document.querySelector('.editor-wrap').before(box)
  scroller.scrollTop += ${px}`)

/**
 * The page replaced by a minimal one: an editable element with one heading
 * and a paragraph, below `above` px of empty box, the view scrolled to it;
 * the box and the element inside an element that scrolls (`scroller`) or in
 * the document itself.
 */
const minimalPage = (above, scroller, styled = false) =>
  new Function(`document.querySelector('.quorin-editor').editor.destroy()
  if (!${styled}) for (const sheet of document.querySelectorAll('style, link[rel="stylesheet"]')) sheet.remove()
  document.body.innerHTML = ${JSON.stringify(
    `<div class="main-column" style="${scroller ? 'position: fixed; inset: 0; overflow-y: auto' : ''}"><div style="height: ${above}px"></div>` +
      '<div class="quorin-editor" contenteditable="true"><h2>Section 0</h2><p>Paragraph 0 with some text.</p></div><div style="height: 600000px"></div></div>',
  )}
  const dom = document.querySelector('.quorin-editor')
  dom.focus()
  getSelection().collapse(dom.firstElementChild, 1)
  ;(${scroller ? "document.querySelector('.main-column')" : 'document.scrollingElement'}).scrollTop = ${above}`)

export const typingFactors = {
  minimalTop: minimalPage(0, true),
  minimalScrolled: minimalPage(1000, true),
  minimalStyledScrolled: minimalPage(1000, true, true),
  // The page's own scroll bar styles taken out: the engine's default scroll bars.
  defaultScrollbars: function () {
    for (const sheet of document.styleSheets)
      for (let i = sheet.cssRules.length - 1; i >= 0; i--) if (/::-webkit-scrollbar/.test(sheet.cssRules[i].selectorText ?? '')) sheet.deleteRule(i)
  },
  minimalDocumentTop: minimalPage(0, false),
  minimalDocumentScrolled: minimalPage(1000, false),
  // Nothing changed: the same path as the other factors, for comparison.
  noop: function () {},
  // The same DOM in a plain editable element: no editor script at all, the
  // page's layout and style sheets kept, the caret where it was and the
  // view where it was (the spacers stay as they are).
  bare: function () {
    const dom = document.querySelector('.quorin-editor')
    const scroller = document.querySelector('.main-column')
    const top = scroller.scrollTop
    const path = []
    const selection = getSelection()
    let node = selection.anchorNode
    const offset = selection.anchorOffset
    for (; node && node !== dom; node = node.parentNode) path.unshift(Array.prototype.indexOf.call(node.parentNode.childNodes, node))
    const copy = dom.cloneNode(true)
    // Destroying the editor takes its element out of the document.
    dom.replaceWith(copy)
    dom.editor.destroy()
    copy.setAttribute('contenteditable', 'true')
    copy.focus()
    let at = copy
    for (const i of path) at = at?.childNodes[i]
    if (at) getSelection().collapse(at, offset)
    scroller.scrollTop = top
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
  // A tall empty box above the editor, the view scrolled down by as much:
  // the same editor and blocks, far from the scroller's top.
  tallAbove: tallAbove(600_000),
  tallAbove60k: tallAbove(60_000),
  tallAbove6k: tallAbove(6000),
  tallAbove1k: tallAbove(1000),
  tallAbove10: tallAbove(10),
  // Only the editor and its ancestors left in the page.
  stripPage: function () {
    const dom = document.querySelector('.quorin-editor')
    for (let at = dom; at && at !== document.documentElement; at = at.parentElement)
      for (const sibling of [...(at.parentElement?.children ?? [])]) if (sibling !== at && !sibling.classList.contains('held-blocks') && sibling.tagName !== 'SCRIPT' && sibling.tagName !== 'HEAD') sibling.remove()
  },
  // The same, and the spacers gone too.
  stripSpacers: function () {
    for (const spacer of document.querySelectorAll('.held-blocks')) spacer.remove()
  },
  wrapStatic: styleFactor('.editor-wrap { position: static !important }'),
  // The editor's ancestors inside the scroller laid out as plain blocks.
  ancestorsBlock: function () {
    const scroller = document.querySelector('.main-column')
    for (let at = document.querySelector('.quorin-editor').parentElement; at && at !== scroller; at = at.parentElement)
      at.style.cssText += '; display: block !important; position: static !important; min-height: 0 !important'
  },
  // Notes the editor's ancestors and their layout-relevant styles (printed by the benchmark).
  describeAncestors: function () {
    const lines = []
    for (let at = document.querySelector('.quorin-editor'); at; at = at.parentElement) {
      const c = getComputedStyle(at)
      const r = at.getBoundingClientRect()
      lines.push(`${at.tagName.toLowerCase()}.${[...at.classList].join('.')} display:${c.display} position:${c.position} overflow:${c.overflowY} h:${c.height} minh:${c.minHeight} flex:${c.flex} contain:${c.contain} z:${c.zIndex} box:${Math.round(r.top)},${Math.round(r.height)} scrollTop:${at.scrollTop}`)
    }
    window.__benchNote = lines.join('\n')
  },
  // The page box grows with the note instead of the note overflowing it.
  pageGrows: styleFactor('.main-column > .page { flex: 1 0 auto !important }'),
  editorStatic: styleFactor('.quorin-editor { position: static !important }'),
  hideUserArea: styleFactor('.user-area { visibility: hidden !important }'),
  hideTree: styleFactor('.tree-scroll { visibility: hidden !important }'),
  hideTags: styleFactor('.tag-manager { visibility: hidden !important }'),
  hideSidebarTop: styleFactor('.brand-row, .action-rows { visibility: hidden !important }'),
  columnStrict: styleFactor('.main-column { contain: strict }'),
  sidebarStrict: styleFactor('.sidebar { contain: strict }'),
  notePageBounded: styleFactor(
    '.main-column:has(> .page > .note-editor-page) { contain: strict } .main-column:has(> .page > .note-editor-page) > .page { flex: 1 0 auto }',
  ),
  // The note page's bounded column undone: the page box as tall as the window, overflowed by the note.
  unbounded: styleFactor(
    '.main-column { contain: none !important } .main-column > .page { flex: 1 1 0% !important; min-height: 0 !important; display: block !important }',
  ),
  // The page box a plain block again (the note page then only as tall as its content).
  pageBlock: styleFactor('.main-column > .page { display: block !important }'),
  // The bounded note column by plain selectors instead of :has().
  hasFree: function () {
    const sheets = [...document.styleSheets]
    for (const sheet of sheets)
      for (let i = sheet.cssRules.length - 1; i >= 0; i--) if (sheet.cssRules[i].cssText.includes(':has(')) sheet.deleteRule(i)
    const style = document.createElement('style')
    style.textContent = '.main-column { contain: strict } .main-column > .page { flex: 1 0 auto; display: flex; flex-direction: column }'
    document.head.append(style)
  },
  // Times the editor's dispatch of each transaction (the transaction's
  // plugins, the view's update and every listener of the editor's events)
  // and with the microtasks queued from it; the benchmark prints their medians.
  timeDispatch: function () {
    const view = document.querySelector('.quorin-editor').editor.view
    const dispatch = view.dispatch
    const times = (window.__dispatchTimes = [])
    view.dispatch = (tr) => {
      const start = performance.now()
      dispatch(tr)
      const sync = performance.now() - start
      Promise.resolve().then(() => times.push({ sync, withMicrotasks: performance.now() - start, docChanged: tr.docChanged }))
    }
  },
  // The whole note in a plain editable element (no editor script, no
  // spacers), the page's layout and style sheets kept: what the engine
  // itself costs to scroll the note. Needs the note's HTML in
  // `window.__noteHtml` (the benchmark puts it there).
  wholeBare: function () {
    const dom = document.querySelector('.quorin-editor')
    const copy = document.createElement('div')
    copy.className = dom.className
    copy.setAttribute('contenteditable', 'true')
    copy.innerHTML = window.__noteHtml
    dom.replaceWith(copy)
    dom.editor.destroy()
    for (const spacer of document.querySelectorAll('.held-blocks')) spacer.remove()
    copy.focus()
    getSelection().collapse(copy.firstElementChild, 1)
  },
  // After `bare`: the spacers gone and the held blocks repeated six times,
  // so that scrolling goes through blocks drawn by the engine alone, with
  // no script moving any: the engine's own cost of scrolling this content.
  bareRepeated: function () {
    const dom = document.querySelector('.quorin-editor')
    for (const spacer of document.querySelectorAll('.held-blocks')) spacer.remove()
    const blocks = [...dom.children]
    for (let i = 0; i < 5; i++) for (const block of blocks) dom.append(block.cloneNode(true))
  },
  // Blocks off screen skipped by style, layout and paint.
  blocksVisibilityAuto: styleFactor('.quorin-editor > * { content-visibility: auto; contain-intrinsic-size: auto 60px }'),
  // Times each animation frame's scripts (the page's own callbacks), for
  // the scroll's frames: the benchmark prints their sum per frame.
  timeFrameScripts: function () {
    const raf = window.requestAnimationFrame.bind(window)
    const times = (window.__frameScripts = new Map())
    window.requestAnimationFrame = (callback) =>
      raf((stamp) => {
        const start = performance.now()
        try {
          callback(stamp)
        } finally {
          times.set(stamp, (times.get(stamp) ?? 0) + performance.now() - start)
        }
      })
  },
  columnLayoutPaint: styleFactor('.main-column { contain: layout paint !important }'),
  sidebarHidden: styleFactor('.sidebar { display: none !important }'),
  topbarHidden: styleFactor('.note-topbar { display: none !important }'),
  // The same, the box's size and paint contained.
  tallAboveStrict: tallAbove(600_000, 'contain: strict'),
  spacersStrict: styleFactor('.held-blocks { contain: strict }'),
  // The page's sticky top bar laid out in flow.
  topbarStatic: styleFactor('.note-topbar { position: static !important }'),
  // No scrolling of the caret into view after a key.
  noScrollToSelection: function () {
    document.querySelector('.quorin-editor').editor.view.setProps({ handleScrollToSelection: () => true })
  },
  caretHidden: styleFactor('.quorin-editor { caret-color: transparent !important }'),
  // Boxes that get a layer of their own in the engine, one kind at a time.
  cellsStatic: styleFactor('.quorin-editor th, .quorin-editor td { position: static !important }'),
  cellsPositioned: styleFactor('.quorin-editor th, .quorin-editor td { position: relative }'),
  unclipped: styleFactor('.quorin-editor table, .quorin-editor pre, .quorin-editor .tableWrapper { overflow: visible !important }'),
}
