// The XShm / XPutImage window surface (contract in x_surface.h).
#include "platform/present/x_surface.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/process/clock.h"

namespace vok::platform {
namespace {

// Set by timeServerWaits and read by backBuffer; the two atomics guard no other data, so relaxed
// order is enough.
std::atomic<bool> timingWaits{false};
std::atomic<std::int64_t> serverWaitNs{0};

// Set while shared memory is attached on the main thread; Xlib's error handler
// is process-wide, so it passes other connections' errors on.
std::atomic<Display*> attaching{nullptr};
std::atomic<bool> attachFailed{false};
XErrorHandler previousHandler = nullptr;

// XShmAttach can't report a refusal by the server in its return value; it arrives later as an X
// error, is recorded here for makeSharedImages to read, and goes no further. Without this handler
// Xlib's default one would end the process.
int noteAttachError(Display* display, XErrorEvent* error) {
  if (display == attaching.load(std::memory_order_relaxed)) {
    attachFailed.store(true, std::memory_order_relaxed);
    return 0;
  }
  return previousHandler ? previousHandler(display, error) : 0;
}

// Only whole bytes pass: 0xFF0000 gives 16, while a 10-bit mask such as 0x3FF00000 gives -1 and
// open refuses the visual.
int shiftOf(unsigned long mask) {
  for (int s = 0; s < 32; s += 8) {
    if (mask == (0xFFul << s)) return s;
  }
  return -1;
}

class XSurface : public WindowSurface {
 public:
  ~XSurface() override;
  bool open(SDL_Window* window, SurfaceTransport transport, std::string& reason);
  std::uint32_t* backBuffer() override;
  void present() override;
  const char* kind() const override { return shared_ ? "XShm" : "XPutImage"; }

 private:
  bool makeSharedImages(Visual* visual, int depth);
  bool makePlainImage(Visual* visual, int depth);
  void waitForCompletion(int image);

  Display* display_ = nullptr;
  Window window_ = 0;
  GC gc_ = nullptr;
  bool shared_ = false;
  int completionType_ = 0;
  // 2 when shared, 1 for the plain image, 0 until either is made; the destructor releases just the
  // images counted here.
  int images_ = 0;
  int back_ = 0;
  XImage* image_[2] = {};
  XShmSegmentInfo shm_[2] = {};
  // True from present() until the server's completion event for that image; the image must not be
  // drawn into meanwhile. Stays false with XPutImage.
  bool pending_[2] = {};
  // An image failed for want of memory (malloc, shmget, shmat), not for
  // another reason.
  bool shortOfMemory_ = false;
};

// Also cleans up after an open that failed part way, so each resource is tested or counted before
// its release.
XSurface::~XSurface() {
  if (!display_) return;
  for (int i = 0; i < images_; ++i) {
    // Lets the server finish reading the last frame before its memory is taken down.
    if (pending_[i]) waitForCompletion(i);
    if (shared_) {
      XShmDetach(display_, &shm_[i]);
      image_[i]->data = nullptr;  // the segment is not XDestroyImage's to free
      XDestroyImage(image_[i]);
      shmdt(shm_[i].shmaddr);
    } else {
      XDestroyImage(image_[i]);  // frees its malloc'd data too
    }
  }
  if (gc_) XFreeGC(display_, gc_);
  XCloseDisplay(display_);
}

bool XSurface::open(SDL_Window* window, SurfaceTransport transport, std::string& reason) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
    reason = "the window is not an X11 window";
    return false;
  }
  // Completion events arrive on this connection alone, so waiting for them takes nothing from
  // SDL's event queue. The window's ID is the server's and holds on both connections, but a Visual
  // pointer belongs to one Display, which is why the attributes are read anew through display_.
  display_ = XOpenDisplay(DisplayString(info.info.x11.display));
  if (!display_) {
    reason = "cannot open a second connection to the X server";
    return false;
  }
  window_ = info.info.x11.window;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window_, &attributes)) {
    reason = "cannot read the window's attributes";
    return false;
  }
  Visual* visual = attributes.visual;
  if (attributes.depth != 24 || visual->c_class != TrueColor) {
    reason = "the window's visual is not 24-bit true colour (depth " + std::to_string(attributes.depth) + ", class " + std::to_string(visual->c_class) + ")";
    return false;
  }
  layout_.redShift = shiftOf(visual->red_mask);
  layout_.greenShift = shiftOf(visual->green_mask);
  layout_.blueShift = shiftOf(visual->blue_mask);
  if (layout_.redShift < 0 || layout_.greenShift < 0 || layout_.blueShift < 0) {
    reason = "the window's visual has no 8-bit channels";
    return false;
  }
  width_ = attributes.width;
  height_ = attributes.height;
  gc_ = XCreateGC(display_, window_, 0, nullptr);
  // With putImage the && stops before any shared image is tried; with automatic, a failure there
  // leads on to the plain image.
  bool made = (transport == SurfaceTransport::automatic && makeSharedImages(visual, attributes.depth)) ||
              makePlainImage(visual, attributes.depth);
  if (!made) {
    reason = std::string(shortOfMemory_ ? "not enough memory for" : "cannot make") + " an image of the window's size (" +
             std::to_string(width_) + " x " + std::to_string(height_) + ")";
    return false;
  }
  // Taken from the image, not from width_, since Xlib may pad rows. Both shared images have the
  // same size and so the same stride.
  stride_ = image_[0]->bytes_per_line / 4;
  return true;
}

