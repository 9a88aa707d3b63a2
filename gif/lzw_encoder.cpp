#include <cstring>

#include "gif/lzw.h"

namespace vok::gif {

namespace {

constexpr std::int32_t kSubBlockBytes = 255;

// Image data symbols are the low 16 bits of each entry, sign-extended; one
// that names no root is written as root 0 rather than read as a code.
std::int32_t symbolOf(std::int32_t entry, std::int32_t clearCode) {
  std::int32_t s = static_cast<std::int16_t>(entry);
  return s >= 0 && s < clearCode ? s : 0;
}

std::int32_t symbolAt(const IntArray& symbols, std::int32_t i, std::int32_t clearCode) {
  return symbolOf(symbols[i], clearCode);
}

// The encoder's bits gathered in a register: the codes laid end to end, least
// significant bit first, the bytes going straight into the sub-block
// writer's buffer, whose count of pending bytes the sink keeps while open.
// Bytes leave four at a time; the stream and its cut into sub-blocks are
// those of passing each byte on alone.
struct CodeSink {
  SubBlockWriter* writer;
  std::uint8_t* buffer;
  std::int32_t pending;
  std::uint64_t bits;
  std::int32_t count;  // bits in hand, below 32 between codes

  void put(std::int32_t code, std::int32_t width) {
    if (static_cast<std::uint32_t>(width - 1) >= 16) {
      putOutside(code, width);
      return;
    }
    bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(code) & ((1u << width) - 1)) << count;
    count += width;
    if (count >= 32) putWord();
  }

  // The four lowest bytes in hand, in one store while the sub-block has room.
  void putWord() {
    if (pending <= kSubBlockBytes - 4) {
      std::uint8_t* to = buffer + pending;
      to[0] = static_cast<std::uint8_t>(bits);
      to[1] = static_cast<std::uint8_t>(bits >> 8);
      to[2] = static_cast<std::uint8_t>(bits >> 16);
      to[3] = static_cast<std::uint8_t>(bits >> 24);
      pending += 4;
    } else {
      for (std::int32_t k = 0; k < 32; k += 8) putByte(static_cast<std::uint8_t>(bits >> k));
    }
    bits >>= 32;
    count -= 32;
  }

  // putDataByte with the pending count in hand.
  void putByte(std::uint8_t byte) {
    if (pending == kSubBlockBytes) {
      writer->pending = static_cast<std::uint8_t>(pending);
      emitSubBlock(*writer);
      pending = 0;
    }
    buffer[pending++] = byte;
  }

  // Widths GIF never uses: none for n <= 0, and past 16 bits the code's sign.
  void putOutside(std::int32_t code, std::int32_t width) {
    if (width <= 0) return;
    put(code & 0xFFFF, 16);
    std::int32_t sign = static_cast<std::int16_t>(code) < 0 ? 0xFFFF : 0;
    for (width -= 16; width > 0; width -= 16) put(sign, width < 16 ? width : 16);
  }
};

// 2^width for the widths a code can grow from; none past 16 bits.
std::int32_t widthLimit(std::int32_t width) { return width >= 0 && width <= 16 ? 1 << width : -1; }

// Takes over the BitWriter's byte in hand; a full byte (bitsFree 0) still
// waits for the next bit, which comes to the same bytes.
CodeSink openSink(BitWriter& bits) {
  std::int32_t used = 8 - bits.bitsFree;
  if (used < 0) used = 0;
  SubBlockWriter* writer = bits.sink;
  return CodeSink{writer, writer->buffer->data, writer->pending, std::uint64_t{bits.current} & ((1u << used) - 1),
                  used};
}

// flushBits on the sink: the whole bytes in hand, then the partial byte
// padded with zeros.
void closeSink(CodeSink& sink, BitWriter& bits) {
  for (; sink.count >= 8; sink.count -= 8) {
    sink.putByte(static_cast<std::uint8_t>(sink.bits));
    sink.bits >>= 8;
  }
  if (sink.count > 0) sink.putByte(static_cast<std::uint8_t>(sink.bits));
  sink.writer->pending = static_cast<std::uint8_t>(sink.pending);
  bits.current = 0;
  bits.bitsFree = 8;
}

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
    sink.put(cur, e.width);
    std::int32_t added = table.count;
    table.entries[added] = LzwEntry{s, static_cast<std::int16_t>(cur)};
    table.count = static_cast<std::int16_t>(added + 1);
    if (added + 1 == kLzwEntries) {
      sink.put(e.clearCode, e.width);
      resetLzwEncoder(e);
    }
    if (added == widthLimit(e.width)) ++e.width;
    cur = findRoot(table, s);
  }
  sink.put(cur, e.width);
}

