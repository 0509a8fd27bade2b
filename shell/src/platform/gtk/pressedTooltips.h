#pragma once
// The engine shows an element's `title` as the view's GTK tooltip. GTK hides
// a tooltip when the pointer is pressed, but the engine asks for it again as
// soon as the page changes under the pointer (a menu opens, the button's
// title changes), so the tooltip of a clicked button came straight back and
// covered whatever the click opened.

typedef struct _WebKitWebView WebKitWebView;

namespace quorin {

/**
 * From a press on an element with a tooltip until the pointer leaves it
 * (onto something without a tooltip, or out of the view), `view` shows no
 * tooltip. A press where there is no tooltip changes nothing.
 */
void quiet_tooltips_after_press(WebKitWebView* view);

}  // namespace quorin
