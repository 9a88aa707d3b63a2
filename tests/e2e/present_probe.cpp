// present_probe gl|software|putimage OUT: on the display in DISPLAY, puts a
// window the size of the screen up through the platform with the present
// forced to the given path (putimage: the software presenter on a surface held to
// XPutImage, as where the server has no XShm, made here directly), draws a fixed frame through the host's own set-up
// and present (portrait on a portrait screen), reads the window back from the X server and writes its pixels to OUT:
// width, height (32-bit each), then one 32-bit pixel (0x00RRGGBB) per window pixel, rows top first. Prints the path
// that served the context. Status 0, or 1 with a line on standard error.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/mac/presentation.h"
#include "platform/configure.h"
#include "platform/display/session.h"
#include "platform/present/gl_context.h"
#include "platform/present/software_gl.h"
#include "runtime/blit.h"

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "present_probe: %s\n", why.c_str());
  return 1;
}

// Every pixel differs from its neighbours; the top byte must not show.
std::vector<std::int32_t> fixedFrame() {
  std::vector<std::int32_t> frame(std::size_t{vok::runtime::kFrameWidth} * vok::runtime::kFrameHeight);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    frame[i] = static_cast<std::int32_t>((static_cast<std::uint32_t>(i) * 2654435761u) | 0x80000000u);
  }
  return frame;
}

void present(NSOpenGLView* view, const std::vector<std::int32_t>& frame, Display* sdlDisplay) {
  vok::host::mac::presentFrame(frame.data());
  glSwapAPPLE();
  view->openGLContext()->flushBuffer();
  SDL_PumpEvents();
  XSync(sdlDisplay, False);  // the server has drawn all that SDL's connection sent
}

}  // namespace

// The view's software context swapped for one whose surface is held to
// XPutImage.
bool holdToPutImage(NSOpenGLView* view) {
  _CGLContextObject* context = view->openGLContext()->CGLContextObj();
  std::string why;
  auto surface = vok::platform::openWindowSurface(context->window, why, vok::platform::SurfaceTransport::putImage);
  if (!surface || !context->software) return false;
  vok::platform::destroySoftwareGl(context->software);
  context->software = vok::platform::createSoftwareGl(std::move(surface));
  vok::platform::makeSoftwareGlCurrent(context->software);
  return std::string(vok::platform::softwareGlSurface(context->software).kind()) == "XPutImage";
}

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: present_probe gl|software|putimage OUT");
  const bool putImage = std::string(argv[1]) == "putimage";
  vok::platform::PlatformSettings settings;
  settings.present = putImage || std::string(argv[1]) == "software" ? vok::platform::PresentRequest::software
                                                                    : vok::platform::PresentRequest::gl;
  vok::platform::configurePlatform(settings);
  std::string cause;
  if (!vok::platform::connectDisplay(cause)) return fail(cause);
  NSAutoreleasePool::alloc()->init();  // kept until the process ends
  NSScreen* screen = NSScreen::mainScreen();
  if (!screen) return fail("no screen");
  NSRect rect = screen->frame();
  const int width = static_cast<int>(rect.size.width), height = static_cast<int>(rect.size.height);
  NSOpenGLPixelFormat* format = vok::host::mac::choosePixelFormat();
  NSOpenGLView* view = NSOpenGLView::alloc()->initWithFrame(rect, format);
  if (format) format->release();  // as the host does once its view has it
  if (putImage && !holdToPutImage(view)) return fail("no XPutImage surface");
  std::printf("%s\n", !vok::platform::currentSoftwareGl() ? "gl" : putImage ? "putimage" : "software");
  NSWindow* window = NSWindow::alloc()->initWithContentRect(rect, NSTitledWindowMask, NSBackingStoreBuffered, YES);
  window->setContentView(view);
  window->makeKeyAndOrderFront(nil);
  vok::host::mac::setUpPresentation(width, height, nullptr);

  auto* sdlWindow = static_cast<SDL_Window*>(view->platformWindow());
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) return fail("not an X11 window");
  Display* own = XOpenDisplay(nullptr);
  if (!own) return fail("cannot open the display");
  // Until the window is mapped, what is drawn into it is lost (waits up to ~30 s).
  XWindowAttributes attrs{};
  for (int i = 0; i < 1200 && (XGetWindowAttributes(own, info.info.x11.window, &attrs), attrs.map_state != IsViewable);
       ++i) {
    SDL_PumpEvents();
    SDL_Delay(25);
  }
  if (attrs.map_state != IsViewable) return fail("the window was never mapped");
  const std::vector<std::int32_t> frame = fixedFrame();
  for (int i = 0; i < 3; ++i) present(view, frame, info.info.x11.display);

  XImage* image = XGetImage(own, info.info.x11.window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return fail("cannot read the window back");
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) return fail(std::string("cannot write ") + argv[2]);
  std::uint32_t size[2] = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  std::fwrite(size, sizeof size, 1, out);
  std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = XGetPixel(image, x, y) & 0xFFFFFFu;
    std::fwrite(row.data(), sizeof row[0], row.size(), out);
  }
  bool written = std::fclose(out) == 0;
  XDestroyImage(image);
  XCloseDisplay(own);
  return written ? 0 : fail("cannot write the pixels");
}
