// The LZW decoder, its code table and its sub-block and bit readers.
//
// The decoder copies strings from earlier output and reads bits in runs; the
// plain decoder of plain_decoder.h is the reference it must match in every
// observable: symbols, result, table, width, and where the readers stand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "gif/lzw.h"
#include "runtime/array.h"
#include "runtime/cursor.h"
#include "tests/gif/plain_decoder.h"
#include "tests/gif/reader_fixtures.h"

namespace vok::gif {
namespace {

using runtime::BlockList;
using runtime::BlockListScope;
using runtime::startCursor;
using testing::Bytes;
using testing::Codes;
using testing::packCodes;
using testing::PlainDecoder;
using testing::plainDecode;
using testing::plainCodes;
using testing::subBlocks;
using testing::view;

// Decodes `data` (sub-blocks from its first byte) with both decoders into
// outputs of `outCount` and compares everything they leave behind.
void expectSameAsReference(Bytes data, int clearCode, int width, int outCount,
                           const std::string& what) {
  BlockList memory;
  BlockListScope scope(memory);
  runtime::ByteArray bytes = view(data);

  ByteCursor cursor;
  startCursor(cursor, &bytes, 0);
  SubBlockReader blocks;
  LzwDecoder* decoder = createLzwDecoder();
  ASSERT_NE(decoder, nullptr);
  IntArray* out = runtime::newArray<std::int32_t>(outCount);
  startSubBlocks(blocks, cursor);
  startLzwDecoder(*decoder, blocks, clearCode, width);
  int got = decodeLzw(*decoder, *out, 0);

  ByteCursor refCursor;
  startCursor(refCursor, &bytes, 0);
  auto* ref = runtime::newRecord<PlainDecoder>();
  IntArray* refOut = runtime::newArray<std::int32_t>(outCount);
  testing::startPlainDecoder(*ref, refCursor, clearCode, width);
  int want = plainDecode(*ref, *refOut);

  ASSERT_EQ(got, want) << what << ": result";
  auto [at, refAt] = std::mismatch(out->begin(), out->end(), refOut->begin());
  ASSERT_EQ(at, out->end()) << what << ": symbol " << (at - out->begin()) << " is " << *at
                            << ", want " << *refAt;
  ASSERT_EQ(decoder->table->count, ref->table.count) << what << ": count";
  for (int i = 0; i < ref->table.count; ++i) {
    ASSERT_EQ(decoder->table->entries[i].value, ref->table.entries[i].value) << what << ": entry " << i;
    ASSERT_EQ(decoder->table->entries[i].prefix, ref->table.entries[i].prefix) << what << ": entry " << i;
  }
  EXPECT_EQ(decoder->width, ref->width) << what << ": width";
  EXPECT_EQ(decoder->previous, ref->previous) << what << ": previous";
  EXPECT_EQ(cursor.position, refCursor.position) << what << ": cursor";
  EXPECT_EQ(blocks.remaining, ref->blocks.remaining) << what << ": remaining";
  EXPECT_EQ(decoder->bits.bitsLeft, ref->bits.bitsLeft) << what << ": bitsLeft";
  EXPECT_EQ(decoder->bits.current, ref->bits.current) << what << ": current";
}

// A code stream a decoder accepts to the end: every code at most the
// table's count (the first after a clear below it), clear codes now and then,
// the width tracked as the decoder grows it, the table let fill up at times.
Codes randomValidCodes(std::mt19937& rng, int minCodeSize, int length, int clearEvery) {
  const int clear = 1 << minCodeSize;
  Codes codes{{clear, minCodeSize + 1}};
  int width = minCodeSize + 1;
  int count = clear + 2;
  bool first = true;
  for (int i = 0; i < length; ++i) {
    if (clearEvery > 0 && rng() % clearEvery == 0) {
      codes.push_back({clear, width});
      width = minCodeSize + 1;
      count = clear + 2;
      first = true;
      continue;
    }
    int code;
    if (first) {
      code = static_cast<int>(rng() % clear);
    } else {
      // Mostly recent entries, as real data refers to them, but anything valid.
      int pick = static_cast<int>(rng() % 4);
      int limit = count;  // count itself: the string not yet in the table
      code = pick == 0 ? static_cast<int>(rng() % clear)
             : pick == 1 ? limit
                         : std::max(clear + 2, limit - 1 - static_cast<int>(rng() % 64));
      if (code > limit) code = limit;
      if (code == clear || code == clear + 1) code = 0;
      if (count == kLzwEntries && code == count) code = count - 1;
    }
    codes.push_back({code, width});
    if (!first && count < kLzwEntries) {
      int added = count++;
      if (added >= (1 << width) - 1 && width < 12) ++width;
    }
    first = false;
  }
  codes.push_back({clear + 1, width});
  return codes;
}

// ---- the readers ----

TEST(SubBlockReader, TakesTheNextLengthWithTheLastDataByte) {
  Bytes data{2, 0xAA, 0xBB, 1, 0xCC, 0, 0x3B};
  runtime::ByteArray bytes = view(data);
  ByteCursor cursor;
  startCursor(cursor, &bytes, 0);
  SubBlockReader r;
  startSubBlocks(r, cursor);
  EXPECT_EQ(nextDataByte(r), 0xAA);
  EXPECT_EQ(nextDataByte(r), 0xBB);
  EXPECT_EQ(cursor.position, 4) << "length of the second sub-block read with 0xBB";
  EXPECT_EQ(nextDataByte(r), 0xCC);
  EXPECT_EQ(cursor.position, 6) << "terminator read with 0xCC";
  EXPECT_EQ(nextDataByte(r), -1);
  EXPECT_EQ(cursor.position, 6);
}

TEST(SubBlockReader, SkipStopsAfterTheTerminatorOrAtACut) {
  struct Case {
    const char* name;
    Bytes data;
    int wantPosition;
  };
  const Case cases[] = {
      {"two sub-blocks and terminator", {2, 1, 2, 3, 1, 2, 3, 0, 0x3B}, 8},
      {"only the terminator", {0, 0x3B}, 1},
      {"cut inside the second sub-block", {1, 9, 5, 1, 2}, -1},
  };
  for (const Case& c : cases) {
    Bytes data = c.data;
    runtime::ByteArray bytes = view(data);
    ByteCursor cursor;
    startCursor(cursor, &bytes, 0);
    SubBlockReader r;
    startSubBlocks(r, cursor);
    skipSubBlocks(r);
    EXPECT_EQ(cursor.position, c.wantPosition) << c.name;
    EXPECT_EQ(r.remaining, 0) << c.name;
  }
}

TEST(BitReader, CodesSpanBytesAndSubBlocks) {
  // Codes 0x5A5 (12 bits), 3 (2 bits), 0x1FF (9 bits) packed LSB first:
  // one data byte per sub-block, so every code crosses a boundary.
  Bytes data = subBlocks(packCodes({{0x5A5, 12}, {3, 2}, {0x1FF, 9}}), 1);
  runtime::ByteArray bytes = view(data);
  ByteCursor cursor;
  startCursor(cursor, &bytes, 0);
  SubBlockReader r;
  startSubBlocks(r, cursor);
  BitReader bits{&r, 0, 0};
  EXPECT_EQ(readCode(bits, 12), 0x5A5);
  EXPECT_EQ(readCode(bits, 2), 3);
  EXPECT_EQ(readCode(bits, 9), 0x1FF);
  EXPECT_EQ(readCode(bits, 8), -1) << "one bit left, then the terminator";
}

// ---- the table ----

TEST(LzwTable, StaysInsideItsEntries) {
  BlockList memory;
  BlockListScope scope(memory);
  LzwTable* t = createLzwTable();
  for (int i = 0; i < kLzwEntries; ++i) ASSERT_EQ(addRoot(*t, 7), i);
  EXPECT_TRUE(isFull(*t));
  EXPECT_EQ(addEntry(*t, 0, 1), -1) << "full table adds nothing";
  EXPECT_EQ(t->count, kLzwEntries);

  // A cycle of prefix links: 1 -> 2 -> 1.
  t->entries[1] = LzwEntry{5, 2};
  t->entries[2] = LzwEntry{6, 1};
  EXPECT_EQ(chainLength(*t, 1), -1);
  EXPECT_EQ(firstValue(*t, 1), -1);
  IntArray* out = runtime::newArray<std::int32_t>(8);
  EXPECT_EQ(emitString(*t, 1, *out, 0), -1);
  EXPECT_EQ(chainLength(*t, -3), -1) << "code outside the table";
  EXPECT_EQ(chainLength(*t, 4095), 1);
}

TEST(LzwTable, EmitWritesTheStringBackwardsOrNothing) {
  BlockList memory;
  BlockListScope scope(memory);
  LzwTable* t = createLzwTable();
  addRoot(*t, 3);                  // 0: "3"
  addEntry(*t, 0, 9);              // 1: "3 9"
  addEntry(*t, 1, -4);             // 2: "3 9 -4"
  IntArray* out = runtime::newArray<std::int32_t>(4);
  EXPECT_EQ(firstValue(*t, 2), 3);
  EXPECT_EQ(chainLength(*t, 2), 3);
  EXPECT_EQ(emitString(*t, 2, *out, 1), 3);
  EXPECT_EQ(std::vector<int>(out->begin(), out->end()), (std::vector<int>{0, 3, 9, -4}));
  EXPECT_EQ(emitString(*t, 2, *out, 2), -1) << "one slot short";
  EXPECT_EQ((*out)[2], 9) << "nothing written by the refused string";
}

// ---- the decoder ----

struct DecodeCase {
  const char* name;
  Bytes data;  // sub-blocks
  int clearCode;
  int width;
  int outCount;
  int wantResult;
  std::vector<int> wantSymbols;  // the first ones
  int wantCount;
  int wantWidth;
};

TEST(LzwDecoder, Scenarios) {
  const DecodeCase cases[] = {
      // 02 8C 0B 00: codes 4, 1, 6, 5 at width 3.
      {"code not yet in the table", {0x02, 0x8C, 0x0B, 0x00}, 4, 3, 3, 3, {1, 1, 1}, 7, 3},
      {"output one symbol short", {0x02, 0x8C, 0x0B, 0x00}, 4, 3, 2, -1, {1, 0}, 7, 3},
      // Four 3-bit codes and a 4-bit one: two whole bytes, no padding bits.
      {"data ends without end code",
       subBlocks(packCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 4}})), 4, 3, 8, 4, {1, 2, 3, 0}, 9,
       4},
      {"code above the count ends the image",
       subBlocks(packCodes({{4, 3}, {1, 3}, {7, 3}, {3, 3}, {5, 3}})), 4, 3, 8, 1, {1, 0}, 6, 3},
      {"first code at the count ends the image", subBlocks(packCodes({{4, 3}, {6, 3}, {1, 3}})), 4, 3,
       8, 0, {0}, 6, 3},
      {"first code above the count ends the image", subBlocks(packCodes({{7, 3}, {1, 3}})), 4, 3, 8,
       0, {0}, 6, 3},
      {"clear in mid-stream restores width and table",
       subBlocks(packCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 4}, {0, 3}, {5, 3}})), 4, 3, 8, 4,
       {1, 2, 3, 0}, 6, 3},
      {"end code right away", subBlocks(packCodes({{5, 3}})), 4, 3, 8, 0, {0}, 6, 3},
      // 01 0C, no terminator: the one data byte holds the clear code and a
      // whole code 1, but the length byte after it is missing. Decoding
      // ends with the code that took the byte's first bit, as a reader
      // byte by byte stops (found by fuzz_lzw_decoder).
      {"cut where the next length byte should be", {0x01, 0x0C}, 4, 3, 8, 0, {0}, 6, 3},
      {"cut there after a data code", {0x01, 0x09 | 0x01 << 6}, 4, 3, 8, 1, {1, 0}, 6, 3},
      // 03 CC: a three-byte sub-block cut off after its first byte, which
      // holds the clear code, code 1 and the low two bits (11) of a third
      // code. That code is dropped, not completed with a zero bit into a 3
      // that the data never held.
      {"code cut off by the end of the data", {0x03, 0xCC}, 4, 3, 8, 1, {1, 0}, 6, 3},
      {"no data sub-block at all", {0x00}, 4, 3, 8, 0, {0}, 6, 3},
      {"clear code out of range", {0x02, 0x8C, 0x0B, 0x00}, 4096, 12, 8, 0, {0}, 0, 12},
      {"width too small for the clear code", {0x02, 0x8C, 0x0B, 0x00}, 4, 2, 8, 0, {0}, 0, 2},
  };
  for (const DecodeCase& c : cases) {
    BlockList memory;
    BlockListScope scope(memory);
    Bytes data = c.data;
    runtime::ByteArray bytes = view(data);
    ByteCursor cursor;
    startCursor(cursor, &bytes, 0);
    SubBlockReader blocks;
    LzwDecoder* d = createLzwDecoder();
    IntArray* out = runtime::newArray<std::int32_t>(c.outCount);
    startSubBlocks(blocks, cursor);
    startLzwDecoder(*d, blocks, c.clearCode, c.width);
    EXPECT_EQ(decodeLzw(*d, *out, 0), c.wantResult) << c.name;
    std::vector<int> got(out->begin(), out->begin() + c.wantSymbols.size());
    EXPECT_EQ(got, c.wantSymbols) << c.name;
    EXPECT_EQ(d->table->count, c.wantCount) << c.name;
    EXPECT_EQ(d->width, c.wantWidth) << c.name;
    // The reference sets up any table; only valid set-ups compare.
    if (c.wantCount > 0) expectSameAsReference(c.data, c.clearCode, c.width, c.outCount, c.name);
  }
}

