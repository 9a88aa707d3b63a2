// NSTrackingArea and NSView (contracts in appkit.h).
#include "platform/ns_view.h"

#include "platform/ns_window.h"

// Sets up views and their tracking areas. A view retains its areas until dealloc, but an area does
// not retain its owner, nor a view its window.
NSTrackingArea* NSTrackingArea::alloc() { return new NSTrackingArea; }

NSTrackingArea* NSTrackingArea::initWithRect(NSRect rect, NSTrackingAreaOptions options, id owner, id) {
  rect_ = rect;
  options_ = options;
  owner_ = owner;
  return this;
}

NSView* NSView::alloc() { return new NSView; }

NSView* NSView::initWithFrame(NSRect frame) {
  frame_ = frame;
  return this;
}

void NSView::addTrackingArea(NSTrackingArea* area) {
  if (area) trackingAreas_.push_back(static_cast<NSTrackingArea*>(area->retain()));
}

void NSView::setWindow(NSWindow* window) {
  window_ = window;
  // Makes the window receive what the view leaves unhandled; nil undoes both links.
  setNextResponder(window);
}

void NSView::dealloc() {
  for (NSTrackingArea* area : trackingAreas_) area->release();
  NSResponder::dealloc();
}
