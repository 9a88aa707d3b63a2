// Stands in for Foundation: the root object with reference counting and
// autorelease pools, strings, notifications, the main bundle and NSLog.
//
// Objects are C++ objects made with `alloc` (reference count 1) and freed by
// the root `dealloc` when the count reaches 0; `autorelease` hands one
// reference to the innermost `NSAutoreleasePool` of the calling thread, which
// releases it when the pool is released. An object autoreleased with no pool
// in place is leaked, as on the Mac. `NSString` literals ("..."_ns) are
// constants that ignore retain and release.
//
// `NSBundle mainBundle` reads the Info.plist that the program carries in its
// "info_plist" section (the counterpart of the Mac's __info_plist section):
// key/string pairs of the top dictionary only. The bundle has no localization
// tables and no nib files, so `localizedStringForKey:value:table:` gives the
// value, or the key when the value is empty or nil, and the platform's own nib
// loader answers NO to every request.
//
// NSLog hands one line to the log writer (log_writer.h), which writes it to
// standard error on a thread of its own, never blocking the caller: date,
// time with milliseconds, "name[pid:tid]", a blank and the message. Formats understand
// %@ (an object's description, "(null)" for nil), %d %i %u %ld %lu %s %c %x %%.
//
// Limits on Linux: strings are UTF-8 internally; no run loops, no
// notification centre (notifications are passed directly), no key-value coding.
// Threads: reference counts are atomic; pools belong to the calling thread.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/objc_runtime.h"

using NSInteger = long;
using NSUInteger = unsigned long;
using CGFloat = double;

struct NSPoint {
  CGFloat x = 0;
  CGFloat y = 0;
};
struct NSSize {
  CGFloat width = 0;
  CGFloat height = 0;
};
struct NSRect {
  NSPoint origin;
  NSSize size;
};
inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return NSRect{{x, y}, {w, h}}; }
inline NSPoint NSMakePoint(CGFloat x, CGFloat y) { return NSPoint{x, y}; }
// Half-open in both directions, like NSPointInRect with an unflipped view.
bool NSPointInRect(NSPoint point, NSRect rect);

class NSString;

class NSObject {
 public:
  static NSObject* alloc();
  static Class class_();
  virtual NSObject* init();
  // The runtime class of this object, for method tables and descriptions.
  virtual Class isa() const;

  NSObject* retain();
  void release();
  NSObject* autorelease();
  NSUInteger retainCount() const;

  BOOL respondsToSelector(SEL selector) const;
  // Through the instance method table; an unknown selector aborts.
  id performSelector(SEL selector, id object);
  // Any thread: performSelector:withObject: later on the main thread, from
  // its event loop, with the receiver and object retained until then. Limit
  // on Linux: the call never waits (wait is ignored), and nothing is
  // performed before NSApplication's run loop starts.
  void performSelectorOnMainThread(SEL selector, id object, BOOL wait);
  virtual NSString* description();

 protected:
  NSObject() = default;
  virtual ~NSObject() = default;
  // Frees the object; overrides do their own work, then call the inherited one.
  virtual void dealloc();
  // Constants ignore retain and release.
  void makeImmortal() { immortal_ = true; }

 private:
  std::atomic<long> retainCount_{1};
  bool immortal_ = false;
};

class NSAutoreleasePool : public NSObject {
 public:
  static NSAutoreleasePool* alloc();
  NSAutoreleasePool* init() override;
  // Takes one reference to object; false when the thread has no pool.
  static bool addObject(NSObject* object);

 protected:
  // Releasing a pool drains it, and every pool pushed after it on this thread.
  void dealloc() override;

 private:
  std::vector<NSObject*> objects_;
};

class NSString : public NSObject {
 public:
  static NSString* alloc();
  NSString* initWithUTF8String(const char* text);
  static NSString* stringWithUTF8String(const char* text);  // autoreleased
  static NSString* stringWithFormat(NSString* format, ...);  // autoreleased
  // The constant for a literal; one object per distinct text, never freed.
  static NSString* constant(const char* text);

  const char* UTF8String() const { return text_.c_str(); }
  NSUInteger length() const;  // in UTF-16 units, as on the Mac
  BOOL isEqualToString(const NSString* other) const;
  NSString* description() override { return this; }

 private:
  std::string text_;
};

inline NSString* operator""_ns(const char* text, std::size_t) { return NSString::constant(text); }

// The text of a format applied to a va_list, as NSLog and stringWithFormat: do.
std::string NSFormatString(const char* format, va_list args);
void NSLog(NSString* format, ...);

class NSNotification : public NSObject {
 public:
  static NSNotification* notificationWithName(NSString* name, id object);  // autoreleased
  NSString* name() const { return name_; }
  id object() const { return object_; }

 protected:
  void dealloc() override;

 private:
  NSString* name_ = nil;
  id object_ = nil;
};

class NSBundle : public NSObject {
 public:
  static Class class_();
  static NSBundle* mainBundle();
  // [NSBundle loadNibNamed:name owner:owner], sent through the class's method
  // table so that an exchanged implementation takes effect.
  static BOOL loadNibNamed(NSString* name, id owner);

  // The Info.plist value as a new autoreleased string, or nil.
  NSString* objectForInfoDictionaryKey(NSString* key);
  NSString* localizedStringForKey(NSString* key, NSString* value, NSString* table);
  Class isa() const override { return class_(); }
  // Not in Foundation: why the bundle's Info.plist could not be read (the
  // bundle then has no keys at all), or empty when it was.
  const std::string& infoPlistError() const { return infoError_; }

 private:
  NSBundle() = default;
  std::map<std::string, std::string> info_;
  std::string infoError_;
};

// The key/string pairs of a property list's top dictionary (XML form); other
// value types (booleans, numbers, nested arrays and dictionaries) are checked
// for their closing tags and skipped. The five predefined XML entities are
// decoded. false, with a short cause and no pairs, for text that is not such
// a property list: no <plist> element, no top dictionary, an entry without
// its key or with a value cut short, no closing tags, anything after them
// but blanks and NUL padding.
bool NSReadInfoPlist(const std::string& text, std::map<std::string, std::string>& info, std::string& cause);
// The same, with no pairs at all for text it cannot read.
std::map<std::string, std::string> NSParseInfoPlist(const std::string& text);