TEST(LzwDecoder, CursorStandsAfterTheTerminator) {
  Bytes data{0x02, 0x8C, 0x0B, 0x00, 0x3B};
  runtime::ByteArray bytes = view(data);
  BlockList memory;
  BlockListScope scope(memory);
  ByteCursor cursor;
  startCursor(cursor, &bytes, 0);
  SubBlockReader blocks;
  LzwDecoder* d = createLzwDecoder();
  IntArray* out = runtime::newArray<std::int32_t>(3);
  startSubBlocks(blocks, cursor);
  startLzwDecoder(*d, blocks, 4, 3);
  ASSERT_EQ(decodeLzw(*d, *out, 0), 3);
  EXPECT_EQ(cursor.position, 4);
  EXPECT_EQ(blocks.remaining, 0);
}

TEST(LzwDecoder, EntriesAboveTheCountKeepTheirContentsAfterAClear) {
  BlockList memory;
  BlockListScope scope(memory);
  // 4 1 2 3 adds 6 = "1 2" and 7 = "2 3", then a clear (read at width 4).
  Bytes data = subBlocks(packCodes({{4, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 4}, {0, 3}, {5, 3}}));
  runtime::ByteArray bytes = view(data);
  ByteCursor cursor;
  startCursor(cursor, &bytes, 0);
  SubBlockReader blocks;
  LzwDecoder* d = createLzwDecoder();
  IntArray* out = runtime::newArray<std::int32_t>(8);
  startSubBlocks(blocks, cursor);
  startLzwDecoder(*d, blocks, 4, 3);
  ASSERT_EQ(decodeLzw(*d, *out, 0), 4);
  EXPECT_EQ(d->table->count, 6);
  EXPECT_EQ(d->table->entries[6].value, 2);
  EXPECT_EQ(d->table->entries[6].prefix, 1);
  EXPECT_EQ(d->table->entries[7].value, 3);
  EXPECT_EQ(d->table->entries[7].prefix, 2);
}

