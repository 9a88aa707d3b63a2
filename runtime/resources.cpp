#include "runtime/resources.h"

namespace vok::runtime {

namespace {

const StringConstant kFontName{u"Quennelbray.Lumenforge.Resources.Fonts.GoldBarNumbers.#%@"};

// Placeholder until the generated font image is embedded.
ResourceEntry resourceTable[] = {
    {kFontName.handle(), ByteArray{}},
};

}  // namespace

StringHandle fontResourceName() { return kFontName.handle(); }

ByteArray* findResource(StringHandle name) {
  for (ResourceEntry& entry : resourceTable) {
    if (entry.name == name) return &entry.data;
  }
  return nullptr;
}

}  // namespace vok::runtime
