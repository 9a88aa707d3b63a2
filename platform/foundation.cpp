// The root object, pools, strings, NSLog, notifications and the main bundle
// (contract in foundation.h).
#include "platform/foundation.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <regex>

#include "platform/process/failure.h"
#include "platform/process/log_writer.h"

// The linker's bounds of the "info_plist" section; both null when the program
// carries no Info.plist.
extern "C" const char __start_info_plist[] __attribute__((weak));
extern "C" const char __stop_info_plist[] __attribute__((weak));

namespace {

// A plain pointer has no destructor to run at thread exit, so code that runs late in a thread's
// teardown can still reach the stack. It is null until the thread first asks for its pools.
thread_local std::vector<NSAutoreleasePool*>* poolStack = nullptr;

std::vector<NSAutoreleasePool*>& pools() {
  if (!poolStack) poolStack = new std::vector<NSAutoreleasePool*>;
  return *poolStack;
}

// The buffer holds 64 bytes, and the longest result formatOne asks for is a 64-bit %ld, 20
// characters and the NUL. A longer conversion would be cut by vsnprintf.
void appendFormatted(std::string& out, const char* conversion, ...) {
  char buffer[64];
  va_list args;
  va_start(args, conversion);
  std::vsnprintf(buffer, sizeof buffer, conversion, args);
  va_end(args);
  out += buffer;
}

// One conversion at format[i] (just past the '%'); returns the index after it.
std::size_t formatOne(std::string& out, const char* format, std::size_t i, va_list& args) {
  // A single 'l' selects the long forms. The argument has to be fetched with its exact type, since
  // va_arg advances the list by that type.
  bool isLong = format[i] == 'l';
  if (isLong) ++i;
  switch (format[i]) {
    case '@': {
      id object = va_arg(args, id);
      out += object ? object->description()->UTF8String() : "(null)";
      break;
    }
    case 'd':
    case 'i':
      if (isLong) appendFormatted(out, "%ld", va_arg(args, long));
      else appendFormatted(out, "%d", va_arg(args, int));
      break;
    case 'u':
      if (isLong) appendFormatted(out, "%lu", va_arg(args, unsigned long));
      else appendFormatted(out, "%u", va_arg(args, unsigned));
      break;
    case 'x':
      if (isLong) appendFormatted(out, "%lx", va_arg(args, unsigned long));
      else appendFormatted(out, "%x", va_arg(args, unsigned));
      break;
    case 's': {
      const char* text = va_arg(args, const char*);
      out += text ? text : "(null)";
      break;
    }
    case 'c':
      // A char passed through "..." is promoted to int, so int is the type to fetch.
      out += static_cast<char>(va_arg(args, int));
      break;
    case '%':
      out += '%';
      break;
    case '\0':
      // A lone '%' at the end: staying on the terminator lets the caller's loop stop there, where
      // i + 1 would step past the string. "50%" therefore gives "50".
      return i;
    default:
      // An unsupported conversion is copied out and takes no argument, so "%5d" prints as "%5d".
      // Formats have to keep to the cases above for later conversions to meet their own arguments.
      out += '%';
      out += format[i];
  }
  return i + 1;
}

std::string decodeEntities(std::string text) {
  // The ampersand comes last so that text is decoded once only: "&amp;lt;" becomes "&lt;" and
  // stays so. Decoded first, it would go on to become "<".
  static const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    // The search resumes after the character just put in, so "&amp;amp;" ends as "&amp;".
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::strlen(entity), plain);
    }
  }
  return text;
}

}  // namespace

// The left and top bounds belong to the rectangle, the far ones do not: with origin 0,0 and size
// 10 by 10, (0,0) is inside and (10,5) is outside. Rectangles that share an edge never both claim
// a point, and one of zero width or height contains none.
bool NSPointInRect(NSPoint point, NSRect rect) {
  return point.x >= rect.origin.x && point.x < rect.origin.x + rect.size.width && point.y >= rect.origin.y &&
         point.y < rect.origin.y + rect.size.height;
}

// ---- NSObject

NSObject* NSObject::alloc() { return new NSObject; }

Class NSObject::class_() {
  static Class cls = objc_registerClass("NSObject", nullptr, [] { return NSObject::alloc(); });
  return cls;
}

NSObject* NSObject::init() { return this; }
// A subclass that does not override this reports NSObject, both in selector lookups and in its
// description.
Class NSObject::isa() const { return class_(); }

NSObject* NSObject::retain() {
  // Relaxed order is enough here, because the caller already holds a reference that keeps the
  // object alive.
  if (!immortal_) retainCount_.fetch_add(1, std::memory_order_relaxed);
  return this;
}

