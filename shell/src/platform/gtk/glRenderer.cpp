/*
 * Makes a throwaway OpenGL ES context on the default EGL display, reads its renderer string and
 * takes everything down again; a step that fails leaves the name empty.
 */
#include "gtk/glRenderer.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace quorin {

std::optional<std::string> read_gl_renderer() {
    EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return std::nullopt;
    std::optional<std::string> name;
    const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                        EGL_NONE};
    const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // One pixel is enough: nothing is drawn, the surface only lets the context be made current.
    const EGLint surface_attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (eglBindAPI(EGL_OPENGL_ES_API) && eglChooseConfig(display, config_attributes, &config, 1, &configs) &&
        configs > 0) {
        EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
        EGLSurface surface = eglCreatePbufferSurface(display, config, surface_attributes);
        // glGetString answers only while a context is current on this thread.
        if (context != EGL_NO_CONTEXT && surface != EGL_NO_SURFACE &&
            eglMakeCurrent(display, surface, surface, context)) {
            if (const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) name = renderer;
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        // Tested one by one, since either may have been made when the other failed.
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    }
    eglTerminate(display);
    // Drops the state EGL keeps for the calling thread, such as the API bound above.
    eglReleaseThread();
    return name;
}

}  // namespace quorin
