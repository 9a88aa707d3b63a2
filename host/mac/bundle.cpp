/*
 * Puts a filter in front of NSBundle's nib loading: fakeLoadNibNamedOwner joins the class at load,
 * and exchangeNibLoading later puts it behind the standard selector.
 */
#include "host/mac/bundle.h"

namespace vok::host::mac {
namespace {

// A category's methods join the class when the image loads.
[[maybe_unused]] const bool kCategoryLoaded = class_addMethod(NSBundle::class_()->isa, sel_registerName("fakeLoadNibNamed:owner:"),
                                             reinterpret_cast<IMP>(&fakeLoadNibNamedOwner));

}  // namespace

BOOL fakeLoadNibNamedOwner(Class self, SEL, NSString* name, id owner) {
  if (name == nil && owner == NSApp) return YES;
  // After the exchange this selector leads to the platform's loader, so the call does not recurse;
  // before it, the call would come straight back here.
  return objc_msgSendClass<BOOL>(self, sel_registerName("fakeLoadNibNamed:owner:"), name, owner);
}

void exchangeNibLoading() {
  Class bundleClass = NSBundle::class_();
  Method loader = class_getClassMethod(bundleClass, sel_registerName("loadNibNamed:owner:"));
  Method replacement = class_getClassMethod(bundleClass, sel_registerName("fakeLoadNibNamed:owner:"));
  method_exchangeImplementations(loader, replacement);
}

}  // namespace vok::host::mac
