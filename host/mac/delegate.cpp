// -[ApplicationDelegate applicationWillFinishLaunching:]: the launch sequence
// that puts the benchmark on screen.
#include "host/frame_layout.h"
#include "host/mac/application.h"
#include "host/mac/audio.h"
#include "host/mac/host_state.h"
#include "host/mac/menu_bar.h"
#include "host/mac/presentation.h"
#include "host/mac/window.h"
#include "platform/coregraphics.h"
#include "platform/corevideo.h"

namespace vok::host::mac {

namespace {

constexpr NSTrackingAreaOptions kTrackingOptions = NSTrackingMouseMoved | NSTrackingActiveInActiveApp;

// The callback and its context are set before the start, because refreshes may arrive on the
// link's own thread from then on.
void startDisplayLink(NSOpenGLView* view, NSOpenGLPixelFormat* format) {
  CVDisplayLinkRef link = nullptr;
  CVDisplayLinkCreateWithActiveCGDisplays(&link);
  CVDisplayLinkSetOutputCallback(link, &onDisplayRefresh, view->openGLContext());
  CVDisplayLinkSetCurrentCGDisplayFromOpenGLContext(link, view->openGLContext()->CGLContextObj(),
                                                    format ? format->CGLPixelFormatObj() : nullptr);
  CVDisplayLinkStart(link);
}

void showWindow(NSRect rect, NSOpenGLView* view) {
  Window* window = static_cast<Window*>(
      Window::alloc()->initWithContentRect(rect, NSTitledWindowMask | NSClosableWindowMask, NSBackingStoreBuffered, YES));
  window->setOpaque(YES);
  window->setHidesOnDeactivate(YES);
  // One level above the main menu, so the menu bar cannot cover a window that reaches the top of
  // the screen; hiding on deactivation keeps it from staying over other applications.
  window->setLevel(CGWindowLevelForKey(kCGMainMenuWindowLevelKey) + 1);
  window->setContentView(view);
  window->setDelegate(window);
  // Centring replaces the origin given in rect, so only rect's size lasts.
  window->center();
  window->makeKeyAndOrderFront(nil);
}

}  // namespace

void ApplicationDelegate::applicationWillFinishLaunching(NSNotification*) {
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  NSOpenGLPixelFormat* format = choosePixelFormat();
  NSScreen* screen = NSScreen::mainScreen();
  // Without a screen the frame is all zeros; frameScale still gives at least 1, so the view is
  // never smaller than kFrameWidth x kFrameHeight.
  NSRect frame = screen ? screen->frame() : NSRect{};
  std::int32_t s = frameScale(frame);
  const std::int32_t width = kFrameWidth * s;
  const std::int32_t height = kFrameHeight * s;
  NSRect rect = NSMakeRect(frame.origin.x, frame.origin.y, width, height);
  viewHeight = height;
  NSOpenGLView* view = NSOpenGLView::alloc()->initWithFrame(rect, format);
  NSTrackingArea* area = NSTrackingArea::alloc()->initWithRect(rect, kTrackingOptions, view, nil);
  view->addTrackingArea(area);
  // An interval of 1 ties each flushBuffer to the display's vertical retrace.
  const std::int32_t swapInterval = 1;
  view->openGLContext()->setValues(&swapInterval, NSOpenGLCPSwapInterval);
  frameHost = setUpPresentation(width, height, hostClient);
  sharedInput = runtime::newRecord<runtime::SharedInputState>();
  // Started only once frameHost and sharedInput are set: onDisplayRefresh dereferences both
  // without a test and may run before this call returns.
  startDisplayLink(view, format);
  // startDisplayLink still reads the format, so this reference is dropped only now; it is nil when
  // neither set of attributes gave a format.
  if (format) format->release();
  showWindow(rect, view);
  buildMenuBar();
  // Frames may already be stepping on the display-link thread while the priming fillAudio calls
  // run here on the main thread.
  startAudio();
  pool->release();
}

}  // namespace vok::host::mac
