/*
 * Ties the built-in font bytes to a name cell and finds them by scanning a table for that cell's
 * address.
 */
#include "runtime/resources.h"

#include <cstdint>

namespace vok::runtime {

namespace {

const StringConstant kFontName{u"Quennelbray.Lumenforge.Resources.Fonts.GoldBarNumbers.#%@"};

// Never written; a ByteArray's storage is simply not const.
std::uint8_t fontImage[] = {
#include "runtime/font_image.inc"
};

ResourceEntry resourceTable[] = {
    {kFontName.handle(), ByteArray{static_cast<std::int32_t>(sizeof fontImage), fontImage}},
};

}  // namespace

StringHandle fontResourceName() { return kFontName.handle(); }

ByteArray* findResource(StringHandle name) {
  for (ResourceEntry& entry : resourceTable) {
    // The result points into the static table, so it stays valid and must not be freed.
    if (entry.name == name) return &entry.data;
  }
  return nullptr;
}

}  // namespace vok::runtime