// Gives both images or none: a failure leaves the loop early, and the code after it undoes a first
// image already made.
bool XSurface::makeSharedImages(Visual* visual, int depth) {
  if (!XShmQueryExtension(display_)) return false;
  for (int i = 0; i < 2; ++i) {
    XImage* image = XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm_[i],
                                    static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    if (!image || image->bits_per_pixel != 32) {
      if (image) XDestroyImage(image);
      else shortOfMemory_ = true;  // Xlib's own malloc
      break;
    }
    std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height_);
    shm_[i].shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm_[i].shmid < 0) {
      if (errno == ENOMEM) shortOfMemory_ = true;
      XDestroyImage(image);  // no data yet
      break;
    }
    shm_[i].shmaddr = image->data = static_cast<char*>(shmat(shm_[i].shmid, nullptr, 0));
    shm_[i].readOnly = False;
    bool mapped = shm_[i].shmaddr != reinterpret_cast<char*>(-1);
    if (!mapped && errno == ENOMEM) shortOfMemory_ = true;
    // Touched here, on the main thread: the first frames drawn into an
    // untouched segment take a page fault every 4 KiB, some 13 ms at
    // 1920x1080, on the refresh thread.
    if (mapped) std::memset(shm_[i].shmaddr, 0, bytes);
    attaching.store(display_, std::memory_order_relaxed);
    attachFailed.store(false, std::memory_order_relaxed);
    previousHandler = XSetErrorHandler(noteAttachError);
    bool attached = mapped && XShmAttach(display_, &shm_[i]);
    // XShmAttach only queues a request. The round trip brings back any error while the handler is
    // still in place, and makes sure the server has tried to attach before the segment is marked
    // for removal.
    XSync(display_, False);
    XSetErrorHandler(previousHandler);
    attaching.store(nullptr, std::memory_order_relaxed);
    attached = attached && !attachFailed.load(std::memory_order_relaxed);
    // Marked for removal now: the segment goes when both sides detach, even
    // if the process is killed.
    shmctl(shm_[i].shmid, IPC_RMID, nullptr);
    if (!attached) {
      if (mapped) shmdt(shm_[i].shmaddr);
      image->data = nullptr;
      XDestroyImage(image);
      break;
    }
    image_[i] = image;
    images_ = i + 1;
  }
  if (images_ == 2) {
    shared_ = true;
    // Extension event numbers are assigned by the server, so the type is worked out per
    // connection.
    completionType_ = XShmGetEventBase(display_) + ShmCompletion;
    return true;
  }
  for (int i = 0; i < images_; ++i) {
    XShmDetach(display_, &shm_[i]);
    image_[i]->data = nullptr;
    XDestroyImage(image_[i]);
    shmdt(shm_[i].shmaddr);
    image_[i] = nullptr;
  }
  XSync(display_, False);
  images_ = 0;
  return false;
}

