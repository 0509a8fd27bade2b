// The page's end of the page bridge: `window.webkit.messageHandlers.quorin`
// in the top frame's own script world, as the page's code expects it.
//
// Runs at document start in the top frame of every window. The shell's
// handler itself lives in a world of its own (bridgeWorld.js); this object
// only posts the page's message to its own window and waits for the answer
// with the same number. Only the top window's own script can post a message
// whose source is that window, and only it can hear the answers: frames get
// no handler and cannot pass for the page.
(function () {
  'use strict'
  if (window !== window.top) return
  var origin = window.location.origin
  var waiting = new Map()
  var last = 0

  window.addEventListener('message', function (event) {
    if (event.source !== window) return
    var data = event.data
    if (!data || data.quorinBridge !== 'answer') return
    var call = waiting.get(data.id)
    if (!call) return
    waiting.delete(data.id)
    if (data.ok) call.resolve(data.value)
    else call.reject(new Error(data.value))
  })

  var quorin = {
    postMessage: function (text) {
      return new Promise(function (resolve, reject) {
        var id = ++last
        waiting.set(id, { resolve: resolve, reject: reject })
        window.postMessage({ quorinBridge: 'request', id: id, text: String(text) }, origin)
      })
    },
  }
  window.webkit = { messageHandlers: { quorin: quorin } }
})()