void NSObject::release() {
  if (immortal_) return;
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
  // The acquire-release order makes what other threads wrote before their own release visible to
  // dealloc.
  if (retainCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) dealloc();
}

NSObject* NSObject::autorelease() {
  // The pool takes over the caller's reference, with no retain. Immortal objects stop at the first
  // test and never enter a pool.
  if (!immortal_ && !NSAutoreleasePool::addObject(this)) {
    char line[160];
    std::snprintf(line, sizeof line, "%s: object %p autoreleased with no pool in place - just leaking\n",
                  vok::platform::programName(), static_cast<void*>(this));
    vok::platform::queueLogLine(line);
  }
  return this;
}

NSUInteger NSObject::retainCount() const {
  // A constant has no meaningful count, so it reports the largest NSUInteger.
  return immortal_ ? ~NSUInteger{0} : static_cast<NSUInteger>(retainCount_.load(std::memory_order_relaxed));
}

BOOL NSObject::respondsToSelector(SEL selector) const { return class_getInstanceMethod(isa(), selector) != nullptr; }

id NSObject::performSelector(SEL selector, id object) {
  Method method = class_getInstanceMethod(isa(), selector);
  if (!method) objc_unrecognizedSelector(isa(), selector, false);
  // The implementation is called as taking one object and returning one, so a method reached this
  // way must have exactly that signature.
  auto imp = reinterpret_cast<id (*)(id, SEL, id)>(method->imp);
  return imp(this, selector, object);
}

NSString* NSObject::description() {
  char text[96];
  std::snprintf(text, sizeof text, "<%s: %p>", class_getName(isa()), static_cast<void*>(this));
  return NSString::stringWithUTF8String(text);
}

// The virtual destructor makes this destroy the whole derived object. Overrides call it last, as
// no member may be touched afterwards.
void NSObject::dealloc() { delete this; }

// ---- NSAutoreleasePool

NSAutoreleasePool* NSAutoreleasePool::alloc() { return new NSAutoreleasePool; }

NSAutoreleasePool* NSAutoreleasePool::init() {
  // A pool becomes the innermost one here, not in alloc, so only a pool that was initialised
  // receives objects.
  pools().push_back(this);
  return this;
}

bool NSAutoreleasePool::addObject(NSObject* object) {
  if (pools().empty()) return false;
  // An object autoreleased twice is listed twice and released twice, once for each reference
  // handed over.
  pools().back()->objects_.push_back(object);
  return true;
}

void NSAutoreleasePool::dealloc() {
  auto& stack = pools();
  while (!stack.empty() && stack.back() != this) stack.back()->release();
  // Releasing an object may autorelease others into this same pool.
  while (!objects_.empty()) {
    std::vector<NSObject*> drained;
    // The list is emptied by a swap before the loop because addObject may push into objects_
    // during a release, which could reallocate a vector being iterated. The outer loop repeats
    // until a pass adds nothing.
    drained.swap(objects_);
    for (NSObject* object : drained) object->release();
  }
  // The pool leaves the stack only after draining, so that objects autoreleased by the releases
  // above still find it.
  if (!stack.empty()) stack.pop_back();
  NSObject::dealloc();
}

// ---- NSString

NSString* NSString::alloc() { return new NSString; }

NSString* NSString::initWithUTF8String(const char* text) {
  // Null text gives an empty string.
  text_ = text ? text : "";
  return this;
}

NSString* NSString::stringWithUTF8String(const char* text) {
  // The reference from alloc goes to the pool, so a caller that keeps the string beyond the pool's
  // release must retain it.
  return static_cast<NSString*>(alloc()->initWithUTF8String(text)->autorelease());
}

NSString* NSString::stringWithFormat(NSString* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = NSFormatString(format ? format->UTF8String() : "", args);
  va_end(args);
  return stringWithUTF8String(text.c_str());
}

NSString* NSString::constant(const char* text) {
  // The lock and the table are allocated once and never destroyed, so literals still work while
  // other static objects are being torn down.
  static std::mutex* lock = new std::mutex;
  static auto* constants = new std::map<std::string, NSString*>;
  // The lock covers both the search and the insertion, so two threads asking for the same text get
  // the same object.
  std::lock_guard<std::mutex> hold(*lock);
  auto found = constants->find(text);
  if (found != constants->end()) return found->second;
  NSString* string = alloc()->initWithUTF8String(text);
  // Done before the string is published in the table: immortal_ is a plain bool that other threads
  // then read without a lock.
  string->makeImmortal();
  constants->emplace(text, string);
  return string;
}

