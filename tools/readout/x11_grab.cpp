// Finding and grabbing the window on an X display (Xlib).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "tools/readout/readout.h"

namespace vok::readout {
namespace {

int lastXError = 0;

int recordXError(Display*, XErrorEvent* event) {
  lastXError = event->error_code;
  return 0;
}

bool named(Display* display, Window window, const std::string& name) {
  char* title = nullptr;
  bool same = XFetchName(display, window, &title) && title && name == title;
  if (title) XFree(title);
  return same;
}

bool viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Depth first from root: a window manager puts the client window in a frame.
Window findNamed(Display* display, Window root, const std::string& name) {
  Window rootReturn = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = count; i-- > 0 && !found;) {  // topmost first
    if (named(display, children[i], name) && viewable(display, children[i])) found = children[i];
    else found = findNamed(display, children[i], name);
  }
  if (children) XFree(children);
  return found;
}

std::uint32_t channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  unsigned long value = (pixel & mask) >> shift;
  unsigned long top = mask >> shift;
  return static_cast<std::uint32_t>(value * 255 / top);
}

void copyImage(XImage* image, Grab& grab) {
  grab.pixels.resize(static_cast<std::size_t>(grab.width) * grab.height);
  for (std::int32_t y = 0; y < grab.height; ++y) {
    for (std::int32_t x = 0; x < grab.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      grab.pixels[static_cast<std::size_t>(y) * grab.width + x] =
          channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 | channel(p, image->blue_mask);
    }
  }
}

Area clipped(Area area, std::int32_t width, std::int32_t height) {
  std::int32_t right = std::min(area.x + area.width, width);
  std::int32_t bottom = std::min(area.y + area.height, height);
  area.x = std::clamp(area.x, 0, width);
  area.y = std::clamp(area.y, 0, height);
  area.width = std::max(0, right - area.x);
  area.height = std::max(0, bottom - area.y);
  return area;
}

}  // namespace

bool grabWindow(const std::string& displayName, const std::string& name, Grab& grab, std::string& error,
                ChooseArea choose) {
  Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
  if (!display) {
    error = "cannot open the display " + (displayName.empty() ? std::string("$DISPLAY") : displayName);
    return false;
  }
  XErrorHandler previous = XSetErrorHandler(&recordXError);
  lastXError = 0;
  bool ok = false;
  Window window = findNamed(display, DefaultRootWindow(display), name);
  XWindowAttributes attributes;
  if (!window) {
    error = "no window named \"" + name + "\" on the display";
  } else if (!XGetWindowAttributes(display, window, &attributes)) {
    error = "the window went away";
  } else {
    Area whole{0, 0, attributes.width, attributes.height};
    Area area = choose ? clipped(choose(attributes.width, attributes.height), attributes.width, attributes.height)
                       : whole;
    if (area.width == 0 || area.height == 0) area = whole;
    if (XImage* image = XGetImage(display, window, area.x, area.y, static_cast<unsigned>(area.width),
                                  static_cast<unsigned>(area.height), AllPlanes, ZPixmap)) {
      grab.x = area.x;
      grab.y = area.y;
      grab.width = area.width;
      grab.height = area.height;
      grab.windowWidth = attributes.width;
      grab.windowHeight = attributes.height;
      copyImage(image, grab);
      XDestroyImage(image);
      ok = true;
    } else {
      error = "cannot grab the window's pixels (X error " + std::to_string(lastXError) + ")";
    }
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return ok;
}

}  // namespace vok::readout
