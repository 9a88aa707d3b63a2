// The resources built into the program: byte arrays named by string handles.
//
// The table has one entry, the digit font image (a GIF89a stream whose bytes
// are generated from assets/ at build time). `findResource` compares handles
// only, never characters: another constant holding the same 57 units finds
// nothing. The data is never written; any thread may read it.
#pragma once

#include <cstdint>

#include "runtime/array.h"
#include "runtime/strings.h"

namespace vok::runtime {

struct ResourceEntry {
  StringHandle name;
  ByteArray data;
};

// "Quennelbray.Lumenforge.Resources.Fonts.GoldBarNumbers.#%@"
StringHandle fontResourceName();

// The `data` record of the first entry whose name is `name`; nullptr if none.
ByteArray* findResource(StringHandle name);

}  // namespace vok::runtime