NSUInteger NSString::length() const {
  NSUInteger units = 0;
  for (unsigned char byte : text_) {
    // Continuation bytes (10xxxxxx) are skipped and each lead byte counts once, or twice from 0xF0
    // up, where UTF-16 needs a surrogate pair. "a", a three-byte character and a four-byte one
    // give 1 + 1 + 2 = 4.
    if ((byte & 0xC0) != 0x80) units += (byte >= 0xF0) ? 2 : 1;
  }
  return units;
}

// Compares bytes, so an accented letter stored as one code point differs from the same letter
// built with a combining mark. A nil argument is never equal.
BOOL NSString::isEqualToString(const NSString* other) const { return other && text_ == other->text_; }

// ---- NSLog

std::string NSFormatString(const char* format, va_list args) {
  std::string out;
  va_list copy;
  // formatOne takes the list by reference so that each argument fetched moves it on for the next
  // conversion. The copy gives it a real va_list to bind to, as a va_list parameter is only a
  // pointer on platforms where the type is an array.
  va_copy(copy, args);
  for (std::size_t i = 0; format[i];) {
    if (format[i] != '%') {
      out += format[i++];
      continue;
    }
    i = formatOne(out, format, i + 1, copy);
  }
  va_end(copy);
  return out;
}

void NSLog(NSString* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = NSFormatString(format ? format->UTF8String() : "", args);
  va_end(args);
  struct timeval now;
  // Seconds and milliseconds come from one reading, so they cannot disagree around a change of
  // second. 7250 microseconds print as ".007".
  gettimeofday(&now, nullptr);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char prefix[160];
  std::snprintf(prefix, sizeof prefix, "%s.%03ld %s[%d:%ld] ", stamp, static_cast<long>(now.tv_usec / 1000),
                vok::platform::programName(), static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)));
  // Only the prefix goes through a fixed buffer; the message is joined as a string and keeps its
  // full length.
  vok::platform::queueLogLine(prefix + message + "\n");
}

// ---- NSNotification

NSNotification* NSNotification::notificationWithName(NSString* name, id object) {
  auto* notification = new NSNotification;
  notification->name_ = static_cast<NSString*>(name->retain());
  // Stored without a retain, unlike the name, so whoever posts the notification keeps the object
  // alive while it is in use.
  notification->object_ = object;
  return static_cast<NSNotification*>(notification->autorelease());
}

void NSNotification::dealloc() {
  if (name_) name_->release();
  NSObject::dealloc();
}

// ---- NSBundle

namespace {

// The platform's own nib loader: this bundle carries no nib files.
BOOL platformLoadNibNamed(Class, SEL, NSString*, id) { return NO; }

}  // namespace

Class NSBundle::class_() {
  static Class cls = [] {
    Class bundle = objc_registerClass("NSBundle", NSObject::class_(), nullptr);
    // The method goes on the class's own isa, which makes it a class method. Adding it inside the
    // static initialiser happens once, so later calls of class_ do not undo an exchanged
    // implementation.
    class_addMethod(bundle->isa, sel_registerName("loadNibNamed:owner:"),
                    reinterpret_cast<IMP>(&platformLoadNibNamed));
    return bundle;
  }();
  return cls;
}

NSBundle* NSBundle::mainBundle() {
  static NSBundle* bundle = [] {
    auto* main = new NSBundle;
    main->makeImmortal();
    if (__start_info_plist && __stop_info_plist) {
      // The section is not NUL-terminated, so the text is built from its two bounds.
      std::string text(__start_info_plist, __stop_info_plist);
      if (!NSReadInfoPlist(text, main->info_, main->infoError_)) main->infoError_ = "its Info.plist: " + main->infoError_;
    } else {
      main->infoError_ = "the program carries no Info.plist";
    }
    return main;
  }();
  return bundle;
}

BOOL NSBundle::loadNibNamed(NSString* name, id owner) {
  return objc_msgSendClass<BOOL>(class_(), sel_registerName("loadNibNamed:owner:"), name, owner);
}

NSString* NSBundle::objectForInfoDictionaryKey(NSString* key) {
  auto found = key ? info_.find(key->UTF8String()) : info_.end();
  // A key stored with an empty value gives an empty string, while a missing or nil key gives nil.
  return found == info_.end() ? nil : NSString::stringWithUTF8String(found->second.c_str());
}

NSString* NSBundle::localizedStringForKey(NSString* key, NSString* value, NSString*) {
  if (!key) return value ? value : ""_ns;
  return (value && value->length() > 0) ? value : key;
}

namespace {

// A reader over the XML form of a property list: just enough to walk the top
// dictionary, check that it is whole, and skip the values it does not keep.
class PlistReader {
 public:
  explicit PlistReader(const std::string& text) : text_(text) {}

