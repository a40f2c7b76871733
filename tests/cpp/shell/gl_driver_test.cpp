// Opening the display without the GL driver: no EGL display can be had in the process afterwards,
// while the settings that the processes it starts inherit are as they were. (Without a display
// the opening itself fails; what comes before it is what these cases look at.)
#include <epoxy/egl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/webkitgtk/gtk_backend.h"

namespace {

constexpr const char* FILES = "__EGL_VENDOR_LIBRARY_FILENAMES";
constexpr const char* DIRS = "__EGL_VENDOR_LIBRARY_DIRS";
constexpr const char* GDK_GL = "GDK_GL";

std::string value_of(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "(unset)";
}

// Exits 0 when an EGL display (Mesa's surfaceless one, needing no display server) can be
// initialised in this process.
[[noreturn]] void exit_with_egl_display() {
  setenv("EGL_PLATFORM", "surfaceless", 1);
  EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  EGLint major = 0, minor = 0;
  std::exit(display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor) ? 0 : 3);
}

TEST(GlDriver, ThisProcessGetsNoEglDisplayAfterwards) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The machine's driver works without it (the control), and not with it.
  EXPECT_EXIT(exit_with_egl_display(), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        shell::webkitgtk::open_display(true);
        exit_with_egl_display();
      },
      testing::ExitedWithCode(3), "");
}

TEST(GlDriver, VendorSettingsAreAsTheyWere) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* files;  // nullptr: unset
    const char* dirs;
    const char* gdk_gl;
  } cases[] = {{nullptr, nullptr, nullptr},
               {"/etc/vendor.json", nullptr, nullptr},
               {nullptr, "/opt/egl", "gles"},
               {"/a.json", "/b", nullptr}};
  for (const auto& c : cases) {
    c.files ? setenv(FILES, c.files, 1) : unsetenv(FILES);
    c.dirs ? setenv(DIRS, c.dirs, 1) : unsetenv(DIRS);
    c.gdk_gl ? setenv(GDK_GL, c.gdk_gl, 1) : unsetenv(GDK_GL);
    EXPECT_EXIT(
        {
          unsetenv("DISPLAY");
          unsetenv("WAYLAND_DISPLAY");
          shell::webkitgtk::open_display(true);
          const bool same = value_of(FILES) == (c.files ? c.files : "(unset)") &&
                            value_of(DIRS) == (c.dirs ? c.dirs : "(unset)") &&
                            value_of(GDK_GL) == (c.gdk_gl ? c.gdk_gl : "(unset)");
          std::exit(same ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
  }
  unsetenv(FILES);
  unsetenv(DIRS);
  unsetenv(GDK_GL);
}

}  // namespace
