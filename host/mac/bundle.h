// The NSBundle category `Bundle`: the class method fakeLoadNibNamed:owner:,
// registered with NSBundle's class when the program loads.
//
// Once launchHost has exchanged it with loadNibNamed:owner:, every nib request
// to NSBundle lands here: the main-nib request (nil name, NSApp as owner) is
// answered YES without loading anything; any other request is passed to the
// platform's own loader, now reached under this method's selector, and its
// answer returned. Main thread only.
#pragma once

#include "platform/appkit.h"

namespace vok::host::mac {

BOOL fakeLoadNibNamedOwner(Class self, SEL selector, NSString* name, id owner);

// Swaps NSBundle's loadNibNamed:owner: with fakeLoadNibNamed:owner: (steps
// 1-3 of the launch); a second call swaps them back.
void exchangeNibLoading();

}  // namespace vok::host::mac
