// The window surface the software present draws into: two shared-memory
// XImages on a connection of its own (XShm, double buffered), or, where the
// server has no XShm (a remote display), one XImage sent with XPutImage.
//
// backBuffer() is the image to draw the next frame into; it waits, if need
// be, until the server has finished reading that image from an earlier
// present(). present() sends the back image to the window and makes the other
// image the back one. Pixels are 32 bits in the window visual's layout.
//
// Failure: openWindowSurface gives nullptr, with a one-line reason, when the
// window is not an X11 window, its visual is not 24-bit true colour in 32-bit
// pixels, or no image can be made. X errors of its own connection while
// attaching shared memory make it fall back to XPutImage.
// Threads: opened on the main thread; afterwards used by one thread at a time
// (the display link's), never concurrently. Its own X connection keeps it
// apart from SDL's event handling on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct SDL_Window;

namespace vok::platform {

// Bit positions of the 8-bit channels in a surface pixel.
struct PixelLayout {
  int redShift = 16;
  int greenShift = 8;
  int blueShift = 0;
};

class WindowSurface {
 public:
  virtual ~WindowSurface() = default;
  virtual std::uint32_t* backBuffer() = 0;
  virtual void present() = 0;
  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }  // pixels per row
  const PixelLayout& layout() const { return layout_; }
  // "XShm" or "XPutImage", for the start-up line and the benchmarks.
  virtual const char* kind() const = 0;

 protected:
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  PixelLayout layout_;
};

// Asks SDL to give the windows it creates next a 24-bit true colour visual
// of the screen they go on (a server's default visual may be another; SDL
// prefers DirectColor); false when that screen has none. Main thread,
// before SDL_CreateWindow.
bool preferTrueColorVisual();
// Lets SDL choose visuals again.
void forgetPreferredVisual();

enum class SurfaceTransport { automatic, putImage };

std::unique_ptr<WindowSurface> openWindowSurface(SDL_Window* window, std::string& reason,
                                                 SurfaceTransport transport = SurfaceTransport::automatic);

// For the frame log. After timeServerWaits (main thread, before the display
// link starts) backBuffer() times its wait for the server's completion, and
// takeServerWaitNs (the presenting thread) gives the nanoseconds waited
// since it was last asked, clearing them. Without it nothing is timed.
void timeServerWaits();
std::int64_t takeServerWaitNs();

}  // namespace vok::platform
