// GIF LZW: the code table shared by both coders, the decoder with its
// sub-block and bit readers, and the encoder with its sub-block and bit writers.
//
// Image data is a chain of data sub-blocks (a length byte 1..255, then that
// many bytes) ended by a zero-length block; the bytes hold variable-width
// codes packed least significant bit first, and a code may span two or three
// bytes and sub-block boundaries. After a reset with clear code C the table
// holds the roots 0..C-1 {value i, prefix -1}, the clear marker C {-1, -1} and
// the end marker C+1 {-2, -1}; the width grows by one once the table's count
// reaches 2^width, and never passes 12.
//
// Failure is by value: the decoder returns the symbols written, or -1 when the
// output is too small; the readers give -1 at the end of the data; the
// writers go through a ByteCursor and its sticky failure. No entry outside
// the 4096 is ever read or written, whatever the input. Nothing allocates
// after creation. One coder serves one image at a time, on one thread.
#pragma once

#include <cstdint>

#include "runtime/array.h"
#include "runtime/cursor.h"

namespace vok::gif {

using runtime::ByteArray;
using runtime::ByteCursor;
using runtime::IntArray;
using runtime::ShortArray;

constexpr std::int32_t kLzwEntries = 4096;
constexpr std::int32_t kLzwMaxWidth = 12;

struct LzwEntry {
  std::int16_t value;   // last symbol of the string; -1 clear marker, -2 end marker
  std::int16_t prefix;  // entry of the string without its last symbol; -1 for a root
};

struct LzwTable {
  LzwEntry entries[kLzwEntries];
  std::int16_t count;  // entries in use; the next entry added gets this index
};

// The table functions never leave the 4096 entries: a full table adds
// nothing (addEntry gives -1), and a walk of prefix links stops at a link out
// of the table or, on a cycle, after 4096 steps (chainLength and firstValue
// give -1 then, as for a code outside 0..4095).
LzwTable* createLzwTable();
void clearTable(LzwTable& table);
// Index of the new entry {value, prefix}, or -1 when the table is full.
std::int32_t addEntry(LzwTable& table, std::int16_t prefix, std::int16_t value);
std::int32_t addRoot(LzwTable& table, std::int16_t value);
bool hasCode(const LzwTable& table, std::int16_t code);
bool isFull(const LzwTable& table);
// First symbol of code's string (the value of the root its links reach).
std::int32_t firstValue(const LzwTable& table, std::int16_t code);
// Entries on code's chain: the length of its string, 1 for a root.
std::int32_t chainLength(const LzwTable& table, std::int16_t code);
// Writes code's string at out[offset..]; its length, or -1 when it does not fit.
std::int32_t emitString(const LzwTable& table, std::int16_t code, IntArray& out,
                        std::int32_t offset);

// ---- decoding ----

struct SubBlockReader {
  ByteCursor* cursor;
  std::int32_t remaining;  // bytes left in this sub-block; 0 after the terminator
};

struct BitReader {
  SubBlockReader* source;
  std::uint8_t current;  // unread bits, next one at bit 0
  std::int32_t bitsLeft;
};

// What the decoder keeps beside its table of each entry's string, valid for
// the entries it added itself, in one record so that a code is one look-up:
// where in the output of the current decodeLzw call the string was last
// written, so that emitting a code is one copy instead of a walk of prefix
// links, its length and its first symbol. The results (output, table,
// width, reader state) are those of the plain walk.
struct LzwString {
  std::int32_t start;  // -1 when not in this call's output
  std::int16_t length;
  std::int16_t first;
};

struct LzwDecoder {
  LzwTable* table;
  BitReader bits;
  std::int32_t clearCode;
  std::int32_t initialWidth;
  std::int32_t width;
  std::int16_t previous;  // -1 right after a reset
  LzwString strings[kLzwEntries];
};

LzwDecoder* createLzwDecoder();
// cursor stands on the first sub-block's length byte.
void startSubBlocks(SubBlockReader& reader, ByteCursor& cursor);
// The next data byte 0..255, or -1 at the end of the data: after the
// terminator, or where the input is cut off (the cursor failed).
std::int32_t nextDataByte(SubBlockReader& reader);
// Passes over the rest of the sub-blocks up to and with the terminator, a
// whole sub-block at a time; stops early when the cursor fails.
void skipSubBlocks(SubBlockReader& reader);
std::int32_t readCode(BitReader& bits, std::int32_t width);
// clearCode 1..2048 and initialWidth up to 12 with 2^initialWidth > clearCode;
// with other values decodeLzw writes nothing and returns 0.
void startLzwDecoder(LzwDecoder& decoder, SubBlockReader& reader, std::int32_t clearCode,
                     std::int32_t initialWidth);
void resetLzwDecoder(LzwDecoder& decoder);
// Symbols written from offset on, or -1 when out is too small. Malformed
// data ends the image quietly: a code above the table's count, or a first
// code (after a reset) at or above it, is taken as the end code. A full
// table keeps 12-bit codes and adds nothing until the next clear code.
std::int32_t decodeLzw(LzwDecoder& decoder, IntArray& out, std::int32_t offset);
// decodeLzw writing colours[symbol] in place of each symbol: the same
// result, table, width and reader state. colours holds an entry for every
// symbol below the clear code.
std::int32_t decodeLzwMapped(LzwDecoder& decoder, IntArray& out, std::int32_t offset, const std::int32_t* colours);

// ---- encoding ----

struct SubBlockWriter {
  ByteArray* buffer;     // 255 bytes
  std::uint8_t pending;  // bytes waiting in buffer
  ByteCursor* cursor;    // not owned
};

struct BitWriter {
  SubBlockWriter* sink;
  std::uint8_t current;   // filled from its low bits
  std::int32_t bitsFree;  // 8 for an empty byte, 0 for a full one not yet passed on
};

// The most roots the encoder's pair lookup serves; GIF's clear codes are 4..256.
constexpr std::int32_t kLzwMaxRoots = 256;
// The encoder's pair map: 2^14 slots, four times the table's entries.
constexpr std::int32_t kLzwPairBits = 14;
constexpr std::int32_t kLzwPairSlots = 1 << kLzwPairBits;
// Each root's ladder: the codes of s, ss, sss, ... at [1], [2], [3], ...
constexpr std::int32_t kLzwLadderStride = 512;

struct LzwEncoder {
  LzwTable* table;
  BitWriter bits;
  std::int32_t clearCode;
  std::int32_t initialWidth;
  std::int32_t width;
  // The pair lookup, in step with the table and emptied by every reset:
  // every entry made since the reset in pairSlots, an open-addressed map of
  // kLzwPairSlots slots (prefix << 8 | symbol) << 12 | code, all ones for an
  // empty slot. undo lists the slots taken (kLzwEntries), so that a reset
  // costs what the entries made, not the size of the map.
  IntArray* pairSlots;
  ShortArray* undo;
  std::int32_t undoCount;
  // The entries that repeat one symbol, as runs of one colour make them, as
  // a ladder per symbol, to cross a run without a lookup per symbol:
  // runSymbols (kLzwEntries) gives s for a code whose string is s alone,
  // repeated, and -1 for any other; kLzwMaxRoots ladders of kLzwLadderStride
  // codes, [s * stride + k] the code of s repeated k times for k up to
  // heights[s]; grown lists the ladders above one rung.
  ShortArray* runSymbols;
  ShortArray* ladders;
  ShortArray* heights;
  ShortArray* grown;
  std::int32_t grownCount;
};

SubBlockWriter* createSubBlockWriter();
void startSubBlockWriter(SubBlockWriter& writer, ByteCursor& cursor);
void putDataByte(SubBlockWriter& writer, std::int32_t byte);
void emitSubBlock(SubBlockWriter& writer);
void finishSubBlocks(SubBlockWriter& writer);
void startBitWriter(BitWriter& bits, SubBlockWriter& writer);
void writeCode(BitWriter& bits, std::int16_t code, std::int32_t width);
void flushBits(BitWriter& bits);

LzwEncoder* createLzwEncoder();
void startLzwEncoder(LzwEncoder& encoder, SubBlockWriter& writer, std::int32_t clearCode,
                     std::int32_t initialWidth);
void resetLzwEncoder(LzwEncoder& encoder);
std::int32_t findRoot(const LzwTable& table, std::int16_t symbol);
std::int32_t findEntry(const LzwTable& table, std::int16_t prefix, std::int16_t symbol);
// Encodes symbols[first..end-1], each in 0..clearCode-1 (a symbol outside is
// written as root 0); the run is cut to the array, and a run with no symbol
// is written as the clear code and the end code alone. The codes are those
// of the scan with findRoot/findEntry, found through the pair lookup; with
// more than kLzwMaxRoots roots, or a width GIF never uses (one the codes so
// far do not fit, past 16 bits, none), the scan itself is used.
void encodeLzw(LzwEncoder& encoder, const IntArray& symbols, std::int32_t first, std::int32_t end);
// encodeLzw, and each symbol of the run replaced by colours[symbol] (the
// symbol as encoded, so root 0 for one outside) once it has been read: the
// same bytes, and the run put back in the same pass. colours holds an entry
// for every symbol below clearCode.
void encodeLzwRestoring(LzwEncoder& encoder, IntArray& symbols, std::int32_t first, std::int32_t end,
                        const std::int32_t* colours);

}  // namespace vok::gif
