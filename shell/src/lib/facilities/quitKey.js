// Injected into every page of every window at document start.
// Ctrl+Q ends the program. The web view hands the page its keys one at a
// time, so when Ctrl+Q arrives here every key typed before it has been
// taken: only now does the shell ask the pages to save, and the page's last
// keystrokes are in what they save. The page itself never sees the key.
(function () {
  'use strict'
  window.addEventListener(
    'keydown',
    function (event) {
      if (!event.ctrlKey || event.shiftKey || event.altKey || event.metaKey) return
      if (typeof event.key !== 'string' || event.key.toLowerCase() !== 'q') return
      var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorin
      if (!handler) return
      event.preventDefault()
      event.stopImmediatePropagation()
      if (event.repeat) return
      Promise.resolve(handler.postMessage(JSON.stringify({ cmd: 'process.quit', args: {} }))).catch(function (error) {
        console.error('Could not end the program:', error)
      })
    },
    true,
  )
})()
