// The root object, pools, strings, NSLog, notifications and the main bundle
// (contract in foundation.h).
#include "platform/foundation.h"

#include "platform/log_writer.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <regex>

// The linker's bounds of the "info_plist" section; both null when the program
// carries no Info.plist.
extern "C" const char __start_info_plist[] __attribute__((weak));
extern "C" const char __stop_info_plist[] __attribute__((weak));

namespace {

thread_local std::vector<NSAutoreleasePool*>* poolStack = nullptr;

std::vector<NSAutoreleasePool*>& pools() {
  if (!poolStack) poolStack = new std::vector<NSAutoreleasePool*>;
  return *poolStack;
}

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
      out += static_cast<char>(va_arg(args, int));
      break;
    case '%':
      out += '%';
      break;
    case '\0':
      return i;
    default:
      out += '%';
      out += format[i];
  }
  return i + 1;
}

std::string decodeEntities(std::string text) {
  static const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::strlen(entity), plain);
    }
  }
  return text;
}

const char* processName() { return program_invocation_short_name; }

}  // namespace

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
Class NSObject::isa() const { return class_(); }

NSObject* NSObject::retain() {
  if (!immortal_) retainCount_.fetch_add(1, std::memory_order_relaxed);
  return this;
}

void NSObject::release() {
  if (immortal_) return;
  if (retainCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) dealloc();
}

NSObject* NSObject::autorelease() {
  if (!immortal_ && !NSAutoreleasePool::addObject(this)) {
    std::fprintf(stderr, "%s: object %p autoreleased with no pool in place - just leaking\n", processName(),
                 static_cast<void*>(this));
  }
  return this;
}

NSUInteger NSObject::retainCount() const {
  return immortal_ ? ~NSUInteger{0} : static_cast<NSUInteger>(retainCount_.load(std::memory_order_relaxed));
}

BOOL NSObject::respondsToSelector(SEL selector) const { return class_getInstanceMethod(isa(), selector) != nullptr; }

id NSObject::performSelector(SEL selector, id object) {
  Method method = class_getInstanceMethod(isa(), selector);
  if (!method) objc_unrecognizedSelector(isa(), selector, false);
  auto imp = reinterpret_cast<id (*)(id, SEL, id)>(method->imp);
  return imp(this, selector, object);
}

NSString* NSObject::description() {
  char text[96];
  std::snprintf(text, sizeof text, "<%s: %p>", class_getName(isa()), static_cast<void*>(this));
  return NSString::stringWithUTF8String(text);
}

void NSObject::dealloc() { delete this; }

// ---- NSAutoreleasePool

NSAutoreleasePool* NSAutoreleasePool::alloc() { return new NSAutoreleasePool; }

NSAutoreleasePool* NSAutoreleasePool::init() {
  pools().push_back(this);
  return this;
}

bool NSAutoreleasePool::addObject(NSObject* object) {
  if (pools().empty()) return false;
  pools().back()->objects_.push_back(object);
  return true;
}

void NSAutoreleasePool::dealloc() {
  auto& stack = pools();
  while (!stack.empty() && stack.back() != this) stack.back()->release();
  // Releasing an object may autorelease others into this same pool.
  while (!objects_.empty()) {
    std::vector<NSObject*> drained;
    drained.swap(objects_);
    for (NSObject* object : drained) object->release();
  }
  if (!stack.empty()) stack.pop_back();
  NSObject::dealloc();
}

// ---- NSString

NSString* NSString::alloc() { return new NSString; }

NSString* NSString::initWithUTF8String(const char* text) {
  text_ = text ? text : "";
  return this;
}

NSString* NSString::stringWithUTF8String(const char* text) {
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
  static std::mutex* lock = new std::mutex;
  static auto* constants = new std::map<std::string, NSString*>;
  std::lock_guard<std::mutex> hold(*lock);
  auto found = constants->find(text);
  if (found != constants->end()) return found->second;
  NSString* string = alloc()->initWithUTF8String(text);
  string->makeImmortal();
  constants->emplace(text, string);
  return string;
}

NSUInteger NSString::length() const {
  NSUInteger units = 0;
  for (unsigned char byte : text_) {
    if ((byte & 0xC0) != 0x80) units += (byte >= 0xF0) ? 2 : 1;
  }
  return units;
}

BOOL NSString::isEqualToString(const NSString* other) const { return other && text_ == other->text_; }

// ---- NSLog

std::string NSFormatString(const char* format, va_list args) {
  std::string out;
  va_list copy;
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
  gettimeofday(&now, nullptr);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char prefix[160];
  std::snprintf(prefix, sizeof prefix, "%s.%03ld %s[%d:%ld] ", stamp, static_cast<long>(now.tv_usec / 1000),
                processName(), static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)));
  vok::platform::queueLogLine(prefix + message + "\n");
}

// ---- NSNotification

NSNotification* NSNotification::notificationWithName(NSString* name, id object) {
  auto* notification = new NSNotification;
  notification->name_ = static_cast<NSString*>(name->retain());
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
      main->info_ = NSParseInfoPlist(std::string(__start_info_plist, __stop_info_plist));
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
  return found == info_.end() ? nil : NSString::stringWithUTF8String(found->second.c_str());
}

NSString* NSBundle::localizedStringForKey(NSString* key, NSString* value, NSString*) {
  if (!key) return value ? value : ""_ns;
  return (value && value->length() > 0) ? value : key;
}

std::map<std::string, std::string> NSParseInfoPlist(const std::string& text) {
  std::map<std::string, std::string> info;
  std::size_t top = text.find("<dict>");
  if (top == std::string::npos) return info;
  // Pairs are read until the first value that is neither a string nor an empty
  // element such as <true/>: nested dictionaries and arrays end the reading.
  static const std::regex pair(R"(^\s*<key>([^<]*)</key>\s*(<string>([^<]*)</string>|<[a-z]+/>))");
  std::string rest = text.substr(top + 6);
  std::smatch match;
  while (std::regex_search(rest, match, pair)) {
    if (match[3].matched) info[decodeEntities(match[1])] = decodeEntities(match[3]);
    rest = match.suffix().str();
  }
  return info;
}