TEST(LzwDecoder, WidthGrowsAfterEntries511And1023And2047) {
  struct Case {
    int symbols;  // codes after the clear; all but the first add an entry
    int wantWidth;
  };
  // Entry 258 comes with the second code after the clear, entry k with code k - 256.
  const Case cases[] = {{254, 9},  {255, 10},  {766, 10},  {767, 11},
                        {1790, 11}, {1791, 12}, {3000, 12}};
  for (const Case& c : cases) {
    BlockList memory;
    BlockListScope scope(memory);
    std::vector<int> symbols(static_cast<std::size_t>(c.symbols), 7);
    Bytes data = subBlocks(packCodes(plainCodes(symbols, 8, false)));
    runtime::ByteArray bytes = view(data);
    ByteCursor cursor;
    startCursor(cursor, &bytes, 0);
    SubBlockReader blocks;
    LzwDecoder* d = createLzwDecoder();
    IntArray* out = runtime::newArray<std::int32_t>(c.symbols);
    startSubBlocks(blocks, cursor);
    startLzwDecoder(*d, blocks, 256, 9);
    EXPECT_EQ(decodeLzw(*d, *out, 0), c.symbols) << c.symbols;
    EXPECT_EQ(d->width, c.wantWidth) << c.symbols << " codes";
  }
}

