/*
 * Mouse events go through one helper that turns a window position into view pixels and publishes
 * it in the shared input; press and release then add the button state.
 */
#include "host/mac/window.h"

#include <cmath>
#include <cstdlib>

#include "host/mac/host_state.h"

namespace vok::host::mac {
namespace {

void storePointer(NSEvent* event) {
  NSPoint p = event->locationInWindow();
  sharedInput->pointerX.store(truncateToInt32(p.x), std::memory_order_relaxed);
  // Flips the upward y axis: with viewHeight 180, p.y = 179 gives row 0 and p.y = 0 gives row 179.
  double row = (static_cast<double>(viewHeight) - 1.0) - p.y;
  sharedInput->pointerY.store(truncateToInt32(row), std::memory_order_relaxed);
}

}  // namespace

std::int32_t truncateToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return 2147483647;
  // Written as a difference because 2147483648 does not fit an int before the minus sign applies.
  if (value <= -2147483648.0) return -2147483647 - 1;
  return static_cast<std::int32_t>(value);
}

Window* Window::alloc() { return new Window; }

void Window::mouseMoved(NSEvent* event) { storePointer(event); }

void Window::mouseDragged(NSEvent* event) { storePointer(event); }

void Window::mouseDown(NSEvent* event) {
  storePointer(event);
  sharedInput->button.store(runtime::kButtonDown, std::memory_order_relaxed);
}

void Window::mouseUp(NSEvent* event) {
  storePointer(event);
  sharedInput->button.store(0, std::memory_order_relaxed);
}

void Window::keyDown(NSEvent* event) {
  NSString* chars = event->characters();
  if (event->isARepeat()) return;
  NSLog("Down %@"_ns, chars);
}

void Window::keyUp(NSEvent* event) { NSLog("up %@"_ns, event->characters()); }

void Window::windowWillClose(NSNotification*) { std::exit(0); }

}  // namespace vok::host::mac
