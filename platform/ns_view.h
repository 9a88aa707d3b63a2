// NSView and NSTrackingArea (AppKit; the whole contract in appkit.h). A view
// receives the mouse events of its window; only GL views (opengl.h) draw,
// into a platform window of their own. Main thread only.
#pragma once

#include <vector>

#include "platform/ns_event.h"

class NSWindow;

using NSTrackingAreaOptions = NSUInteger;
constexpr NSTrackingAreaOptions NSTrackingMouseMoved = 0x02;
constexpr NSTrackingAreaOptions NSTrackingActiveInActiveApp = 0x40;
constexpr NSTrackingAreaOptions NSTrackingActiveAlways = 0x80;

class NSTrackingArea : public NSObject {
 public:
  static NSTrackingArea* alloc();
  NSTrackingArea* initWithRect(NSRect rect, NSTrackingAreaOptions options, id owner, id userInfo);
  NSRect rect() const { return rect_; }
  NSTrackingAreaOptions options() const { return options_; }
  id owner() const { return owner_; }

 private:
  NSRect rect_;
  NSTrackingAreaOptions options_ = 0;
  id owner_ = nil;
};

class NSView : public NSResponder {
 public:
  static NSView* alloc();
  NSView* initWithFrame(NSRect frame);
  NSRect frame() const { return frame_; }
  NSRect bounds() const { return NSRect{{0, 0}, frame_.size}; }
  NSWindow* window() const { return window_; }
  void addTrackingArea(NSTrackingArea* area);  // retains it
  const std::vector<NSTrackingArea*>& trackingAreas() const { return trackingAreas_; }
  // The platform window this view draws into, or nullptr (only GL views have one).
  virtual void* platformWindow() const { return nullptr; }
  void setWindow(NSWindow* window);

 protected:
  void dealloc() override;

 private:
  NSRect frame_;
  NSWindow* window_ = nil;
  std::vector<NSTrackingArea*> trackingAreas_;
};
