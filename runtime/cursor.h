// Byte cursors: the one way the system reads and writes byte streams.
//
// A `ByteCursor` walks a `ByteArray` it does not own, reading or writing
// little-endian integers of one to four bytes. Failure is sticky: an access
// that does not fit (position negative, or fewer bytes left than it needs)
// sets `position` to -1, moves no byte, and a failed read yields 0; every
// later access fails the same way until `startCursor` gives a new position.
// The check covers the whole access first, so nothing half-happens, and no
// access ever touches memory outside the array. The array's count is read at
// every access. Callers test the position once, after a sequence of accesses.
//
// One cursor belongs to one reader or writer, on one thread. Nothing here
// allocates; everything but readBytes takes constant time.
#pragma once

#include <cstdint>

#include "runtime/array.h"

namespace vok::runtime {

struct ByteCursor {
  ByteArray* bytes = nullptr;
  std::int32_t position = 0;  // next byte, or -1 once an access failed
};

void startCursor(ByteCursor& cursor, ByteArray* bytes, std::int32_t start);
std::int32_t cursorPosition(const ByteCursor& cursor);
std::int32_t cursorFailed(const ByteCursor& cursor);
std::int32_t cursorAtEnd(const ByteCursor& cursor);

std::int32_t read8(ByteCursor& cursor);
std::int32_t read16(ByteCursor& cursor);  // sign-extended from 16 bits
std::int32_t read24(ByteCursor& cursor);  // never negative
std::int32_t read32(ByteCursor& cursor);
// Copies n bytes to destination[0..n-1]; n <= 0 copies nothing. The caller
// gives a destination of at least n bytes.
void readBytes(ByteCursor& cursor, std::int32_t n, ByteArray& destination);
void skipByte(ByteCursor& cursor);

// The writes store the low bytes of value, lowest first.
void write8(ByteCursor& cursor, std::int32_t value);
void write16(ByteCursor& cursor, std::int32_t value);
void write24(ByteCursor& cursor, std::int32_t value);
void write32(ByteCursor& cursor, std::int32_t value);

// Claims `need` bytes: on success returns the position of the first one and
// advances past them; otherwise fails the cursor and returns -1. For readers
// that move runs of bytes themselves (the sub-block reader) under the same rule.
// A negative need fails too: a cursor never moves backwards.
std::int32_t claimBytes(ByteCursor& cursor, std::int32_t need);

}  // namespace vok::runtime
