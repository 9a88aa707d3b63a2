// Finding and grabbing the window on an X display (Xlib).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

#include "tools/readout/readout.h"

namespace vok::readout {
namespace {

// File-wide because an Xlib error handler is handed no caller data. grabWindow zeroes it before
// its first request and quotes it when XGetImage fails.
int lastXError = 0;

// Xlib's default handler ends the process, so a window that closes during the search would take
// the program with it. With this one installed the failing call just returns zero or null. Xlib
// ignores the value returned here.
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
  // XQueryTree lists children bottom to top, hence the count down. The test runs before the
  // decrement, so a count of 3 visits 2, 1, 0 and a count of 0 visits none without wrapping the
  // unsigned index.
  for (unsigned i = count; i-- > 0 && !found;) {  // topmost first
    if (named(display, children[i], name) && viewable(display, children[i])) found = children[i];
    else found = findNamed(display, children[i], name);
  }
  if (children) XFree(children);
  return found;
}

// Scales one colour channel to 0..255 whatever its bit width. With mask 0xF800 the shift is 11 and
// top is 31, so a field of 16 gives 16 * 255 / 31 = 131. A zero mask must return first, as the
// shift loop would find no set bit to stop at.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  unsigned long value = (pixel & mask) >> shift;
  unsigned long top = mask >> shift;
  return static_cast<std::uint32_t>(value * 255 / top);
}

// Reads grab.width and grab.height, so both must be set to the image's size before the call. Image
// coordinates start at 0, 0 even when the grab does not.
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

// The far edges are taken before x and y move. An area at x -30, 100 wide, in a window 640 wide
// has its right edge at 70 and becomes x 0, width 70; clamping x first would leave it 100 wide. An
// area wholly outside comes back with a zero width or height.
Area clipped(Area area, std::int32_t width, std::int32_t height) {
  std::int32_t right = std::min(area.x + area.width, width);
  std::int32_t bottom = std::min(area.y + area.height, height);
  area.x = std::clamp(area.x, 0, width);
  area.y = std::clamp(area.y, 0, height);
  area.width = std::max(0, right - area.x);
  area.height = std::max(0, bottom - area.y);
  return area;
}

// XGetImage fails (BadMatch) for any part of a window outside the screen, so
// the grab is cut to the part on screen. When that cuts anything, `cut` says
// where the window lies; otherwise it is left empty.
Area onScreen(Display* display, Window window, Area area, const XWindowAttributes& attributes, std::string& cut) {
  cut.clear();
  Window child = 0;
  int left = 0;
  int top = 0;
  // left and top are the window's origin in root coordinates, negative when it starts off the left
  // or top edge. If this or the next query fails, the area goes back uncut and XGetImage decides.
  if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &left, &top, &child)) return area;
  XWindowAttributes root;
  if (!XGetWindowAttributes(display, attributes.root, &root)) return area;
  // The screen's rectangle seen from the window: for a window at 1800 on a screen 1920 wide it
  // starts at -1800 and ends at 120, so only columns 0 to 119 are visible.
  Area visible = clipped(Area{-left, -top, root.width, root.height}, attributes.width, attributes.height);
  std::int32_t right = std::min(area.x + area.width, visible.x + visible.width);
  std::int32_t bottom = std::min(area.y + area.height, visible.y + visible.height);
  Area inside{std::max(area.x, visible.x), std::max(area.y, visible.y), 0, 0};
  inside.width = std::max(0, right - inside.x);
  inside.height = std::max(0, bottom - inside.y);
  if (inside.width != area.width || inside.height != area.height) {
    cut = "the window's " + std::to_string(attributes.width) + " x " + std::to_string(attributes.height) +
          " at " + std::to_string(left) + ", " + std::to_string(top) + " goes past the " +
          std::to_string(root.width) + " x " + std::to_string(root.height) + " screen";
  }
  return inside;
}

}  // namespace

// Success can still mean a partial grab, so callers that need all of it must check grab.offScreen.
// That field may be rewritten on failure too, while the others change only once the image is in
// hand.
bool grabWindow(const std::string& displayName, const std::string& name, Grab& grab, std::string& error,
                ChooseArea choose) {
  const char* fromEnvironment = std::getenv("DISPLAY");
  std::string target = displayName.empty() ? std::string(fromEnvironment ? fromEnvironment : "") : displayName;
  if (target.empty()) {
    error = "no display to read: DISPLAY is not set and no --display :N was given";
    return false;
  }
  Display* display = XOpenDisplay(target.c_str());
  if (!display) {
    error = "no X server answers on the display " + target;
    return false;
  }
  // The handler is process-wide, so each path from here on must reach the restore at the end.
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
    Area wanted = choose ? clipped(choose(attributes.width, attributes.height), attributes.width, attributes.height)
                         : whole;
    if (wanted.width == 0 || wanted.height == 0) wanted = whole;
    Area area = onScreen(display, window, wanted, attributes, grab.offScreen);
    if (area.width == 0 || area.height == 0) {
      error = "the readout is off the screen (" + grab.offScreen + ")";
    } else if (XImage* image = XGetImage(display, window, area.x, area.y, static_cast<unsigned>(area.width),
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
  // Flushes the requests and waits for their errors while recordXError is still installed; a late
  // one would otherwise reach the previous handler.
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return ok;
}

}  // namespace vok::readout