// The pixels are handed to the image, whose XDestroyImage frees them; they are freed by hand only
// when XCreateImage gives no image.
bool XSurface::makePlainImage(Visual* visual, int depth) {
  int stride = width_ * 4;
  auto* data = static_cast<char*>(std::calloc(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height_), 1));
  if (!data) {
    shortOfMemory_ = true;
    return false;
  }
  XImage* image = XCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, 0, data,
                               static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32, stride);
  if (!image || image->bits_per_pixel != 32) {
    if (image) XDestroyImage(image);
    else {
      std::free(data);
      shortOfMemory_ = true;
    }
    return false;
  }
  image_[0] = image;
  images_ = 1;
  return true;
}

// Blocks until the server is done with the image. Completions for both images come through the
// same queue, so waiting for one may clear the other's flag too; the segment ID in the event tells
// which. XNextEvent also flushes queued requests, so a put still in Xlib's buffer can't stall the
// wait.
void XSurface::waitForCompletion(int image) {
  XEvent event;
  while (pending_[image]) {
    XNextEvent(display_, &event);
    if (event.type != completionType_) continue;
    auto& done = reinterpret_cast<XShmCompletionEvent&>(event);
    for (int i = 0; i < images_; ++i) {
      if (done.shmseg == shm_[i].shmseg) pending_[i] = false;
    }
  }
}

// Must be asked for anew each frame, since present() switches images. With XPutImage the same
// memory comes back at once, still holding the last frame.
std::uint32_t* XSurface::backBuffer() {
  if (pending_[back_]) {
    bool timed = timingWaits.load(std::memory_order_relaxed);
    std::int64_t start = timed ? monotonicNs() : 0;
    waitForCompletion(back_);
    if (timed) serverWaitNs.fetch_add(monotonicNs() - start, std::memory_order_relaxed);
  }
  return reinterpret_cast<std::uint32_t*>(image_[back_]->data);
}

void XSurface::present() {
  XImage* image = image_[back_];
  auto w = static_cast<unsigned>(width_);
  auto h = static_cast<unsigned>(height_);
  if (shared_) {
    // True asks for the completion event; without it pending_ would never clear and the next wait
    // for this image would hang.
    XShmPutImage(display_, window_, gc_, image, 0, 0, 0, 0, w, h, True);
    pending_[back_] = true;
    XFlush(display_);
    back_ = (back_ + 1) % images_;
  } else {
    // XPutImage copies the pixels before it returns, so one image is enough and can be redrawn at
    // once.
    XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, w, h);
    XFlush(display_);
  }
}

// The X screen SDL puts a window on. Visual IDs belong to one screen, and
// SDL 2 places a window by its position among its displays, screen 0's
// first, not on the screen DISPLAY names (":N.1"); only a window it made
// tells. -1 when none can be made.
int screenOfNewWindows() {
  SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1, SDL_WINDOW_HIDDEN);
  if (!window) return -1;
  int screen = -1;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  XWindowAttributes attributes;
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 &&
      XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) {
    screen = XScreenNumberOfScreen(attributes.screen);
  }
  SDL_DestroyWindow(window);
  return screen;
}

}  // namespace

bool preferTrueColorVisual() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XVisualInfo info;
  // With one screen the answer is known, so the trial window is made only when there are more.
  int screen = ScreenCount(display) > 1 ? screenOfNewWindows() : DefaultScreen(display);
  bool found = screen >= 0 && XMatchVisualInfo(display, screen, 24, TrueColor, &info) != 0;
  if (found) {
    char id[32];
    // SDL reads the ID from text, such as 0x21, and copies the hint, so the local buffer may go.
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(info.visualid));
    SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, id);
  }
  XCloseDisplay(display);
  return found;
}

void forgetPreferredVisual() { SDL_SetHint(SDL_HINT_VIDEO_X11_WINDOW_VISUALID, nullptr); }

void timeServerWaits() { timingWaits.store(true, std::memory_order_relaxed); }

std::int64_t takeServerWaitNs() { return serverWaitNs.exchange(0, std::memory_order_relaxed); }

std::unique_ptr<WindowSurface> openWindowSurface(SDL_Window* window, std::string& reason,
                                                 SurfaceTransport transport) {
  auto surface = std::make_unique<XSurface>();
  // On failure the half-opened surface is destroyed here, which closes its connection.
  if (!surface->open(window, transport, reason)) return nullptr;
  return surface;
}

}  // namespace vok::platform