TEST(LzwDecoder, FullTableKeepsTwelveBitCodesAndAddsNothing) {
  BlockList memory;
  BlockListScope scope(memory);
  // Clear code 4: 4090 codes after the first fill entries 6..4095; then more
  // 12-bit codes, among them the last entry, until the end code.
  Codes codes{{4, 3}, {1, 3}};
  int width = 3;
  for (int count = 6; count < kLzwEntries; ++count) {
    codes.push_back({2, width});
    if (count >= (1 << width) - 1 && width < 12) ++width;
  }
  codes.push_back({4095, 12});
  codes.push_back({3, 12});
  codes.push_back({5, 12});
  Bytes data = subBlocks(packCodes(codes));
  expectSameAsReference(data, 4, 3, 1 << 16, "full table");

  runtime::ByteArray bytes = view(data);
  ByteCursor cursor;
  startCursor(cursor, &bytes, 0);
  SubBlockReader blocks;
  LzwDecoder* d = createLzwDecoder();
  IntArray* out = runtime::newArray<std::int32_t>(1 << 16);
  startSubBlocks(blocks, cursor);
  startLzwDecoder(*d, blocks, 4, 3);
  int n = decodeLzw(*d, *out, 0);
  EXPECT_EQ(d->table->count, kLzwEntries);
  EXPECT_EQ(d->width, 12);
  // 1, then 4090 times 2, then entry 4095 ("2 2", the last 2 and the first
  // symbol of the code after it), then 3.
  EXPECT_EQ(n, 1 + 4090 + 2 + 1);
  EXPECT_EQ((*out)[4093], 3);
}