std::uint32_t pairSlot(std::uint32_t key) { return (key * 0x9E3779B1u) >> (32 - 14); }
static_assert(kLzwPairSlots == 1 << 14);
static_assert(kLzwPairSlots <= 32768, "slots are recorded in 16 bits");
constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;

// Where the pair key lives in the map, or the empty slot it would take.
std::uint32_t findSlot(const std::uint32_t* slots, std::uint32_t key) {
  std::uint32_t slot = pairSlot(key);
  std::uint32_t held = slots[slot];
  while (held != kEmptySlot && held >> 12 != key) {
    slot = (slot + 1) & (kLzwPairSlots - 1);
    held = slots[slot];
  }
  return slot;
}

// The lookup as created: every slot and repeat empty, every ladder one rung.
void emptyLookup(LzwEncoder& e) {
  std::memset(e.pairSlots->data, 0xFF, sizeof(std::int32_t) * kLzwPairSlots);
  std::memset(e.repeatCodes->data, 0, sizeof(std::int16_t) * kLzwEntries);
  for (std::int32_t s = 0; s < kLzwMaxRoots; ++s) {
    (*e.ladders)[s * kLzwLadderStride] = 1;
    (*e.ladders)[s * kLzwLadderStride + 1] = static_cast<std::int16_t>(s);
  }
  e.undoCount = 0;
}

// Takes out what the entries since the last reset put in. A ladder grows
// only from its root's own repeat entry, so the records of repeat entries
// with a root as prefix find every ladder that grew.
void undoLookup(LzwEncoder& e) {
  if (e.undoCount > kLzwEntries) {
    emptyLookup(e);
    return;
  }
  auto* slots = reinterpret_cast<std::uint32_t*>(e.pairSlots->data);
  std::int16_t* repeats = e.repeatCodes->data;
  std::int16_t* ladders = e.ladders->data;
  const std::int16_t* undo = e.undo->data;
  for (std::int32_t k = 0; k < e.undoCount; ++k) {
    std::int32_t record = undo[k];
    if (record >= 0) {
      slots[record] = kEmptySlot;
      continue;
    }
    std::int32_t prefix = -1 - record;
    repeats[prefix] = 0;
    if (prefix < kLzwMaxRoots) ladders[prefix * kLzwLadderStride] = 1;
  }
  e.undoCount = 0;
}

// Crosses a run of s from its root, whose second s (at data[i]) has been
// taken already: the longest string of s alone that both the table and the
// run hold. Gives the index of the first symbol not taken and leaves its
// code in cur; each symbol taken becomes `colour` when restoring.
template <bool kRestore>
std::int32_t climbLadder(const std::int16_t* ladder, const std::int32_t* data, std::int32_t* restoreTo,
                         std::int32_t colour, std::int32_t i, std::int32_t end, std::int32_t s,
                         std::int32_t clearCode, std::int32_t& cur) {
  std::int32_t height = ladder[0];
  std::int32_t rung = 2;  // the string in hand, s twice
  ++i;
  while (rung < height && i < end && symbolOf(data[i], clearCode) == s) {
    if (kRestore) restoreTo[i] = colour;
    ++rung;
    ++i;
  }
  cur = ladder[rung];
  return i;
}

// A record of what an entry put into the lookup; past kLzwEntries records
// the count only marks the overflow.
inline void record(std::int16_t* undo, std::int32_t& undoCount, std::int32_t value) {
  if (undoCount < kLzwEntries) undo[undoCount] = static_cast<std::int16_t>(value);
  if (undoCount <= kLzwEntries) ++undoCount;
}

