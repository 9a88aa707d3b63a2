// The class runtime: selectors, classes and method tables (contract in
// objc_runtime.h).
#include "platform/objc_runtime.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/process/failure.h"

// Keeps the process's selectors and classes and looks up methods at run time. Each selector name
// is stored once, so methods are matched by comparing pointers. Lookup walks from a class up its
// superclass links, and class methods sit on the metaclass reached through isa. The registry's
// lock covers its two maps, not the method lists of the classes.
struct objc_selector {
  std::string name;
};

namespace {

// Process-wide tables, created on first use and never destroyed so that no
// destructor runs while another thread may still look something up at exit.
struct Registry {
  std::mutex lock;
  std::map<std::string, objc_selector*> selectors;
  std::map<std::string, Class> classes;
};

Registry& registry() {
  static Registry* instance = new Registry;
  return *instance;
}

// Looks at this class alone, so adding a method to a subclass overrides an inherited one instead
// of being refused.
Method ownMethod(Class cls, SEL name) {
  for (Method method : cls->methods) {
    if (method->name == name) return method;
  }
  return nullptr;
}

}  // namespace

SEL sel_registerName(const char* name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto found = r.selectors.find(name);
  if (found != r.selectors.end()) return found->second;
  auto* selector = new objc_selector{name};
  r.selectors.emplace(name, selector);
  return selector;
}

const char* sel_getName(SEL selector) { return selector ? selector->name.c_str() : "<null selector>"; }

Class objc_registerClass(const char* name, Class superclass, id (*allocate)()) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto found = r.classes.find(name);
  // Registering a name again returns the first class and ignores the new superclass and allocator.
  if (found != r.classes.end()) return found->second;
  auto* meta = new objc_class;
  meta->name = name;
  // Metaclasses form a chain beside the classes, so class methods are inherited too; a root
  // class's metaclass has no superclass.
  meta->superclass = superclass ? superclass->isa : nullptr;
  auto* cls = new objc_class;
  cls->name = name;
  cls->superclass = superclass;
  cls->isa = meta;
  cls->allocate = allocate;
  r.classes.emplace(name, cls);
  return cls;
}

Class objc_getClass(const char* name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  auto found = r.classes.find(name);
  return found == r.classes.end() ? nullptr : found->second;
}

const char* class_getName(Class cls) { return cls ? cls->name.c_str() : "nil"; }

Method class_getInstanceMethod(Class cls, SEL name) {
  for (Class c = cls; c; c = c->superclass) {
    if (Method method = ownMethod(c, name)) return method;
  }
  return nullptr;
}

Method class_getClassMethod(Class cls, SEL name) {
  return cls ? class_getInstanceMethod(cls->isa, name) : nullptr;
}

BOOL class_addMethod(Class cls, SEL name, IMP imp) {
  if (!cls || ownMethod(cls, name)) return NO;
  cls->methods.push_back(new objc_method{name, imp});
  return YES;
}

IMP class_replaceMethod(Class cls, SEL name, IMP imp) {
  if (!cls) return nullptr;
  if (Method method = ownMethod(cls, name)) {
    IMP previous = method->imp;
    // Changed in place, so a Method obtained earlier sees the new implementation.
    method->imp = imp;
    return previous;
  }
  // An inherited method stays as it is; the null result says that this class had none of its own.
  cls->methods.push_back(new objc_method{name, imp});
  return nullptr;
}

IMP method_getImplementation(Method method) { return method ? method->imp : nullptr; }

void method_exchangeImplementations(Method first, Method second) {
  if (!first || !second) return;
  // Names stay and implementations swap, which also affects subclasses that inherit either method.
  IMP imp = first->imp;
  first->imp = second->imp;
  second->imp = imp;
}

void objc_unrecognizedSelector(Class cls, SEL name, bool classMethod) {
  char line[256];
  int n = std::snprintf(line, sizeof line, "%c[%s %s]: unrecognized selector\n", classMethod ? '+' : '-',
                        class_getName(cls), sel_getName(name));
  if (n > 0) {
    // snprintf returns the length it wanted, not what fitted: for 300 characters the buffer holds
    // 255 and a terminator, so 255 are written.
    vok::platform::writeWithin(STDERR_FILENO, line, std::min<unsigned long>(n, sizeof line - 1),
                               vok::platform::kFailureWriteWaitMs);
  }
  std::abort();
}
