// Prints every rectangle drawn on an X display's screen, with the time: what
// a window repainted, seen from outside the program. Used to see how much of
// the shell's window one key repaints (bench/README.md, "Typing in a 1 MB
// note"). Not a test and not built by CMake:
//
//   cc -O2 -o /tmp/windowDamage bench/editor/windowDamage.c -lXdamage -lX11
//   Xvfb :91 -screen 0 1600x1000x24 &
//   DISPLAY=:91 /tmp/windowDamage > damage.log &
//   DISPLAY=:91 dbus-run-session -- node bench/editor/shellEditor.mjs --runs 0 --keys 10 --at middle
//
// Each line: seconds.microseconds since the epoch, x y width height (screen
// pixels; the shell's window sits at 200,100 under Xvfb).
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <stdio.h>
#include <sys/time.h>

int main(void) {
  Display *display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no X display\n");
    return 1;
  }
  int event_base, error_base;
  if (!XDamageQueryExtension(display, &event_base, &error_base)) {
    fprintf(stderr, "the X server has no DAMAGE extension\n");
    return 1;
  }
  // The root window's damage takes in what every window draws.
  XDamageCreate(display, DefaultRootWindow(display), XDamageReportRawRectangles);
  setvbuf(stdout, NULL, _IOLBF, 0);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != event_base + XDamageNotify) continue;
    const XDamageNotifyEvent *damage = (const XDamageNotifyEvent *)&event;
    struct timeval now;
    gettimeofday(&now, NULL);
    printf("%ld.%06ld %d %d %d %d\n", (long)now.tv_sec, (long)now.tv_usec, damage->area.x, damage->area.y, damage->area.width,
           damage->area.height);
  }
}
