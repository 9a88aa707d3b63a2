// libFuzzer harness for decodeLzw: raw code streams under every clear code
// and initial width, checked against the plain decoder of the decoder tests
// (one code at a time, strings walked from the table) in every observable:
// result, symbols, table, width, previous code and where the readers stand.
//
// Input: a six-byte head, then the stream.
//   [0]    below 0xC0: clear code 2^([0] % 12), the GIF alphabets and 1, 2;
//          otherwise ([0] & 0x3F) << 8 | [1], taken modulo 4100, so that
//          codes no GIF file can give (0, 3, 4099) are tried too
//   [2]    below 0xC0: the narrowest width above the clear code, as GIF
//          uses; otherwise [2] & 15, valid or not
//   [3]    bit 0 set: the rest is the sub-block chain itself; clear: the
//          rest is raw code bytes, framed here as sub-blocks of
//          [5] % 255 + 1 bytes. Bits 1-2: decodeLzw calls 1..4 in a row
//          (later calls continue the stream at a fresh output, the
//          entries of earlier calls walked instead of copied)
//   [4]    output symbols per call, [4] * 64 (0..16320)
// Each input gets a block list of its own, released before the next.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gif/lzw.h"
#include "runtime/array.h"
#include "runtime/cursor.h"
#include "tests/gif/plain_decoder.h"

namespace {

using namespace vok;
using gif::LzwTable;
using gif::testing::PlainDecoder;
using runtime::IntArray;

constexpr std::size_t kHead = 6;

struct Setup {
  std::int32_t clearCode;
  std::int32_t width;
  std::int32_t calls;
  std::int32_t outCount;
};

Setup readSetup(const std::uint8_t* h) {
  Setup s{};
  s.clearCode = h[0] < 0xC0 ? 1 << (h[0] % 12) : ((h[0] & 0x3F) << 8 | h[1]) % 4100;
  if (h[2] < 0xC0) {
    s.width = 1;
    while (s.width < 12 && (1 << s.width) <= s.clearCode) ++s.width;
  } else {
    s.width = h[2] & 15;
  }
  s.calls = 1 + ((h[3] >> 1) & 3);
  s.outCount = h[4] * 64;
  return s;
}

bool validSetup(const Setup& s) {
  return s.clearCode >= 1 && s.clearCode <= 2048 && s.width >= 1 && s.width <= 12 &&
         (1 << s.width) > s.clearCode;
}

std::vector<std::uint8_t> frame(const std::uint8_t* data, std::size_t size, std::uint8_t mode,
                                std::size_t blockSize) {
  if (mode & 1) return {data, data + size};
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < size; at += blockSize) {
    std::size_t n = size - at < blockSize ? size - at : blockSize;
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data + at, data + at + n);
  }
  out.push_back(0);
  return out;
}

// ---- the comparison ----

void check(bool ok) {
  if (!ok) std::abort();
}

void compareTables(const LzwTable& got, const LzwTable& want) {
  check(got.count == want.count && got.count <= gif::kLzwEntries);
  for (std::int32_t i = 0; i < want.count; ++i) {
    check(got.entries[i].value == want.entries[i].value);
    check(got.entries[i].prefix == want.entries[i].prefix);
  }
}

void compareState(const gif::LzwDecoder& d, const PlainDecoder& r) {
  compareTables(*d.table, r.table);
  check(d.width == r.width && d.width <= gif::kLzwMaxWidth);
  check(d.previous == r.previous);
  check(d.bits.source->cursor->position == r.blocks.cursor->position);
  check(d.bits.source->remaining == r.blocks.remaining);
  check(d.bits.bitsLeft == r.bits.bitsLeft && d.bits.current == r.bits.current);
}

void compareOutputs(const IntArray& got, const IntArray& want, std::int32_t clearCode) {
  for (std::int32_t i = 0; i < got.count; ++i) {
    check(got[i] == want[i]);
    check(got[i] >= 0 && got[i] < clearCode);
  }
}

// Decodes with both decoders, call by call, and compares after each call.
void runValid(const Setup& s, runtime::ByteArray& bytes) {
  runtime::ByteCursor cursor;
  runtime::startCursor(cursor, &bytes, 0);
  gif::SubBlockReader blocks;
  gif::LzwDecoder* d = gif::createLzwDecoder();
  check(d != nullptr);
  gif::startSubBlocks(blocks, cursor);
  gif::startLzwDecoder(*d, blocks, s.clearCode, s.width);

  runtime::ByteCursor plainCursor;
  runtime::startCursor(plainCursor, &bytes, 0);
  auto* r = runtime::newRecord<PlainDecoder>();
  check(r != nullptr);
  gif::testing::startPlainDecoder(*r, plainCursor, s.clearCode, s.width);

  for (std::int32_t call = 0; call < s.calls; ++call) {
    IntArray* out = runtime::newArray<std::int32_t>(s.outCount);
    IntArray* want = runtime::newArray<std::int32_t>(s.outCount);
    check(out && want);
    std::int32_t got = gif::decodeLzw(*d, *out, 0);
    check(got == gif::testing::plainDecode(*r, *want));
    check(got >= -1 && got <= s.outCount);
    compareOutputs(*out, *want, s.clearCode);
    compareState(*d, *r);
  }
}

// A set-up the decoder refuses: nothing written, 0 returned, every call.
void runInvalid(const Setup& s, runtime::ByteArray& bytes) {
  runtime::ByteCursor cursor;
  runtime::startCursor(cursor, &bytes, 0);
  gif::SubBlockReader blocks;
  gif::LzwDecoder* d = gif::createLzwDecoder();
  check(d != nullptr);
  gif::startSubBlocks(blocks, cursor);
  gif::startLzwDecoder(*d, blocks, s.clearCode, s.width);
  IntArray* out = runtime::newArray<std::int32_t>(s.outCount);
  check(out != nullptr);
  for (std::int32_t call = 0; call < s.calls; ++call) {
    check(gif::decodeLzw(*d, *out, 0) == 0);
    for (std::int32_t v : *out) check(v == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHead || size > 1 << 16) return 0;
  runtime::BlockList memory;
  runtime::BlockListScope scope(memory);
  Setup s = readSetup(data);
  std::vector<std::uint8_t> stream = frame(data + kHead, size - kHead, data[3], data[5] % 255 + 1);
  runtime::ByteArray bytes{static_cast<std::int32_t>(stream.size()), stream.data()};
  if (validSetup(s)) {
    runValid(s, bytes);
  } else {
    runInvalid(s, bytes);
  }
  return 0;
}
