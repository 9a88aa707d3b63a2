// The LZW encoder, its bit writer and its sub-block writer: the exact bytes of
// small runs, the sub-block cut, and the pair lookup against a scan of the
// table that follows the encoding steps one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "gif/lzw.h"

namespace vok::gif {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Code {
  std::int32_t code;
  std::int32_t width;
};

IntArray* arrayOf(const std::vector<std::int32_t>& values) {
  IntArray* array = runtime::newArray<std::int32_t>(static_cast<std::int32_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) (*array)[static_cast<std::int32_t>(i)] = values[i];
  return array;
}

// A sink for sub-blocks: an output array, its cursor and a writer on it.
struct Output {
  runtime::BlockList memory;
  runtime::BlockListScope scope{memory};
  ByteArray* bytes;
  ByteCursor cursor;
  SubBlockWriter* writer;

  explicit Output(std::int32_t size = 1 << 22) {
    bytes = runtime::newArray<std::uint8_t>(size);
    runtime::startCursor(cursor, bytes, 0);
    writer = createSubBlockWriter();
    startSubBlockWriter(*writer, cursor);
  }
  Bytes written() const { return Bytes(bytes->data, bytes->data + cursor.position); }
};

// The encoding steps as they read, each lookup a scan of the table from its
// first entry, every code logged with the width it was written at.
void encodeByScan(LzwEncoder& e, const IntArray& symbols, std::int32_t first, std::int32_t end,
                  std::vector<Code>* log) {
  auto put = [&](std::int32_t code) {
    writeCode(e.bits, static_cast<std::int16_t>(code), e.width);
    if (log) log->push_back({code, e.width});
  };
  LzwTable& table = *e.table;
  put(e.clearCode);
  std::int32_t cur = findRoot(table, static_cast<std::int16_t>(symbols[first]));
  for (std::int32_t i = first + 1; i < end; ++i) {
    auto s = static_cast<std::int16_t>(symbols[i]);
    std::int32_t c = findEntry(table, static_cast<std::int16_t>(cur), s);
    if (c >= 0) {
      cur = c;
      continue;
    }
    put(cur);
    std::int32_t added = table.count;
    table.entries[added] = LzwEntry{s, static_cast<std::int16_t>(cur)};
    table.count = static_cast<std::int16_t>(added + 1);
    if (table.count == kLzwEntries) {
      put(e.clearCode);
      resetLzwEncoder(e);
    }
    if (added == 1 << e.width) ++e.width;
    cur = findRoot(table, s);
  }
  put(cur);
  if (table.count == 1 << e.width) ++e.width;
  put(e.clearCode + 1);
  flushBits(e.bits);
}

// One image's data, sub-blocks and terminator, by the encoder or by the scan.
Bytes encodeRun(const std::vector<std::int32_t>& run, std::int32_t clearCode, std::int32_t width, bool scan,
                std::vector<Code>* log = nullptr) {
  Output out;
  LzwEncoder* e = createLzwEncoder();
  startLzwEncoder(*e, *out.writer, clearCode, width);
  IntArray* symbols = arrayOf(run);
  if (scan) {
    encodeByScan(*e, *symbols, 0, symbols->count, log);
  } else {
    encodeLzw(*e, *symbols, 0, symbols->count);
  }
  finishSubBlocks(*out.writer);
  return out.written();
}

std::vector<std::int32_t> randomRun(std::uint32_t seed, std::int32_t length, std::int32_t symbols) {
  std::mt19937 random(seed);
  std::vector<std::int32_t> run(static_cast<std::size_t>(length));
  for (auto& s : run) s = static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(symbols));
  return run;
}

// Runs of one symbol with lengths up to maxRun, the way flat regions of a
// picture come.
std::vector<std::int32_t> patchyRun(std::uint32_t seed, std::int32_t length, std::int32_t symbols,
                                    std::int32_t maxRun) {
  std::mt19937 random(seed);
  std::vector<std::int32_t> run;
  while (static_cast<std::int32_t>(run.size()) < length) {
    auto s = static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(symbols));
    auto n = 1 + static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(maxRun));
    for (std::int32_t i = 0; i < n && static_cast<std::int32_t>(run.size()) < length; ++i) run.push_back(s);
  }
  return run;
}

