// Detects what the web view's acceleration choice needs (the environment setting, a GPU render
// node, the GL renderer's name), opens the display without the GL driver where the choice needs
// none, and applies the choice to a view's settings.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "shell/webkitgtk/gtk_backend.h"

namespace shell::webkitgtk {

namespace {

// An environment setting changed (or removed, for nullptr) for this scope and put back as it was
// after it, so the processes started later inherit the user's own.
class ScopedSetting {
 public:
  ScopedSetting(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedSetting() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

bool has_render_node() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

bool has_extension(const char* list, std::string_view name) {
  if (!list) return false;
  for (std::string_view rest(list); !rest.empty();) {
    auto space = rest.find(' ');
    if (rest.substr(0, space) == name) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

// GL_RENDERER of a GLES context on Mesa's surfaceless EGL platform, which renders on the GPU's
// render node where the driver can, else in software. Nothing when any step fails.
std::optional<std::string> gl_renderer() {
  if (!has_extension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
    return std::nullopt;
  }
  EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return std::nullopt;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return std::nullopt;
  std::optional<std::string> renderer;
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = EGL_NO_CONTEXT;
  if (has_extension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context") &&
      eglBindAPI(EGL_OPENGL_ES_API)) {
    context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  }
  if (context != EGL_NO_CONTEXT) {
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
      if (const GLubyte* name = glGetString(GL_RENDERER)) renderer = reinterpret_cast<const char*>(name);
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display, context);
  }
  eglTerminate(display);
  eglReleaseThread();
  return renderer;
}

}  // namespace

GpuFacts detect_gpu_facts() {
  GpuFacts facts;
  if (const char* forced = std::getenv(ACCELERATION_ENV)) facts.forced = forced;
  facts.render_node = has_render_node();
  // The GL query loads the GPU driver: only when it can change the choice.
  const bool forced = facts.forced && forced_acceleration(*facts.forced);
  if (facts.render_node && !forced) facts.gl_renderer = gl_renderer();
  return facts;
}

bool open_display(bool without_gl) {
  if (!without_gl) return gtk_init_check(nullptr, nullptr);
  {
    // glvnd's EGL reads its vendor list from these once, at the first EGL call of the process;
    // "/dev/null" can hold no vendor file.
    ScopedSetting files("__EGL_VENDOR_LIBRARY_FILENAMES", nullptr);
    ScopedSetting dirs("__EGL_VENDOR_LIBRARY_DIRS", "/dev/null");
    eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  }
  // GDK probes GLX for its visuals when it opens the display, which loads the driver too, unless
  // this says not to; it reads it then only.
  ScopedSetting gdk_gl("GDK_GL", "disable");
  return gtk_init_check(nullptr, nullptr);
}

void apply_acceleration(WebKitSettings* settings, Acceleration mode) {
  if (mode == Acceleration::Off) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

}  // namespace shell::webkitgtk
