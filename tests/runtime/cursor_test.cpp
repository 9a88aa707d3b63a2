/*
 * Exercises little-endian access through a ByteCursor, then string handles and resource lookup by
 * handle. The cursor tests lend a local vector to a ByteArray, place the cursor with startCursor,
 * and compare results, positions and bytes with table rows. A failed read gives 0 and leaves the
 * position at -1, and the cursor stays failed until startCursor runs again. The string and
 * resource tests share constants declared at file level and check that a handle stands for one
 * constant, not for its text.
 */
#include "runtime/cursor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/resources.h"
#include "runtime/strings.h"

namespace vok::runtime {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The array borrows the vector's storage, so the vector must outlive it and must not be resized
// meanwhile. Writes made through the array land in the vector, which is where the tests look for
// them.
ByteArray viewOf(Bytes& bytes) { return ByteArray{static_cast<std::int32_t>(bytes.size()), bytes.data()}; }

enum class Op { read8, read16, read24, read32, skip, write8, write16, write24, write32 };

struct Access {
  Op op;
  std::int32_t value;  // written, or wanted from a read
};

// Runs each access in turn and checks what it returns and where it leaves the cursor.
struct CursorCase {
  const char* name;
  Bytes bytes;
  std::int32_t start;
  std::vector<Access> accesses;
  std::vector<std::int32_t> wantPositions;  // after each access
  Bytes wantBytes;                          // the array afterwards
};

// Reads return what the cursor gave. Skips and writes echo a.value, so the caller's result check
// holds for them regardless, and only the positions and final bytes show whether they worked.
std::int32_t run(ByteCursor& cursor, const Access& a) {
  switch (a.op) {
    case Op::read8: return read8(cursor);
    case Op::read16: return read16(cursor);
    case Op::read24: return read24(cursor);
    case Op::read32: return read32(cursor);
    case Op::skip: skipByte(cursor); return a.value;
    case Op::write8: write8(cursor, a.value); return a.value;
    case Op::write16: write16(cursor, a.value); return a.value;
    case Op::write24: write24(cursor, a.value); return a.value;
    case Op::write32: write32(cursor, a.value); return a.value;
  }
  // Every enumerator returns inside the switch, so this only gives the function a value on the
  // remaining path.
  return 0;
}

// In the first row, bytes 34 12 read low byte first as 0x1234 and leave position 2. The next
// read16 needs two bytes but one is left, so it gives 0 and position -1, and the read8 after it
// fails too although byte 2 was never consumed. Writes keep only the low bits: 0x1FF stores FF and
// -2 as 16 bits stores FE FF. A write that does not fit stores nothing, not even its first bytes.
const CursorCase kCursorCases[] = {
    {"read16 twice over 3 bytes, then read8", {0x34, 0x12, 0x56}, 0,
     {{Op::read16, 0x1234}, {Op::read16, 0}, {Op::read8, 0}}, {2, -1, -1}, {0x34, 0x12, 0x56}},
    {"read8 at the end fails", {1, 2}, 2, {{Op::read8, 0}}, {-1}, {1, 2}},
    {"read24 of 56 34 12", {0x56, 0x34, 0x12}, 0, {{Op::read24, 0x123456}}, {3}, {0x56, 0x34, 0x12}},
    {"read24 is never negative", {0xFF, 0xFF, 0xFF}, 0, {{Op::read24, 0xFFFFFF}}, {3}, {0xFF, 0xFF, 0xFF}},
    {"read16 sign-extends", {0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F}, 0,
     {{Op::read16, -1}, {Op::read16, -32768}, {Op::read16, 32767}}, {2, 4, 6}, {0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F}},
    {"read32 of FF FF FF FF", {0xFF, 0xFF, 0xFF, 0xFF}, 0, {{Op::read32, -1}}, {4}, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"read32 little-endian", {0x78, 0x56, 0x34, 0x12}, 0, {{Op::read32, 0x12345678}}, {4}, {0x78, 0x56, 0x34, 0x12}},
    {"read32 with three left fails", {1, 2, 3, 4}, 1, {{Op::read32, 0}, {Op::read8, 0}}, {-1, -1}, {1, 2, 3, 4}},
    {"read from the middle", {9, 8, 7}, 1, {{Op::read8, 8}, {Op::read8, 7}}, {2, 3}, {9, 8, 7}},
    {"skipByte, then skipByte past the end", {1}, 0, {{Op::skip, 0}, {Op::skip, 0}}, {1, -1}, {1}},
    {"write32 stores NETS", {0, 0, 0, 0}, 0, {{Op::write32, 0x5354454E}}, {4}, {'N', 'E', 'T', 'S'}},
    {"write24 stores GIF", {0, 0, 0}, 0, {{Op::write24, 0x464947}}, {3}, {'G', 'I', 'F'}},
    {"write8 and write16 store low bytes", {0, 0, 0}, 0, {{Op::write8, 0x1FF}, {Op::write16, -2}}, {1, 3}, {0xFF, 0xFE, 0xFF}},
    {"write16 with one left, then write8", {7, 7}, 1, {{Op::write16, 0x1234}, {Op::write8, 0x55}}, {-1, -1}, {7, 7}},
    {"write32 with three left writes nothing", {0, 0, 0}, 0, {{Op::write32, -1}}, {-1}, {0, 0, 0}},
    {"position beyond the count", {1, 2, 3}, 5, {{Op::read8, 0}}, {-1}, {1, 2, 3}},
    {"position INT_MAX", {1, 2, 3}, INT_MAX, {{Op::read32, 0}, {Op::write8, 1}}, {-1, -1}, {1, 2, 3}},
    {"empty array", {}, 0, {{Op::read8, 0}}, {-1}, {}},
    {"negative start", {1, 2}, -3, {{Op::read8, 0}, {Op::write8, 9}}, {-1, -1}, {1, 2}},
};

TEST(ByteCursor, AccessCases) {
  for (const CursorCase& c : kCursorCases) {
    // The table is const, so each case works on its own copy, which also keeps writes out of later
    // cases.
    Bytes bytes = c.bytes;
    ByteArray array = viewOf(bytes);
    ByteCursor cursor;
    startCursor(cursor, &array, c.start);
    for (std::size_t i = 0; i < c.accesses.size(); ++i) {
      std::int32_t got = run(cursor, c.accesses[i]);
      EXPECT_EQ(got, c.accesses[i].value) << c.name << ", access " << i << ": result";
      // Checking after each access, not just at the end, shows which access moved the cursor
      // wrongly or failed.
      EXPECT_EQ(cursorPosition(cursor), c.wantPositions[i]) << c.name << ", access " << i << ": position";
    }
    EXPECT_EQ(bytes, c.wantBytes) << c.name << ": bytes";
  }
}

TEST(ByteCursor, StateQueries) {
  Bytes bytes{1, 2, 3};
  ByteArray array = viewOf(bytes);
  ByteCursor cursor;
  // The array holds three bytes. At end means the position equals the count exactly, so start 4 is
  // neither failed nor at end. Negative starts all become -1, INT_MIN included.
  const struct {
    std::int32_t start, wantPosition, wantFailed, wantAtEnd;
  } cases[] = {{0, 0, 0, 0}, {2, 2, 0, 0}, {3, 3, 0, 1}, {4, 4, 0, 0}, {-1, -1, 1, 0}, {INT_MIN, -1, 1, 0}};
  for (const auto& c : cases) {
    startCursor(cursor, &array, c.start);
    EXPECT_EQ(cursorPosition(cursor), c.wantPosition) << "start " << c.start;
    EXPECT_EQ(cursorFailed(cursor), c.wantFailed) << "start " << c.start;
    EXPECT_EQ(cursorAtEnd(cursor), c.wantAtEnd) << "start " << c.start;
  }
}

// With no startCursor call, the first read must give 0 and mark the cursor failed.
TEST(ByteCursor, ZeroFilledCursorHasNoArray) {
  ByteCursor cursor;
  EXPECT_EQ(read8(cursor), 0);
  EXPECT_EQ(cursorFailed(cursor), 1);
}

TEST(ByteCursor, StartCursorRevivesAFailedCursor) {
  Bytes bytes{0x2A};
  ByteArray array = viewOf(bytes);
  ByteCursor cursor;
  // Position 1 equals the count, so the read below fails at once.
  startCursor(cursor, &array, 1);
  read8(cursor);
  ASSERT_EQ(cursorFailed(cursor), 1);
  startCursor(cursor, &array, 0);
  EXPECT_EQ(cursorFailed(cursor), 0);
  EXPECT_EQ(read8(cursor), 0x2A);
  EXPECT_EQ(cursorAtEnd(cursor), 1);
}

// The count is read at every access, not kept from startCursor.
TEST(ByteCursor, ReadsTheCountAtEveryAccess) {
  Bytes bytes{1, 2, 3, 4};
  // The count says 2 while the vector holds 4 bytes, so raising it later exposes bytes that
  // already exist.
  ByteArray array{2, bytes.data()};
  ByteCursor cursor;
  startCursor(cursor, &array, 0);
  EXPECT_EQ(read16(cursor), 0x0201);
  // With a count kept from startCursor, the next read16 would start at the old end and fail. With
  // the new count it reads 03 04 as 0x0403.
  array.count = 4;
  EXPECT_EQ(read16(cursor), 0x0403);
  EXPECT_EQ(cursorAtEnd(cursor), 1);
}

// The 0xEE filler shows which destination bytes stay untouched. Asking for 3 bytes at position 3
// of 5 copies none of the two that remain. A zero or negative n copies nothing and keeps the
// position, but does not revive a failed cursor. For INT_MAX at position 1, the sum of position
// and n does not fit in 32 bits, and the row still wants an ordinary failure.
TEST(ByteCursor, ReadBytes) {
  const struct {
    const char* name;
    std::int32_t start, n;
    bool failedBefore;
    std::int32_t wantPosition;
    Bytes wantDestination;
  } cases[] = {
      {"three of five", 1, 3, false, 4, {2, 3, 4, 0xEE, 0xEE}},
      {"all five", 0, 5, false, 5, {1, 2, 3, 4, 5}},
      {"more than remain", 3, 3, false, -1, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"zero", 2, 0, false, 2, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"negative", 2, -4, false, 2, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"zero at the end", 5, 0, false, 5, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"INT_MAX", 1, INT_MAX, false, -1, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"zero on a failed cursor", 0, 0, true, -1, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"some on a failed cursor", 0, 2, true, -1, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
  };
  for (const auto& c : cases) {
    Bytes bytes{1, 2, 3, 4, 5};
    ByteArray array = viewOf(bytes);
    Bytes destination(5, 0xEE);
    ByteArray destinationArray = viewOf(destination);
    ByteCursor cursor;
    // A start of -1 yields a cursor that has already failed, so c.start is not used in those
    // cases.
    startCursor(cursor, &array, c.failedBefore ? -1 : c.start);
    readBytes(cursor, c.n, destinationArray);
    EXPECT_EQ(cursorPosition(cursor), c.wantPosition) << c.name;
    EXPECT_EQ(destination, c.wantDestination) << c.name;
  }
}

// A claim returns the position it began at and moves the cursor past the claimed bytes: 6 bytes at
// 4 return 4 and leave 10, the count.
TEST(ByteCursor, ClaimBytes) {
  Bytes bytes(10);
  ByteArray array = viewOf(bytes);
  ByteCursor cursor;
  startCursor(cursor, &array, 4);
  EXPECT_EQ(claimBytes(cursor, 6), 4);
  EXPECT_EQ(cursorPosition(cursor), 10);
  EXPECT_EQ(claimBytes(cursor, 1), -1);
  EXPECT_EQ(cursorPosition(cursor), -1);
  startCursor(cursor, &array, 10);
  // Claiming nothing at the very end succeeds, so the result is the position 10 and not -1.
  EXPECT_EQ(claimBytes(cursor, 0), 10);
  EXPECT_EQ(cursorPosition(cursor), 10);
  startCursor(cursor, &array, 4);
  // A negative need fails the cursor, whereas a negative n in readBytes leaves it as it was.
  EXPECT_EQ(claimBytes(cursor, -2), -1) << "a negative need";
  EXPECT_EQ(cursorPosition(cursor), -1);
}

const StringConstant kHello{u"Hello"};
// Same text as kHello on purpose: the identity test needs two constants that differ in nothing but
// their handle.
const StringConstant kHelloAgain{u"Hello"};
const StringConstant kEmpty{u""};
const StringConstant kHigh{u"\xFFFF\x8000\x7FFF"};
// Must match the text behind fontResourceName unit for unit, or the lookup test stops before it
// reaches its point.
const StringConstant kFontNameCopy{u"Quennelbray.Lumenforge.Resources.Fonts.GoldBarNumbers.#%@"};

TEST(StringHandle, Units) {
  const struct {
    const char* name;
    StringHandle handle;
    std::vector<std::int32_t> want;
  } cases[] = {
      {"Hello", kHello.handle(), {'H', 'e', 'l', 'l', 'o'}},
      {"empty", kEmpty.handle(), {}},
      {"units with the top bit set read unsigned", kHigh.handle(), {0xFFFF, 0x8000, 0x7FFF}},
  };
  for (const auto& c : cases) {
    // Asserted rather than expected, because the loop below indexes c.want by the handle's length.
    ASSERT_EQ(stringLength(c.handle), static_cast<std::int32_t>(c.want.size())) << c.name;
    EXPECT_EQ(stringOf(c.handle).count, stringLength(c.handle)) << c.name;
    for (std::int32_t i = 0; i < stringLength(c.handle); ++i) {
      EXPECT_EQ(stringUnit(c.handle, i), c.want[i]) << c.name << ", unit " << i;
    }
  }
}

TEST(StringHandle, NamesByIdentity) {
  EXPECT_EQ(kHello.handle(), kHello.handle());
  EXPECT_NE(kHello.handle(), kHelloAgain.handle());
  EXPECT_NE(&stringOf(kHello.handle()), &stringOf(kHelloAgain.handle()));
}

TEST(Resources, FindResourceComparesHandles) {
  ByteArray* font = findResource(fontResourceName());
  EXPECT_NE(font, nullptr);
  EXPECT_EQ(findResource(fontResourceName()), font) << "the same record every time";
  // The two length checks and the loop prove that the texts are equal, so the null result
  // afterwards can come only from comparing handles.
  ASSERT_EQ(stringLength(kFontNameCopy.handle()), 57);
  ASSERT_EQ(stringLength(fontResourceName()), 57);
  for (std::int32_t i = 0; i < 57; ++i) {
    ASSERT_EQ(stringUnit(kFontNameCopy.handle(), i), stringUnit(fontResourceName(), i)) << "unit " << i;
  }
  EXPECT_EQ(findResource(kFontNameCopy.handle()), nullptr) << "same 57 units, other constant";
  EXPECT_EQ(findResource(kHello.handle()), nullptr);
}

}  // namespace
}  // namespace vok::runtime