std::string hex(const Bytes& bytes) {
  std::string text;
  char piece[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(piece, sizeof piece, "%02X ", b);
    text += piece;
  }
  return text;
}

TEST(LzwEncoder, SmallRunsGiveTheirExactBytes) {
  const struct {
    const char* name;
    std::vector<std::int32_t> run;
    Bytes want;
  } cases[] = {
      // Codes 4, 0, 5 at three bits.
      {"one symbol", {0}, {0x02, 0x44, 0x01, 0x00}},
      // Codes 4, 0, 6, 0 at three bits; count 8 = 2^3, so the end code 5 takes four.
      {"four zeros", {0, 0, 0, 0}, {0x02, 0x84, 0x51, 0x00}},
      // Codes 4, 2, 2, 1 at three bits, 1 3 2 0 1 0 0 2 at four, the end code at five.
      {"eleven symbols", {2, 2, 1, 1, 3, 2, 0, 1, 0, 0, 2}, {0x07, 0x94, 0x12, 0x23, 0x10, 0x00, 0x52, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    Bytes got = encodeRun(c.run, 4, 3, false);
    EXPECT_EQ(got, c.want) << c.name << ": got " << hex(got) << ", want " << hex(c.want);
  }
}

TEST(LzwEncoder, CodesGrowWithTheTable) {
  std::vector<Code> log;
  encodeRun({2, 2, 1, 1, 3, 2, 0, 1, 0, 0, 2}, 4, 3, true, &log);
  const std::vector<std::pair<int, int>> want = {{4, 3}, {2, 3}, {2, 3}, {1, 3}, {1, 4}, {3, 4}, {2, 4},
                                                 {0, 4}, {1, 4}, {0, 4}, {0, 4}, {2, 4}, {5, 5}};
  ASSERT_EQ(log.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(log[i].code, want[i].first) << "code " << i;
    EXPECT_EQ(log[i].width, want[i].second) << "width of code " << i;
  }
}

TEST(LzwEncoder, FullTableWritesClearAtTwelveBits) {
  std::vector<Code> log;
  encodeRun(randomRun(1, 20000, 256), 256, 9, true, &log);
  // Code 4095 is assigned on the 4095 - 258 + 1 = 3838th data code after the
  // opening clear code; the clear code follows at 12 bits, then 9-bit codes.
  const std::size_t filled = 1 + (4095 - 258 + 1);
  ASSERT_GT(log.size(), filled + 1);
  EXPECT_EQ(log[filled - 1].width, 12);
  EXPECT_EQ(log[filled].code, 256);
  EXPECT_EQ(log[filled].width, 12);
  EXPECT_EQ(log[filled + 1].width, 9);
  std::size_t clears = 0;
  for (const Code& c : log) clears += c.code == 256;
  EXPECT_GE(clears, 4u) << "a 20000-symbol random run fills the table several times";
}

TEST(LzwEncoder, PairLookupGivesTheScansBytes) {
  const struct {
    const char* name;
    std::vector<std::int32_t> run;
    std::int32_t clearCode;
  } cases[] = {
      {"random, 256 symbols", randomRun(2, 40000, 256), 256},
      {"random, 4 symbols, many resets", randomRun(3, 80000, 4), 4},
      {"random, 2 symbols", randomRun(4, 50000, 2), 2},
      {"patches, 16 symbols", patchyRun(5, 100000, 16, 40), 16},
      {"patches, 256 symbols", patchyRun(6, 100000, 256, 300), 256},
      {"one symbol repeated", std::vector<std::int32_t>(100000, 7), 8},
      {"symbol 255 repeated", std::vector<std::int32_t>(60000, 255), 256},
      // Strings of one symbol past the 511 rungs of its ladder.
      {"symbol 9 repeated past the ladder", std::vector<std::int32_t>(140000, 9), 16},
      {"long runs, 256 symbols", patchyRun(7, 150000, 256, 3000), 256},
      {"single symbol", {3}, 4},
      {"two symbols", {1, 1}, 2},
  };
  for (const auto& c : cases) {
    std::int32_t width = 1;
    while (1 << width < c.clearCode) ++width;
    ++width;
    Bytes fast = encodeRun(c.run, c.clearCode, width, false);
    Bytes scan = encodeRun(c.run, c.clearCode, width, true);
    ASSERT_EQ(fast.size(), scan.size()) << c.name;
    EXPECT_TRUE(fast == scan) << c.name << ": the bytes differ";
  }
}

// Widths no GIF uses, too narrow for the codes (masked, as writeCode masks
// them), past 12 or past 16 bits, or none at all: still the scan's bytes.
TEST(LzwEncoder, OddWidthsGiveTheScansBytes) {
  const struct {
    const char* name;
    std::int32_t clearCode;
    std::int32_t width;
  } cases[] = {
      {"clear code 4 at 2 bits", 4, 2},
      {"clear code 256 at 5 bits", 256, 5},
      {"clear code 16 at 14 bits", 16, 14},
      {"clear code 16 at 20 bits", 16, 20},
      {"clear code 4 at 30 bits", 4, 30},
      {"clear code 4 at no bits", 4, 0},
  };
  for (const auto& c : cases) {
    std::vector<std::int32_t> run = patchyRun(21, 9000, c.clearCode, 9);
    Bytes fast = encodeRun(run, c.clearCode, c.width, false);
    Bytes scan = encodeRun(run, c.clearCode, c.width, true);
    EXPECT_TRUE(fast == scan) << c.name << ": the bytes differ";
  }
}

// One encoder over many images with different clear codes: the pair slots
// left by earlier images must never be taken for codes of a later one.
TEST(LzwEncoder, ReusedEncoderMatchesAFreshScan) {
  Output out;
  LzwEncoder* e = createLzwEncoder();
  const std::int32_t clearCodes[] = {256, 4, 256, 16, 2, 256, 64};
  for (std::uint32_t i = 0; i < 7; ++i) {
    std::int32_t clear = clearCodes[i];
    std::int32_t width = 2;
    while (1 << (width - 1) < clear) ++width;
    std::vector<std::int32_t> run = patchyRun(10 + i, 30000, clear, 12);
    std::int32_t from = out.cursor.position;
    startLzwEncoder(*e, *out.writer, clear, width);
    IntArray* symbols = arrayOf(run);
    encodeLzw(*e, *symbols, 0, symbols->count);
    finishSubBlocks(*out.writer);
    Bytes got(out.bytes->data + from, out.bytes->data + out.cursor.position);
    EXPECT_TRUE(got == encodeRun(run, clear, width, true)) << "image " << i << ", clear code " << clear;
  }
}

// The decoder, started with the same clear code and width, gives the run
// back and stops on the end code, right after the terminator.
TEST(LzwEncoder, DecoderReadsTheRunBack) {
  const struct {
    const char* name;
    std::vector<std::int32_t> run;
    std::int32_t clearCode;
    std::int32_t width;
  } cases[] = {
      {"one symbol", {0}, 4, 3},
      {"random, 256 symbols", randomRun(20, 100000, 256), 256, 9},
      {"random, 4 symbols", randomRun(21, 100000, 4), 4, 3},
      {"patches, 32 symbols", patchyRun(22, 200000, 32, 50), 32, 6},
      {"one symbol repeated", std::vector<std::int32_t>(300000, 1), 4, 3},
  };
  for (const auto& c : cases) {
    Bytes data = encodeRun(c.run, c.clearCode, c.width, false);
    data.push_back(0x3B);  // whatever follows the image data
    runtime::BlockList memory;
    runtime::BlockListScope scope(memory);
    ByteArray input{static_cast<std::int32_t>(data.size()), data.data()};
    ByteCursor cursor{};
    runtime::startCursor(cursor, &input, 0);
    SubBlockReader reader{};
    startSubBlocks(reader, cursor);
    LzwDecoder* decoder = createLzwDecoder();
    startLzwDecoder(*decoder, reader, c.clearCode, c.width);
    IntArray* out = runtime::newArray<std::int32_t>(static_cast<std::int32_t>(c.run.size()));
    ASSERT_EQ(decodeLzw(*decoder, *out, 0), static_cast<std::int32_t>(c.run.size())) << c.name;
    EXPECT_TRUE(std::vector<std::int32_t>(out->begin(), out->end()) == c.run) << c.name;
    EXPECT_EQ(cursor.position, static_cast<std::int32_t>(data.size()) - 1) << c.name;
  }
}

TEST(LzwEncoder, EncodesTheGivenSliceOnly) {
  IntArray* symbols = arrayOf({9, 9, 0, 0, 0, 0, 9});
  Output out;
  LzwEncoder* e = createLzwEncoder();
  startLzwEncoder(*e, *out.writer, 4, 3);
  encodeLzw(*e, *symbols, 2, 6);
  finishSubBlocks(*out.writer);
  EXPECT_EQ(out.written(), (Bytes{0x02, 0x84, 0x51, 0x00}));
}

// Runs the encoder is never given by the writer: nothing outside the array
// is read, and no symbols give the clear code and the end code alone.
TEST(LzwEncoder, EmptyAndOutsideRuns) {
  IntArray* symbols = arrayOf({0, 0, 0, 0});
  const struct {
    const char* name;
    std::int32_t first;
    std::int32_t end;
    Bytes want;
  } cases[] = {
      {"empty run", 2, 2, {0x01, 0x2C, 0x00}},             // codes 4 5 at three bits
      {"end before first", 3, 1, {0x01, 0x2C, 0x00}},
      {"cut to the array", -5, 99, {0x02, 0x84, 0x51, 0x00}},  // as the four zeros
  };
  for (const auto& c : cases) {
    Output out;
    LzwEncoder* e = createLzwEncoder();
    startLzwEncoder(*e, *out.writer, 4, 3);
    encodeLzw(*e, *symbols, c.first, c.end);
    finishSubBlocks(*out.writer);
    EXPECT_EQ(out.written(), c.want) << c.name << ": got " << hex(out.written());
  }
}

TEST(LzwEncoder, ResetHoldsRootsAndMarkers) {
  runtime::BlockList memory;
  runtime::BlockListScope scope(memory);
  LzwEncoder* e = createLzwEncoder();
  e->clearCode = 16;
  e->initialWidth = 5;
  e->width = 9;
  resetLzwEncoder(*e);
  EXPECT_EQ(e->width, 5);
  EXPECT_EQ(e->table->count, 18);
  for (std::int16_t i = 0; i < 16; ++i) {
    EXPECT_EQ(e->table->entries[i].value, i);
    EXPECT_EQ(e->table->entries[i].prefix, -1);
  }
  EXPECT_EQ(e->table->entries[16].value, -1);
  EXPECT_EQ(e->table->entries[17].value, -2);
  EXPECT_EQ(findRoot(*e->table, 5), 5);
  EXPECT_EQ(findRoot(*e->table, 16), -1);
  EXPECT_EQ(findEntry(*e->table, 3, 5), -1);
  e->table->entries[18] = LzwEntry{5, 3};
  e->table->entries[19] = LzwEntry{5, 3};  // past count: not searched
  e->table->count = 19;
  EXPECT_EQ(findEntry(*e->table, 3, 5), 18);
  EXPECT_EQ(findEntry(*e->table, 5, 3), -1);
}

TEST(SubBlockWriter, CutsDataIntoBlocksOf255) {
  const struct {
    std::int32_t data;
    std::vector<std::int32_t> blocks;  // the length bytes met, terminator last
  } cases[] = {
      {0, {0}}, {1, {1, 0}}, {254, {254, 0}}, {255, {255, 0}}, {256, {255, 1, 0}}, {300, {255, 45, 0}},
      {510, {255, 255, 0}}, {511, {255, 255, 1, 0}},
  };
  for (const auto& c : cases) {
    Output out;
    for (std::int32_t i = 0; i < c.data; ++i) putDataByte(*out.writer, i * 7);
    finishSubBlocks(*out.writer);
    Bytes got = out.written();
    std::vector<std::int32_t> lengths;
    std::int32_t at = 0;
    std::int32_t data = 0;
    bool contentRight = true;
    while (at < static_cast<std::int32_t>(got.size())) {
      std::int32_t n = got[static_cast<std::size_t>(at)];
      lengths.push_back(n);
      for (std::int32_t i = 1; i <= n && at + i < static_cast<std::int32_t>(got.size()); ++i, ++data) {
        contentRight &= got[static_cast<std::size_t>(at + i)] == static_cast<std::uint8_t>(data * 7);
      }
      at += n + 1;
    }
    EXPECT_EQ(lengths, c.blocks) << c.data << " data bytes";
    EXPECT_EQ(static_cast<std::int32_t>(got.size()), c.data + static_cast<std::int32_t>(c.blocks.size()))
        << c.data << " data bytes";
    EXPECT_TRUE(contentRight) << c.data << " data bytes";
  }
}

TEST(SubBlockWriter, EmptyEmitWritesOneZero) {
  Output out;
  emitSubBlock(*out.writer);
  EXPECT_EQ(out.written(), Bytes{0x00});
}

// A cursor with room for part of a sub-block writes what fits, then fails.
TEST(SubBlockWriter, ShortOutputFailsTheCursor) {
  Output out(4);
  for (std::int32_t i = 0; i < 5; ++i) putDataByte(*out.writer, 0xA0 + i);
  finishSubBlocks(*out.writer);
  EXPECT_EQ(out.cursor.position, -1);
  EXPECT_EQ((Bytes(out.bytes->data, out.bytes->data + 4)), (Bytes{0x05, 0xA0, 0xA1, 0xA2}));
  EXPECT_EQ(out.writer->pending, 0);
}

TEST(BitWriter, PacksCodesLowBitFirst) {
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> codes;  // code, width
    Bytes want;                              // the data bytes after flushBits
  } cases[] = {
      {"nothing", {}, {}},
      {"zero width writes nothing", {{5, 0}, {1, -3}}, {}},
      {"one bit", {{1, 1}}, {0x01}},
      {"a full byte waits, then goes", {{0xAB, 8}}, {0xAB}},
      {"spans two bytes", {{0x5, 3}, {0x1FF, 9}}, {0xFD, 0x0F}},
      {"12-bit codes", {{0xABC, 12}, {0x123, 12}}, {0xBC, 0x3A, 0x12}},
      {"spans three bytes", {{1, 7}, {0xFFF, 12}}, {0x81, 0xFF, 0x07}},
  };
  for (const auto& c : cases) {
    Output out;
    BitWriter bits{};
    startBitWriter(bits, *out.writer);
    for (auto [code, width] : c.codes) writeCode(bits, static_cast<std::int16_t>(code), width);
    flushBits(bits);
    EXPECT_EQ(bits.bitsFree, 8) << c.name;
    Bytes got(out.writer->buffer->data, out.writer->buffer->data + out.writer->pending);
    EXPECT_EQ(got, c.want) << c.name << ": got " << hex(got) << ", want " << hex(c.want);
  }
}

// A byte is passed on when the next bit needs room, not as soon as it fills.
TEST(BitWriter, FullBytePassesOnWithTheNextBit) {
  Output out;
  BitWriter bits{};
  startBitWriter(bits, *out.writer);
  writeCode(bits, 0xFF, 8);
  EXPECT_EQ(out.writer->pending, 0);
  EXPECT_EQ(bits.bitsFree, 0);
  writeCode(bits, 1, 1);
  EXPECT_EQ(out.writer->pending, 1);
  EXPECT_EQ(bits.bitsFree, 7);
}

// The encoder continues whatever bits its writer holds from before.
TEST(LzwEncoder, PicksUpBitsInHand) {
  Output fastOut;
  Output scanOut;
  IntArray* symbols = arrayOf({0, 1, 2, 3, 0, 1, 2, 3, 3, 3});
  for (Output* out : {&fastOut, &scanOut}) {
    LzwEncoder* e = createLzwEncoder();
    startLzwEncoder(*e, *out->writer, 4, 3);
    writeCode(e->bits, 0x5, 3);
    if (out == &fastOut) {
      encodeLzw(*e, *symbols, 0, symbols->count);
    } else {
      encodeByScan(*e, *symbols, 0, symbols->count, nullptr);
    }
    finishSubBlocks(*out->writer);
  }
  EXPECT_EQ(fastOut.written(), scanOut.written());
}

}  // namespace
}  // namespace vok::gif