// The same walk with the pair lookup. The string in hand always ends with
// the symbol read last, so a symbol equal to it asks for a repeat entry and
// any other for a map entry. Every entry made since the last reset is in one
// of the two under its exact pair, and pairs are unique in the table, so the
// code found is the one the scan finds; the ladders only shorten the way
// along repeat entries. Restoring, every symbol read is replaced by its
// colour as soon as it is taken (each is read once but the one a ladder
// stops at, which is taken afterwards).
template <bool kRestore>
void encodeByPairs(LzwEncoder& e, const std::int32_t* data, std::int32_t* restoreTo, const std::int32_t* colours,
                   std::int32_t first, std::int32_t end, CodeSink& sinkInHand) {
  CodeSink sink = sinkInHand;  // a copy whose address never escapes, kept in registers
  LzwTable& table = *e.table;
  auto* slots = reinterpret_cast<std::uint32_t*>(e.pairSlots->data);
  std::int16_t* repeats = e.repeatCodes->data;
  std::int16_t* ladders = e.ladders->data;
  std::int16_t* undo = e.undo->data;
  std::int32_t undoCount = e.undoCount;
  const std::int32_t clearCode = e.clearCode;
  std::int32_t count = table.count;
  std::int32_t width = e.width;
  std::int32_t cur = symbolOf(data[first], clearCode);
  if (kRestore) restoreTo[first] = colours[cur];
  std::int32_t last = cur;
  std::int32_t i = first + 1;
  while (i < end) {
    std::int32_t s = symbolOf(data[i], clearCode);
    if (kRestore) restoreTo[i] = colours[s];
    if (s == last) {
      std::int16_t* ladder = ladders + s * kLzwLadderStride;
      if (cur == s && ladder[0] > 1) {
        i = climbLadder<kRestore>(ladder, data, restoreTo, kRestore ? colours[s] : 0, i, end, s, clearCode, cur);
        continue;
      }
      std::int32_t c = repeats[cur];
      if (c != 0) {
        cur = c;
        ++i;
        continue;
      }
      repeats[cur] = static_cast<std::int16_t>(count);
      record(undo, undoCount, -1 - cur);
      std::int32_t height = ladder[0];
      if (height < kLzwLadderStride - 1 && ladder[height] == cur) {
        ladder[height + 1] = static_cast<std::int16_t>(count);
        ladder[0] = static_cast<std::int16_t>(height + 1);
      }
    } else {
      last = s;
      auto key = static_cast<std::uint32_t>(cur << 8 | s);
      std::uint32_t slot = findSlot(slots, key);
      if (slots[slot] != kEmptySlot) {
        cur = static_cast<std::int32_t>(slots[slot] & 0xFFF);
        ++i;
        continue;
      }
      slots[slot] = key << 12 | static_cast<std::uint32_t>(count);
      record(undo, undoCount, static_cast<std::int32_t>(slot));
    }
    sink.put(cur, width);
    table.entries[count] = LzwEntry{static_cast<std::int16_t>(s), static_cast<std::int16_t>(cur)};
    std::int32_t added = count++;
    if (count == kLzwEntries) {
      sink.put(clearCode, width);
      table.count = static_cast<std::int16_t>(count);
      e.undoCount = undoCount;
      resetLzwEncoder(e);
      undoCount = e.undoCount;
      count = table.count;
      width = e.width;
    }
    if (added == widthLimit(width)) ++width;
    cur = s;
    ++i;
  }
  table.count = static_cast<std::int16_t>(count);
  e.width = width;
  e.undoCount = undoCount;
  sink.put(cur, width);
  sinkInHand = sink;
}

// encodeLzw's frame: the clear code, the run, the end code. colours, when
// given, restores the run as it is read.
void encodeRun(LzwEncoder& encoder, const IntArray& symbols, std::int32_t first, std::int32_t end,
               std::int32_t* restoreTo, const std::int32_t* colours) {
  // Only symbols inside the array are read; a run with none is the clear
  // code and the end code alone.
  if (first < 0) first = 0;
  if (end > symbols.count) end = symbols.count;
  if (!encoder.bits.sink) return;  // never started: nowhere to write
  CodeSink sink = openSink(encoder.bits);
  sink.put(encoder.clearCode, encoder.width);
  // A table left full has no room for the next entry; the clear code just
  // written lets it start over.
  if (encoder.table->count >= kLzwEntries) resetLzwEncoder(encoder);
  if (first < end) {
    if (encoder.clearCode > kLzwMaxRoots) {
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
  sink.put(encoder.clearCode + 1, encoder.width);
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
  encoder->repeatCodes = runtime::newArray<std::int16_t>(kLzwEntries);
  encoder->ladders = runtime::newArray<std::int16_t>(kLzwMaxRoots * kLzwLadderStride);
  encoder->undo = runtime::newArray<std::int16_t>(kLzwEntries);
  if (!encoder->table || !encoder->pairSlots || !encoder->repeatCodes || !encoder->ladders || !encoder->undo) {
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
