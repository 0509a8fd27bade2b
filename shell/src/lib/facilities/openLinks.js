// Injected into every page of every window at document start.
// Links that a page opens with target="_blank" leave the application: the
// shell hands them to the desktop's default handler (browser, mail, phone)
// and the page stays where it is. Every other click is the page's own.
(function () {
  'use strict'
  var schemes = ['http://', 'https://', 'mailto:', 'tel:']

  function linkOf(node) {
    for (var el = node; el; el = el.parentElement) {
      if (el.nodeName && el.nodeName.toLowerCase() === 'a') return el
    }
    return null
  }

  function opensOutside(link) {
    var href = typeof link.href === 'string' ? link.href : ''
    if (!href || link.target !== '_blank') return false
    return schemes.some(function (s) { return href.indexOf(s) === 0 })
  }

  function onClick(event) {
    var link = linkOf(event.target)
    if (!link || !opensOutside(link)) return
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorin
    if (!handler) return
    event.preventDefault()
    var message = JSON.stringify({ cmd: 'opener.open', args: { url: link.href } })
    Promise.resolve(handler.postMessage(message)).catch(function (error) {
      console.error('Could not open ' + link.href + ':', error)
    })
  }

  function install() {
    document.body.addEventListener('click', onClick)
  }

  if (document.readyState === 'interactive' || document.readyState === 'complete') {
    install()
  } else {
    window.addEventListener('DOMContentLoaded', install)
  }
})()
