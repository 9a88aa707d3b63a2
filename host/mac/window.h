// The program's only window and its event handlers.
//
// `Window` is an NSWindow that is its own delegate. The mouse handlers store
// the pointer in sharedInput in view pixels from the top-left corner: column
// p.x and row (viewHeight - 1) - p.y, each truncated toward zero, as they come
// (no clamping; positions outside the view arrive while dragging); mouseDown:
// and mouseUp: then set the button to 2147483647 and 0. keyDown: logs
// "Down <characters>" unless the event is a repeat, keyUp: logs
// "up <characters>". windowWillClose: ends the process with exit(0) at once.
// Main thread only; sharedInput must exist before the first mouse event.
#pragma once

#include "platform/appkit.h"

namespace vok::host::mac {

class Window : public NSWindow, public NSWindowDelegate {
 public:
  static Window* alloc();
  void mouseMoved(NSEvent* event) override;
  void mouseDragged(NSEvent* event) override;
  void mouseDown(NSEvent* event) override;
  void mouseUp(NSEvent* event) override;
  void keyDown(NSEvent* event) override;
  void keyUp(NSEvent* event) override;
  void windowWillClose(NSNotification* notification) override;
};

// A double truncated toward zero to signed 32 bits; values beyond the range
// (and NaN) saturate instead of being undefined.
std::int32_t truncateToInt32(double value);

}  // namespace vok::host::mac