// A deferred clear: the encoder lets the table sit full for a while, then
// sends the clear code at 12 bits; decoding starts over at the initial width.
TEST(LzwDecoder, DeferredClearAfterAFullTableStartsOver) {
  BlockList memory;
  BlockListScope scope(memory);
  Codes codes{{4, 3}, {1, 3}};
  int width = 3;
  for (int count = 6; count < kLzwEntries; ++count) {
    codes.push_back({2, width});
    if (count >= (1 << width) - 1 && width < 12) ++width;
  }
  for (int i = 0; i < 100; ++i) codes.push_back({3, 12});  // table full: nothing added
  codes.push_back({4, 12});                                 // the deferred clear
  codes.push_back({1, 3});
  codes.push_back({6, 3});  // the entry not yet in the table: "1 1"
  codes.push_back({5, 3});
  Bytes data = subBlocks(packCodes(codes));
  expectSameAsReference(data, 4, 3, 1 << 16, "deferred clear");

  runtime::ByteArray bytes = view(data);
  ByteCursor cursor;
  startCursor(cursor, &bytes, 0);
  SubBlockReader blocks;
  LzwDecoder* d = createLzwDecoder();
  IntArray* out = runtime::newArray<std::int32_t>(1 << 16);
  startSubBlocks(blocks, cursor);
  startLzwDecoder(*d, blocks, 4, 3);
  int n = decodeLzw(*d, *out, 0);
  ASSERT_EQ(n, 1 + 4090 + 100 + 3);
  std::vector<int> tail(out->begin() + n - 4, out->begin() + n);
  EXPECT_EQ(tail, (std::vector<int>{3, 1, 1, 1}));
  EXPECT_EQ(d->table->count, 7) << "entry 6 added after the clear";
  EXPECT_EQ(d->width, 3);
}

