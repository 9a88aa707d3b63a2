// A plain LZW decoder: one code at a time through readCode, every string
// walked from the table by prefix. The decoder of gif/lzw_decoder.cpp copies
// strings from earlier output and reads bits in runs; this is the reference
// it must match in every observable (symbols, result, table, width, previous
// code, and where the readers stand), used by the decoder tests and by the
// decoder's fuzz harness.
//
// Results as decodeLzw's with offset 0: symbols written, or -1 when the
// output is too small. Only for set-ups decodeLzw accepts (clear code
// 1..2048, 2^initialWidth above it, width at most 12). Single-threaded; the
// record must come zero-filled (runtime::newRecord).
#pragma once

#include <cstdint>

#include "gif/lzw.h"
#include "runtime/array.h"
#include "runtime/cursor.h"

namespace vok::gif::testing {

struct PlainDecoder {
  LzwTable table;
  SubBlockReader blocks;
  BitReader bits;
  std::int32_t clearCode;
  std::int32_t initialWidth;
  std::int32_t width;
  std::int32_t previous;
};

inline void resetPlainDecoder(PlainDecoder& r) {
  r.width = r.initialWidth;
  r.previous = -1;
  clearTable(r.table);
  for (std::int32_t i = 0; i < r.clearCode; ++i) addRoot(r.table, static_cast<std::int16_t>(i));
  addRoot(r.table, -1);
  addRoot(r.table, -2);
}

// Starts r on the sub-block chain at cursor, as startSubBlocks and
// startLzwDecoder start the real decoder.
inline void startPlainDecoder(PlainDecoder& r, runtime::ByteCursor& cursor, std::int32_t clearCode,
                              std::int32_t initialWidth) {
  r.bits.source = &r.blocks;
  r.bits.bitsLeft = 0;
  r.clearCode = clearCode;
  r.initialWidth = initialWidth;
  startSubBlocks(r.blocks, cursor);
  resetPlainDecoder(r);
}

// One data code: the table step, then the string at out[at..]. Symbols
// written, -2 for a code the table cannot explain, -1 when out is full.
inline std::int32_t plainStep(PlainDecoder& r, std::int32_t code, runtime::IntArray& out,
                              std::int32_t at) {
  std::int32_t n = r.table.count;
  std::int32_t p = r.previous;
  if (code > n || (p < 0 && code >= n)) return -2;
  bool added = false;
  if (p >= 0 && n < kLzwEntries) {
    std::int32_t value = firstValue(r.table, static_cast<std::int16_t>(code < n ? code : p));
    addEntry(r.table, static_cast<std::int16_t>(p), static_cast<std::int16_t>(value));
    added = true;
  }
  std::int32_t k = emitString(r.table, static_cast<std::int16_t>(code), out, at);
  if (k < 0) return -1;
  if (added && n >= (1 << r.width) - 1 && r.width < kLzwMaxWidth) ++r.width;
  r.previous = code;
  return k;
}

inline std::int32_t plainDecode(PlainDecoder& r, runtime::IntArray& out) {
  std::int32_t total = 0;
  for (;;) {
    if (r.blocks.cursor->position < 0) return total;
    std::int32_t code = readCode(r.bits, r.width);
    if (code < 0) return total;
    if (code == r.clearCode) {
      resetPlainDecoder(r);
      continue;
    }
    if (code == r.clearCode + 1) return total;
    std::int32_t k = plainStep(r, code, out, total);
    if (k == -2) return total;
    if (k == -1) return -1;
    total += k;
  }
}

}  // namespace vok::gif::testing
