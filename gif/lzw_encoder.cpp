#include <bit>
#include <cstring>

#include "gif/lzw.h"

namespace vok::gif {

namespace {

constexpr std::int32_t kSubBlockBytes = 255;

// Image data symbols are the low 16 bits of each entry, sign-extended; one
// that names no root is written as root 0 rather than read as a code.
std::int32_t symbolOf(std::int32_t entry, std::int32_t clearCode) {
  std::int32_t s = static_cast<std::int16_t>(entry);
  return static_cast<std::uint32_t>(s) < static_cast<std::uint32_t>(clearCode) ? s : 0;
}

std::int32_t symbolAt(const IntArray& symbols, std::int32_t i, std::int32_t clearCode) {
  return symbolOf(symbols[i], clearCode);
}

inline void storeLittle64(std::uint8_t* to, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(to, &v, 8);
  } else {
    for (std::int32_t k = 0; k < 8; ++k) to[k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
}

// The codes laid end to end, least significant bit first: the bits in a
// register, the whole bytes staged after the sub-block writer's pending ones
// in a copy with room for eight-byte stores. A full sub-block goes out once
// a byte beyond it is there, as putDataByte sends it, so the stream and its
// cut into sub-blocks are those of passing each byte on alone.
struct CodeSink {
  SubBlockWriter* writer;
  std::int32_t pos;    // bytes staged
  std::uint64_t bits;  // bits not yet staged
  std::int32_t count;  // how many, below 8 between codes
  std::uint8_t bytes[kSubBlockBytes + 16];
};

// The full sub-block out, and the bytes staged after it moved up; gives
// their count.
std::int32_t emitStaged(std::uint8_t* bytes, std::int32_t pos, SubBlockWriter& writer) {
  std::memcpy(writer.buffer->data, bytes, kSubBlockBytes);
  writer.pending = static_cast<std::uint8_t>(kSubBlockBytes);
  emitSubBlock(writer);
  std::memmove(bytes, bytes + kSubBlockBytes, static_cast<std::size_t>(pos - kSubBlockBytes));
  return pos - kSubBlockBytes;
}

// Stages the whole bytes in hand; the loops keep pos, bits and count in
// locals and pass them here.
inline void settle(std::uint8_t* bytes, std::int32_t& pos, std::uint64_t& bits, std::int32_t& count,
                   SubBlockWriter& writer) {
  storeLittle64(bytes + pos, bits);
  pos += count >> 3;
  bits >>= count & ~7;
  count &= 7;
  if (pos > kSubBlockBytes) pos = emitStaged(bytes, pos, writer);
}

// Any code at any width: none for n <= 0, and past 16 bits the code's sign,
// as writeCode has them.
void putCode(CodeSink& sink, std::int32_t code, std::int32_t width) {
  if (width <= 0) return;
  std::int32_t sign = static_cast<std::int16_t>(code) < 0 ? 0xFFFF : 0;
  for (std::int32_t part = code & 0xFFFF; width > 0; part = sign) {
    std::int32_t take = width < 16 ? width : 16;
    sink.bits |= static_cast<std::uint64_t>(part & ((1 << take) - 1)) << sink.count;
    sink.count += take;
    settle(sink.bytes, sink.pos, sink.bits, sink.count, *sink.writer);
    width -= take;
  }
}

// Takes over the BitWriter's byte in hand and the writer's pending bytes; a
// full byte (bitsFree 0) is staged at once, which comes to the same bytes.
void openSink(CodeSink& sink, BitWriter& bits) {
  SubBlockWriter* writer = bits.sink;
  std::int32_t used = 8 - bits.bitsFree;
  if (used < 0) used = 0;
  sink.writer = writer;
  sink.pos = writer->pending;
  std::memcpy(sink.bytes, writer->buffer->data, static_cast<std::size_t>(sink.pos));
  sink.bits = std::uint64_t{bits.current} & ((1u << used) - 1);
  sink.count = used;
  settle(sink.bytes, sink.pos, sink.bits, sink.count, *writer);
}

// flushBits on the sink: the partial byte padded with zeros; the staged
// bytes become the writer's pending ones.
void closeSink(CodeSink& sink, BitWriter& bits) {
  if (sink.count > 0) {
    sink.count = 8;
    settle(sink.bytes, sink.pos, sink.bits, sink.count, *sink.writer);
  }
  std::memcpy(sink.writer->buffer->data, sink.bytes, static_cast<std::size_t>(sink.pos));
  sink.writer->pending = static_cast<std::uint8_t>(sink.pos);
  bits.current = 0;
  bits.bitsFree = 8;
}

// 2^width for the widths a code can grow from; none past 16 bits.
std::int32_t widthLimit(std::int32_t width) { return width >= 0 && width <= 16 ? 1 << width : -1; }

void encodeByScan(LzwEncoder& e, const IntArray& symbols, std::int32_t first, std::int32_t end,
                  CodeSink& sink) {
  LzwTable& table = *e.table;
  std::int32_t cur = findRoot(table, static_cast<std::int16_t>(symbolAt(symbols, first, e.clearCode)));
  for (std::int32_t i = first + 1; i < end; ++i) {
    auto s = static_cast<std::int16_t>(symbolAt(symbols, i, e.clearCode));
    std::int32_t c = findEntry(table, static_cast<std::int16_t>(cur), s);
    if (c >= 0) {
      cur = c;
      continue;
    }
    putCode(sink, cur, e.width);
    std::int32_t added = table.count;
    table.entries[added] = LzwEntry{s, static_cast<std::int16_t>(cur)};
    table.count = static_cast<std::int16_t>(added + 1);
    if (added + 1 == kLzwEntries) {
      putCode(sink, e.clearCode, e.width);
      resetLzwEncoder(e);
    }
    if (added == widthLimit(e.width)) ++e.width;
    cur = findRoot(table, s);
  }
  putCode(sink, cur, e.width);
}

// A pair's home slot: the prefix's bits shifted up, crossed with a hash of
// the symbol. The symbol comes from the pixels, off the chain from one
// lookup to the next, and so does its multiply: on that chain the step is a
// shift and an exclusive or. For one symbol the prefixes land in slots of
// their own. Codes are below 2^12, so the slot is in the map unmasked.
inline std::uint32_t pairSlot(std::uint32_t cur, std::uint32_t symbol) {
  return (cur << (kLzwPairBits - 12)) ^ ((symbol * 0x9E3779B1u) >> (32 - kLzwPairBits));
}
constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;
static_assert(kLzwPairSlots <= 32768, "slots are recorded in 16 bits");
// Past this many entries a reset empties the whole map rather than slot by slot.
constexpr std::int32_t kScatteredUndo = kLzwPairSlots / 8;

// The lookup as created: every slot empty, every ladder one rung.
void emptyLookup(LzwEncoder& e) {
  std::memset(e.pairSlots->data, 0xFF, sizeof(std::int32_t) * kLzwPairSlots);
  for (std::int32_t s = 0; s < kLzwMaxRoots; ++s) {
    (*e.ladders)[s * kLzwLadderStride + 1] = static_cast<std::int16_t>(s);
    (*e.heights)[s] = 1;
  }
  e.undoCount = 0;
  e.grownCount = 0;
}

// Takes out what the entries since the last reset put in.
void undoLookup(LzwEncoder& e) {
  if (e.undoCount > kScatteredUndo) {
    std::memset(e.pairSlots->data, 0xFF, sizeof(std::int32_t) * kLzwPairSlots);
  } else {
    auto* slots = reinterpret_cast<std::uint32_t*>(e.pairSlots->data);
    for (std::int32_t k = 0; k < e.undoCount; ++k) slots[(*e.undo)[k]] = kEmptySlot;
  }
  for (std::int32_t k = 0; k < e.grownCount; ++k) (*e.heights)[(*e.grown)[k]] = 1;
  e.undoCount = 0;
  e.grownCount = 0;
}

// Crosses a run of s from its root, whose second s (at data[i]) has been
// taken already: the longest string of s alone that both the table and the
// run hold, as the ladder's rungs give it. Gives the index of the first
// symbol not taken and leaves its code in cur; each symbol taken becomes
// `colour` when restoring.
template <bool kRestore>
std::int32_t climbLadder(const std::int16_t* ladder, std::int32_t height, const std::int32_t* data,
                         std::int32_t* restoreTo, std::int32_t colour, std::int32_t i, std::int32_t end,
                         std::int32_t s, std::int32_t clearCode, std::int32_t& cur) {
  std::int32_t rung = 2;  // the string in hand, s twice
  ++i;
  // Four at a time while both the ladder and the run reach that far; an
  // entry equal to s as a whole is the symbol s.
  while (rung + 4 <= height && i + 4 <= end &&
         ((data[i] ^ s) | (data[i + 1] ^ s) | (data[i + 2] ^ s) | (data[i + 3] ^ s)) == 0) {
    if (kRestore) {
      restoreTo[i] = colour;
      restoreTo[i + 1] = colour;
      restoreTo[i + 2] = colour;
      restoreTo[i + 3] = colour;
    }
    rung += 4;
    i += 4;
  }
  while (rung < height && i < end && symbolOf(data[i], clearCode) == s) {
    if (kRestore) restoreTo[i] = colour;
    ++rung;
    ++i;
  }
  cur = ladder[rung];
  return i;
}

// The walk of the scan with the pair map, which holds every entry made since
// the last reset under its exact pair; pairs are unique in the table, so
// the code found is the one the scan finds. A string starting on a run of
// four or more crosses it on the ladder of its symbol instead of a lookup
// per symbol. Restoring, every symbol read is replaced by its colour as soon
// as it is taken.
template <bool kRestore>
void encodeByPairs(LzwEncoder& e, const std::int32_t* data, std::int32_t* restoreTo, const std::int32_t* colours,
                   std::int32_t first, std::int32_t end, CodeSink& sink) {
  // The sink's state in locals whose address never escapes, kept in registers.
  std::uint8_t* bytes = sink.bytes;
  SubBlockWriter& writer = *sink.writer;
  std::int32_t pos = sink.pos;
  std::uint64_t bits = sink.bits;
  std::int32_t nbits = sink.count;
  auto* slots = reinterpret_cast<std::uint32_t*>(e.pairSlots->data);
  std::int16_t* ladders = e.ladders->data;
  std::int16_t* heights = e.heights->data;
  std::int16_t* runSymbols = e.runSymbols->data;
  LzwEntry* entries = e.table->entries;
  std::int16_t* undo = e.undo->data;
  std::int32_t undoCount = e.undoCount;
  const std::int32_t clearCode = e.clearCode;
  std::int32_t count = e.table->count;
  std::int32_t width = e.width;
  // The count past which the width grows, or, at 12 bits, the table is full.
  auto limitOf = [](std::int32_t w) { return w < kLzwMaxWidth ? 1 << w : kLzwEntries - 1; };
  std::int32_t limit = limitOf(width);
  std::int32_t cur = symbolOf(data[first], clearCode);
  if (kRestore) restoreTo[first] = colours[cur];
  std::int32_t i = first + 1;
  for (;;) {
    // cur is a root here, the start of a string. Entries equal to it as a
    // whole are the symbol cur; one outside the roots that counts as root 0
    // only misses the shortcut.
    if (i + 2 < end && ((data[i] ^ cur) | (data[i + 1] ^ cur) | (data[i + 2] ^ cur)) == 0 && heights[cur] > 1) {
      if (kRestore) restoreTo[i] = colours[cur];
      i = climbLadder<kRestore>(ladders + cur * kLzwLadderStride, heights[cur], data, restoreTo,
                                kRestore ? colours[cur] : 0, i, end, cur, clearCode, cur);
    }
    std::int32_t s = 0;
    std::uint32_t key = 0;
    std::uint32_t slot = 0;
    for (; i < end; ++i) {
      s = symbolOf(data[i], clearCode);
      if (kRestore) restoreTo[i] = colours[s];
      // A slot holds its pair over its code; crossed with the pair sought
      // it is the code alone, below 2^12, exactly when the pair is there.
      // An empty slot, all ones, never is: that would take the prefix
      // 4095, and the entry 4095 is never looked up (the table resets as
      // soon as it is made).
      key = static_cast<std::uint32_t>(cur) << 20 | static_cast<std::uint32_t>(s) << 12;
      slot = pairSlot(static_cast<std::uint32_t>(cur), static_cast<std::uint32_t>(s));
      std::uint32_t found = slots[slot] ^ key;
      if (__builtin_expect(found >= kLzwEntries, 0)) {
        do {
          if ((found ^ key) == kEmptySlot) goto absent;
          slot = (slot + 1) & (kLzwPairSlots - 1);
          found = slots[slot] ^ key;
        } while (found >= kLzwEntries);
      }
      cur = static_cast<std::int32_t>(found);
    }
    break;
  absent:
    // Not in the table: cur goes out at the width in force (every code
    // made so far is below 2^width), and {s, cur} comes in.
    bits |= static_cast<std::uint64_t>(cur) << nbits;
    nbits += width;
    settle(bytes, pos, bits, nbits, writer);
    slots[slot] = key | static_cast<std::uint32_t>(count);
    undo[undoCount++] = static_cast<std::int16_t>(slot);
    entries[count] = LzwEntry{static_cast<std::int16_t>(s), static_cast<std::int16_t>(cur)};
    // The new string is s once more than cur's exactly when cur's string is
    // s alone, repeated; cur is then the top of s's ladder.
    bool run = runSymbols[cur] == s;
    runSymbols[count] = static_cast<std::int16_t>(run ? s : -1);
    if (run) {
      std::int32_t height = heights[s];
      if (height < kLzwLadderStride - 1) {
        if (height == 1) (*e.grown)[e.grownCount++] = static_cast<std::int16_t>(s);
        ladders[s * kLzwLadderStride + height + 1] = static_cast<std::int16_t>(count);
        heights[s] = static_cast<std::int16_t>(height + 1);
      }
    }
    ++count;
    if (count > limit) {
      if (count == kLzwEntries) {
        bits |= static_cast<std::uint64_t>(clearCode) << nbits;
        nbits += width;
        settle(bytes, pos, bits, nbits, writer);
        e.table->count = static_cast<std::int16_t>(count);
        e.undoCount = undoCount;
        resetLzwEncoder(e);
        undoCount = e.undoCount;
        count = e.table->count;
        width = e.width;
      } else {
        ++width;
      }
      limit = limitOf(width);
    }
    cur = s;
    ++i;
  }
  e.table->count = static_cast<std::int16_t>(count);
  e.width = width;
  e.undoCount = undoCount;
  sink.pos = pos;
  sink.bits = bits;
  sink.count = nbits;
  putCode(sink, cur, width);
}

// The pair lookup writes codes without masking them: every code so far
// must fit the width, which then only grows to 12 bits; the widths of GIF
// (clear code 2^n, initial width n + 1) always do.
bool pairsServe(const LzwEncoder& e) {
  return e.clearCode <= kLzwMaxRoots && e.width >= 1 && e.width <= 16 && e.table->count <= 1 << e.width;
}

// encodeLzw's frame: the clear code, the run, the end code. colours, when
// given, restores the run as it is read. On a cache line of its own, as
// decodeAll is, so that code elsewhere does not move its loops.
__attribute__((aligned(64))) void encodeRun(LzwEncoder& encoder, const IntArray& symbols, std::int32_t first, std::int32_t end,
               std::int32_t* restoreTo, const std::int32_t* colours) {
  // Only symbols inside the array are read; a run with none is the clear
  // code and the end code alone.
  if (first < 0) first = 0;
  if (end > symbols.count) end = symbols.count;
  if (!encoder.bits.sink) return;  // never started: nowhere to write
  CodeSink sink;
  openSink(sink, encoder.bits);
  putCode(sink, encoder.clearCode, encoder.width);
  // A table left full has no room for the next entry; the clear code just
  // written lets it start over.
  if (encoder.table->count >= kLzwEntries) resetLzwEncoder(encoder);
  // One record per entry made since the reset, so never more than the
  // table's count; more means the table was changed from outside, and the
  // records could overflow before the table fills.
  if (encoder.undoCount > encoder.table->count) emptyLookup(encoder);
  if (first < end) {
    if (!pairsServe(encoder)) {
      encodeByScan(encoder, symbols, first, end, sink);
      if (colours) {
        for (std::int32_t i = first; i < end; ++i) restoreTo[i] = colours[symbolAt(symbols, i, encoder.clearCode)];
      }
    } else if (colours) {
      encodeByPairs<true>(encoder, symbols.data, restoreTo, colours, first, end, sink);
    } else {
      encodeByPairs<false>(encoder, symbols.data, nullptr, nullptr, first, end, sink);
    }
    if (encoder.table->count == widthLimit(encoder.width)) ++encoder.width;
  }
  putCode(sink, encoder.clearCode + 1, encoder.width);
  closeSink(sink, encoder.bits);
}

}  // namespace

SubBlockWriter* createSubBlockWriter() {
  auto* writer = runtime::newRecord<SubBlockWriter>();
  if (!writer) return nullptr;
  writer->buffer = runtime::newArray<std::uint8_t>(kSubBlockBytes);
  return writer->buffer ? writer : nullptr;
}

void startSubBlockWriter(SubBlockWriter& writer, ByteCursor& cursor) {
  writer.cursor = &cursor;
  writer.pending = 0;
}

void putDataByte(SubBlockWriter& writer, std::int32_t byte) {
  if (writer.pending == kSubBlockBytes) emitSubBlock(writer);
  (*writer.buffer)[writer.pending] = static_cast<std::uint8_t>(byte);
  ++writer.pending;
}

void emitSubBlock(SubBlockWriter& writer) {
  std::int32_t size = writer.pending;
  writer.pending = 0;
  if (!writer.cursor) return;  // never started: nowhere to write
  ByteCursor& cursor = *writer.cursor;
  // The whole block in one copy when it fits; otherwise byte by byte, so that
  // what fits is written before the cursor fails, as single writes would.
  if (cursor.bytes && cursor.position >= 0 && cursor.bytes->count - cursor.position > size) {
    std::int32_t at = runtime::claimBytes(cursor, size + 1);
    cursor.bytes->data[at] = static_cast<std::uint8_t>(size);
    std::memcpy(cursor.bytes->data + at + 1, writer.buffer->data, static_cast<std::size_t>(size));
    return;
  }
  runtime::write8(cursor, size);
  for (std::int32_t i = 0; i < size; ++i) runtime::write8(cursor, (*writer.buffer)[i]);
}

void finishSubBlocks(SubBlockWriter& writer) {
  if (writer.pending != 0) emitSubBlock(writer);
  if (writer.cursor) runtime::write8(*writer.cursor, 0);
}

void startBitWriter(BitWriter& bits, SubBlockWriter& writer) {
  bits.sink = &writer;
  bits.current = 0;
  bits.bitsFree = 8;
}

void writeCode(BitWriter& bits, std::int16_t code, std::int32_t width) {
  std::int32_t value = code;
  while (width > 0) {
    if (bits.bitsFree == 0) {
      putDataByte(*bits.sink, bits.current);
      bits.current = 0;
      bits.bitsFree = 8;
    }
    std::int32_t take = width < bits.bitsFree ? width : bits.bitsFree;
    bits.current = static_cast<std::uint8_t>(bits.current | (value & ((1 << take) - 1)) << (8 - bits.bitsFree));
    value >>= take;
    bits.bitsFree -= take;
    width -= take;
  }
}

void flushBits(BitWriter& bits) {
  if (bits.bitsFree <= 7) putDataByte(*bits.sink, bits.current);
  bits.current = 0;
  bits.bitsFree = 8;
}

LzwEncoder* createLzwEncoder() {
  auto* encoder = runtime::newRecord<LzwEncoder>();
  if (!encoder) return nullptr;
  encoder->table = createLzwTable();
  encoder->pairSlots = runtime::newArray<std::int32_t>(kLzwPairSlots);
  encoder->undo = runtime::newArray<std::int16_t>(kLzwEntries);
  encoder->runSymbols = runtime::newArray<std::int16_t>(kLzwEntries);
  encoder->ladders = runtime::newArray<std::int16_t>(kLzwMaxRoots * kLzwLadderStride);
  encoder->heights = runtime::newArray<std::int16_t>(kLzwMaxRoots);
  encoder->grown = runtime::newArray<std::int16_t>(kLzwMaxRoots);
  if (!encoder->table || !encoder->pairSlots || !encoder->undo || !encoder->runSymbols || !encoder->ladders ||
      !encoder->heights || !encoder->grown) {
    return nullptr;
  }
  // The lookup starts empty, so that even an encoder used before its first
  // reset finds a free slot at the end of every probe.
  emptyLookup(*encoder);
  return encoder;
}

void startLzwEncoder(LzwEncoder& encoder, SubBlockWriter& writer, std::int32_t clearCode,
                     std::int32_t initialWidth) {
  startBitWriter(encoder.bits, writer);
  encoder.clearCode = clearCode;
  encoder.initialWidth = initialWidth;
  resetLzwEncoder(encoder);
}

void resetLzwEncoder(LzwEncoder& encoder) {
  LzwTable& table = *encoder.table;
  encoder.width = encoder.initialWidth;
  // Room for the roots, both markers and one entry, whatever the clear code.
  std::int32_t roots = encoder.clearCode;
  if (roots < 0) roots = 0;
  if (roots > kLzwEntries - 3) roots = kLzwEntries - 3;
  for (std::int32_t i = 0; i < roots; ++i) table.entries[i] = LzwEntry{static_cast<std::int16_t>(i), -1};
  table.entries[roots] = LzwEntry{-1, -1};
  table.entries[roots + 1] = LzwEntry{-2, -1};
  table.count = static_cast<std::int16_t>(roots + 2);
  // A root is its symbol once: the foot of its ladder.
  for (std::int32_t i = 0; i < roots; ++i) (*encoder.runSymbols)[i] = static_cast<std::int16_t>(i);
  (*encoder.runSymbols)[roots] = -1;
  (*encoder.runSymbols)[roots + 1] = -1;
  undoLookup(encoder);
}

std::int32_t findRoot(const LzwTable& table, std::int16_t symbol) { return findEntry(table, -1, symbol); }

std::int32_t findEntry(const LzwTable& table, std::int16_t prefix, std::int16_t symbol) {
  for (std::int32_t i = 0; i < table.count; ++i) {
    if (table.entries[i].value == symbol && table.entries[i].prefix == prefix) return i;
  }
  return -1;
}

void encodeLzw(LzwEncoder& encoder, const IntArray& symbols, std::int32_t first, std::int32_t end) {
  encodeRun(encoder, symbols, first, end, nullptr, nullptr);
}

void encodeLzwRestoring(LzwEncoder& encoder, IntArray& symbols, std::int32_t first, std::int32_t end,
                        const std::int32_t* colours) {
  encodeRun(encoder, symbols, first, end, symbols.data, colours);
}

}  // namespace vok::gif