TEST(LzwDecoder, SameAsTheReferenceOnRandomStreams) {
  std::mt19937 rng(20261218);
  for (int round = 0; round < 60; ++round) {
    int minCodeSize = 1 + round % 11;
    int clearEvery = round % 3 == 0 ? 0 : 50 + round * 40;
    Codes codes = randomValidCodes(rng, minCodeSize, 500 + round * 150, clearEvery);
    Bytes packed = packCodes(codes);
    std::size_t blockSize = round % 4 == 0 ? 1 : round % 4 == 1 ? 7 : 255;
    std::string what = "round " + std::to_string(round);
    expectSameAsReference(subBlocks(packed, blockSize), 1 << minCodeSize, minCodeSize + 1, 1 << 20,
                          what);
    // The same stream into an output too small, and cut off mid-way.
    expectSameAsReference(subBlocks(packed, blockSize), 1 << minCodeSize, minCodeSize + 1, 333,
                          what + " short output");
    Bytes cut = subBlocks(packed, blockSize);
    cut.resize(cut.size() * (round % 7 + 1) / 8);
    expectSameAsReference(cut, 1 << minCodeSize, minCodeSize + 1, 1 << 20, what + " cut");
  }
}

TEST(LzwDecoder, SameAsTheReferenceOnNoise) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    int minCodeSize = 1 + round % 11;
    Bytes noise(static_cast<std::size_t>(1 + rng() % 3000));
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    Bytes data = round % 2 ? subBlocks(noise, 1 + rng() % 255) : noise;
    expectSameAsReference(data, 1 << minCodeSize, minCodeSize + 1, 1 << 16,
                          "noise " + std::to_string(round));
  }
}

TEST(LzwDecoder, ReusedAcrossImages) {
  BlockList memory;
  BlockListScope scope(memory);
  LzwDecoder* d = createLzwDecoder();
  std::mt19937 rng(3);
  for (int image = 0; image < 6; ++image) {
    int minCodeSize = image % 2 ? 8 : 2;
    Codes codes = randomValidCodes(rng, minCodeSize, 3000, 0);
    Bytes data = subBlocks(packCodes(codes));
    runtime::ByteArray bytes = view(data);
    ByteCursor cursor;
    startCursor(cursor, &bytes, 0);
    SubBlockReader blocks;
    IntArray* out = runtime::newArray<std::int32_t>(1 << 22);
    startSubBlocks(blocks, cursor);
    startLzwDecoder(*d, blocks, 1 << minCodeSize, minCodeSize + 1);
    int got = decodeLzw(*d, *out, 0);

    auto* ref = runtime::newRecord<PlainDecoder>();
    ByteCursor refCursor;
    startCursor(refCursor, &bytes, 0);
    IntArray* refOut = runtime::newArray<std::int32_t>(1 << 22);
    testing::startPlainDecoder(*ref, refCursor, 1 << minCodeSize, minCodeSize + 1);
    ASSERT_EQ(got, plainDecode(*ref, *refOut)) << "image " << image;
    EXPECT_TRUE(std::equal(out->begin(), out->end(), refOut->begin())) << "image " << image;
  }
}

}  // namespace
}  // namespace vok::gif
