// The shell's end of the page bridge, inside the page.
//
// Runs at document start in the top frame of every window, in a script world
// of the shell's own: the shell's message handler is registered in that
// world only, so no script of the page's world, and no script of any frame
// (another origin, a sandboxed frame, a PDF viewer, a blob), has
// `window.webkit.messageHandlers.quorin`. No page or frame can put code into
// this world; the engine runs here only the shell's scripts.
//
// The page's own code reaches the handler through this relay (bridgePage.js
// gives it its usual `window.webkit.messageHandlers.quorin.postMessage`).
// A request is a message posted to the top window by the top window itself:
// `event.source` is the window whose script posted it, which a frame cannot
// forge, whatever its origin or sandbox, so a frame's `top.postMessage`
// reaches nothing. Answers go to the top window alone, addressed to its own
// origin, where no frame can listen.
(function () {
  'use strict'
  var handler = window.webkit.messageHandlers.quorin
  var origin = window.location.origin

  function answer(id, ok, value) {
    window.postMessage({ quorinBridge: 'answer', id: id, ok: ok, value: value }, origin)
  }

  window.addEventListener('message', function (event) {
    if (event.source !== window || window !== window.top) return
    var data = event.data
    if (!data || data.quorinBridge !== 'request' || typeof data.id !== 'number' || typeof data.text !== 'string') return
    Promise.resolve(handler.postMessage(data.text)).then(
      function (value) {
        answer(data.id, true, value)
      },
      function (error) {
        answer(data.id, false, String((error && error.message) || error))
      },
    )
  })
})()
