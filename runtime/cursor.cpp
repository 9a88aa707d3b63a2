/*
 * Moves little-endian integers and runs of bytes between an array and the caller. The reads and
 * writes all go through claimBytes, which checks the whole access and advances the position before
 * any byte is touched; the caller then works from the start index it returns. A failed claim
 * returns -1, and each function must test for that before it forms a pointer or an index.
 */
#include "runtime/cursor.h"

#include <cstring>

namespace vok::runtime {

void startCursor(ByteCursor& cursor, ByteArray* bytes, std::int32_t start) {
  cursor.bytes = bytes;
  // A start past the count is kept as it is and fails at the first claim.
  cursor.position = start < 0 ? -1 : start;
}

std::int32_t cursorPosition(const ByteCursor& cursor) { return cursor.position; }

std::int32_t cursorFailed(const ByteCursor& cursor) { return cursor.position < 0 ? 1 : 0; }

std::int32_t cursorAtEnd(const ByteCursor& cursor) {
  // After a failure the position is -1 and this gives 0, so a loop that waits only for the end
  // would not stop.
  return cursor.bytes && cursor.position == cursor.bytes->count ? 1 : 0;
}

std::int32_t claimBytes(ByteCursor& cursor, std::int32_t need) {
  std::int32_t at = cursor.position;
  // In 64 bits, so that a huge need or a position past the count cannot wrap.
  if (at < 0 || need < 0 || !cursor.bytes ||
      static_cast<std::int64_t>(cursor.bytes->count) - at < static_cast<std::int64_t>(need)) {
    cursor.position = -1;
    return -1;
  }
  cursor.position = at + need;
  return at;
}

std::int32_t read8(ByteCursor& cursor) {
  std::int32_t at = claimBytes(cursor, 1);
  return at < 0 ? 0 : cursor.bytes->data[at];
}

std::int32_t read16(ByteCursor& cursor) {
  std::int32_t at = claimBytes(cursor, 2);
  if (at < 0) return 0;
  const std::uint8_t* b = cursor.bytes->data + at;
  std::int32_t value = b[0] | b[1] << 8;
  // Bytes FE FF make 65534, which becomes -2.
  return value >= 32768 ? value - 65536 : value;
}

std::int32_t read24(ByteCursor& cursor) {
  std::int32_t at = claimBytes(cursor, 3);
  if (at < 0) return 0;
  const std::uint8_t* b = cursor.bytes->data + at;
  return b[0] | b[1] << 8 | b[2] << 16;
}

std::int32_t read32(ByteCursor& cursor) {
  std::int32_t at = claimBytes(cursor, 4);
  if (at < 0) return 0;
  const std::uint8_t* b = cursor.bytes->data + at;
  // The shifts are unsigned because a top byte of 128 or more, moved up 24 bits, does not fit a
  // signed int.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | std::uint32_t{b[1]} << 8 |
                                   std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
}

void readBytes(ByteCursor& cursor, std::int32_t n, ByteArray& destination) {
  if (n <= 0) {
    // Nothing moves, but a failed cursor stays failed.
    return;
  }
  std::int32_t at = claimBytes(cursor, n);
  if (at < 0) return;
  std::memcpy(destination.data, cursor.bytes->data + at, static_cast<std::size_t>(n));
}

void skipByte(ByteCursor& cursor) { claimBytes(cursor, 1); }

namespace {

void writeLittleEndian(ByteCursor& cursor, std::int32_t value, std::int32_t size) {
  std::int32_t at = claimBytes(cursor, size);
  if (at < 0) return;
  auto bits = static_cast<std::uint32_t>(value);
  // The unsigned copy yields the two's complement bytes of a negative value: write16 of -2 stores
  // FE, then FF.
  for (std::int32_t i = 0; i < size; ++i) cursor.bytes->data[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace

void write8(ByteCursor& cursor, std::int32_t value) { writeLittleEndian(cursor, value, 1); }
void write16(ByteCursor& cursor, std::int32_t value) { writeLittleEndian(cursor, value, 2); }
void write24(ByteCursor& cursor, std::int32_t value) { writeLittleEndian(cursor, value, 3); }
void write32(ByteCursor& cursor, std::int32_t value) { writeLittleEndian(cursor, value, 4); }

}  // namespace vok::runtime