  bool read(std::map<std::string, std::string>& info, std::string& cause) {
    // Searching for the tag's start passes over the XML declaration and document type, and leaves
    // room for attributes before the '>'.
    at_ = text_.find("<plist");
    if (at_ == std::string::npos) return failed(cause, "no <plist> element");
    at_ = text_.find('>', at_);
    if (at_ == std::string::npos) return failed(cause, "the <plist> element is cut short");
    ++at_;
    skipSpace();
    if (!take("<dict>")) return failed(cause, "no dictionary at the top");
    for (;;) {
      skipSpace();
      if (take("</dict>")) break;
      if (!take("<key>")) return failed(cause, at_ >= text_.size() ? "cut short" : "a dictionary entry without <key>");
      std::string key;
      if (!textUntil("</key>", key)) return failed(cause, "a <key> is cut short");
      skipSpace();
      std::string value;
      bool isString = false;
      if (!readValue(value, isString)) return failed(cause, "the value of \"" + key + "\" cannot be read");
      // Other values were read only to get past them. When a key occurs twice, the later string
      // replaces the earlier one.
      if (isString) info[decodeEntities(key)] = decodeEntities(value);
    }
    skipSpace();
    if (!take("</plist>")) return failed(cause, "the dictionary is not followed by </plist>");
    skipSpace();
    if (at_ != text_.size()) return failed(cause, "bytes after </plist>");
    return true;
  }

 private:
  static bool failed(std::string& cause, const std::string& why) {
    cause = why;
    return false;
  }
  // Blanks, and the NUL bytes a section is padded with.
  void skipSpace() {
    while (at_ < text_.size() && (std::isspace(static_cast<unsigned char>(text_[at_])) || text_[at_] == '\0')) ++at_;
  }
  bool take(const char* literal) {
    std::size_t n = std::strlen(literal);
    // compare stops at the end of the text, so a literal cut short there simply does not match.
    // The position moves only on a match, which lets callers try one literal after another.
    if (text_.compare(at_, n, literal) != 0) return false;
    at_ += n;
    return true;
  }
  // Character data up to the closing tag, which is consumed.
  bool textUntil(const char* closing, std::string& out) {
    std::size_t end = text_.find(closing, at_);
    // Any other tag before the closing one is refused, so a missing </key> cannot swallow the
    // entries that follow.
    if (end == std::string::npos || text_.find('<', at_) < end) return false;
    out = text_.substr(at_, end - at_);
    at_ = end + std::strlen(closing);
    return true;
  }
  bool readValue(std::string& value, bool& isString) {
    static const char* const empties[] = {"<true/>", "<false/>", "<string/>", "<array/>", "<dict/>"};
    static const char* const scalars[] = {"string", "integer", "real", "date", "data"};
    for (const char* empty : empties) {
      if (take(empty)) {
        // Of the empty elements only <string/> counts as a string, and value keeps the empty text
        // the caller gave it.
        isString = std::strcmp(empty, "<string/>") == 0;
        return true;
      }
    }
    for (const char* name : scalars) {
      if (take((std::string("<") + name + ">").c_str())) {
        isString = std::strcmp(name, "string") == 0;
        // The text of numbers, dates and data is not checked, only that the closing tag follows.
        return textUntil((std::string("</") + name + ">").c_str(), value);
      }
    }
    if (take("<array>")) return skipNested("array");
    if (take("<dict>")) return skipNested("dict");
    return false;
  }
  // Past the element's matching closing tag, counting nested ones of its kind.
  bool skipNested(const std::string& name) {
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    for (int depth = 1; depth > 0;) {
      std::size_t nextClose = text_.find(close, at_);
      if (nextClose == std::string::npos) return false;
      std::size_t nextOpen = text_.find(open, at_);
      // With no further opening tag, nextOpen is npos, the largest value, and the closing tag is
      // taken. For the rest of "<array><array></array></array>" after its first tag, depth goes 1,
      // 2, 1, 0.
      if (nextOpen < nextClose) {
        ++depth;
        at_ = nextOpen + open.size();
      } else {
        --depth;
        at_ = nextClose + close.size();
      }
    }
    return true;
  }

  // A reference, so the text must outlive the reader.
  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace

bool NSReadInfoPlist(const std::string& text, std::map<std::string, std::string>& info, std::string& cause) {
  info.clear();
  if (PlistReader(text).read(info, cause)) return true;
  // The reader stores pairs as it goes, so a failure at the third entry would otherwise leave the
  // first two behind.
  info.clear();
  return false;
}

std::map<std::string, std::string> NSParseInfoPlist(const std::string& text) {
  std::map<std::string, std::string> info;
  std::string cause;
  // The result needs no check here, since a failed read leaves info empty.
  NSReadInfoPlist(text, info, cause);
  return info;
}
