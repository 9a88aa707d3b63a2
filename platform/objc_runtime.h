// Stands in for the class runtime library (libobjc): classes by name,
// selectors, and method tables that can be looked up and exchanged.
//
// A class is an `objc_class` with a metaclass (`isa`) holding its class
// methods, as in the real runtime, so `class_getClassMethod` is the instance
// method lookup on the metaclass. Only selectors somebody must look up at run
// time live in these tables (`loadNibNamed:owner:`, `setAppleMenu:`, the menu
// actions); everything else is an ordinary C++ virtual method named after its
// selector. `IMP`s are plain function pointers whose first two parameters are
// the receiver (an `id`, or a `Class` for class methods) and the selector.
//
// Limits on Linux: no message forwarding, no protocols, no ivar layout; a
// message to a selector nobody registered prints one line and aborts, as an
// uncaught "unrecognized selector" exception would end the process.
// Threads: classes are registered and methods exchanged on the main thread
// before other threads run; lookups may then come from any thread.
#pragma once

#include <string>
#include <vector>

class NSObject;
using id = NSObject*;
using BOOL = bool;
constexpr BOOL YES = true;
constexpr BOOL NO = false;
#define nil nullptr

struct objc_selector;
using SEL = const objc_selector*;
using IMP = void (*)();

struct objc_method {
  SEL name;
  IMP imp;
};
using Method = objc_method*;

struct objc_class;
using Class = objc_class*;

struct objc_class {
  std::string name;
  Class superclass = nullptr;
  Class isa = nullptr;                 // the metaclass; nullptr on a metaclass
  id (*allocate)() = nullptr;          // a new, uninitialised instance
  std::vector<objc_method*> methods;   // this class's own, never freed
};

// The one selector of that name (interned).
SEL sel_registerName(const char* name);
const char* sel_getName(SEL selector);

// Registers a class and its metaclass under `name`; allocate may be nullptr for
// classes that are not created by name. Returns the existing class when the name
// is already taken.
Class objc_registerClass(const char* name, Class superclass, id (*allocate)());
// The class registered under `name`, or nullptr.
Class objc_getClass(const char* name);
const char* class_getName(Class cls);

// Searches cls and then its superclasses; nullptr when nobody has the selector.
Method class_getInstanceMethod(Class cls, SEL name);
Method class_getClassMethod(Class cls, SEL name);
// Adds to cls itself; NO when cls already has its own method of that name.
BOOL class_addMethod(Class cls, SEL name, IMP imp);
// Sets cls's own method (adding it if needed) and returns the implementation
// it replaced, or nullptr.
IMP class_replaceMethod(Class cls, SEL name, IMP imp);
IMP method_getImplementation(Method method);
void method_exchangeImplementations(Method first, Method second);

// Prints "+[Class selector]: unrecognized selector" and aborts.
[[noreturn]] void objc_unrecognizedSelector(Class cls, SEL name, bool classMethod);

// [cls selector args...] through the metaclass's method table.
template <typename Result, typename... Args>
Result objc_msgSendClass(Class cls, SEL name, Args... args) {
  Method method = class_getClassMethod(cls, name);
  if (!method) objc_unrecognizedSelector(cls, name, true);
  auto imp = reinterpret_cast<Result (*)(Class, SEL, Args...)>(method->imp);
  return imp(cls, name, args...);
}
