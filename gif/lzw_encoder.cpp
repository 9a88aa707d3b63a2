#include <cstring>

#include "gif/lzw.h"

namespace vok::gif {

namespace {

constexpr std::int32_t kSubBlockBytes = 255;

// Image data symbols are the low 16 bits of each entry, sign-extended; one
// that names no root is written as root 0 rather than read as a code.
std::int32_t symbolAt(const IntArray& symbols, std::int32_t i, std::int32_t clearCode) {
  std::int32_t s = static_cast<std::int16_t>(symbols[i]);
  return s >= 0 && s < clearCode ? s : 0;
}

// The encoder's bits gathered in a register: the codes laid end to end, least
// significant bit first, handed to the sub-block writer a byte at a time.
struct CodeSink {
  SubBlockWriter* writer;
  std::uint64_t bits;
  std::int32_t count;

  void put(std::int32_t code, std::int32_t width) {
    if (static_cast<std::uint32_t>(width - 1) >= 16) {
      putOutside(code, width);
      return;
    }
    bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(code) & ((1u << width) - 1)) << count;
    count += width;
    while (count >= 8) {
      putDataByte(*writer, static_cast<std::uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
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
  return CodeSink{bits.sink, std::uint64_t{bits.current} & ((1u << used) - 1), used};
}

// flushBits on the sink: the partial byte goes out padded with zeros.
void closeSink(CodeSink& sink, BitWriter& bits) {
  if (sink.count > 0) putDataByte(*sink.writer, static_cast<std::uint8_t>(sink.bits));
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

// The same walk with the pair lookup: a slot's code is taken only when the
// live table holds that very pair there, and pairs are unique in the table,
// so the code found is the one the scan finds.
void encodeByPairs(LzwEncoder& e, const IntArray& symbols, std::int32_t first, std::int32_t end,
                   CodeSink& sink) {
  LzwTable& table = *e.table;
  LzwEntry* entries = table.entries;
  std::int16_t* pairs = e.pairCodes->data;
  const std::int32_t clearCode = e.clearCode;
  std::int32_t count = table.count;
  std::int32_t width = e.width;
  std::int32_t cur = symbolAt(symbols, first, clearCode);
  for (std::int32_t i = first + 1; i < end; ++i) {
    std::int32_t s = symbolAt(symbols, i, clearCode);
    std::int32_t slot = cur << 8 | s;
    std::int32_t c = pairs[slot];
    if (c < count && entries[c].prefix == cur && entries[c].value == s) {
      cur = c;
      continue;
    }
    sink.put(cur, width);
    entries[count] = LzwEntry{static_cast<std::int16_t>(s), static_cast<std::int16_t>(cur)};
    pairs[slot] = static_cast<std::int16_t>(count);
    std::int32_t added = count++;
    if (count == kLzwEntries) {
      sink.put(clearCode, width);
      table.count = static_cast<std::int16_t>(count);
      resetLzwEncoder(e);
      count = table.count;
      width = e.width;
    }
    if (added == widthLimit(width)) ++width;
    cur = s;
  }
  table.count = static_cast<std::int16_t>(count);
  e.width = width;
  sink.put(cur, width);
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
  ByteCursor& cursor = *writer.cursor;
  std::int32_t size = writer.pending;
  writer.pending = 0;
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
  runtime::write8(*writer.cursor, 0);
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
  // The table as createLzwTable makes it: zero-filled entries, count 0.
  encoder->table = runtime::newRecord<LzwTable>();
  encoder->pairCodes = runtime::newArray<std::int16_t>(kLzwEntries * kLzwMaxRoots);
  return encoder->table && encoder->pairCodes ? encoder : nullptr;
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
}

std::int32_t findRoot(const LzwTable& table, std::int16_t symbol) { return findEntry(table, -1, symbol); }

std::int32_t findEntry(const LzwTable& table, std::int16_t prefix, std::int16_t symbol) {
  for (std::int32_t i = 0; i < table.count; ++i) {
    if (table.entries[i].value == symbol && table.entries[i].prefix == prefix) return i;
  }
  return -1;
}

void encodeLzw(LzwEncoder& encoder, const IntArray& symbols, std::int32_t first, std::int32_t end) {
  CodeSink sink = openSink(encoder.bits);
  sink.put(encoder.clearCode, encoder.width);
  // A table left full has no room for the next entry; the clear code just
  // written lets it start over.
  if (encoder.table->count >= kLzwEntries) resetLzwEncoder(encoder);
  if (encoder.clearCode <= kLzwMaxRoots) {
    encodeByPairs(encoder, symbols, first, end, sink);
  } else {
    encodeByScan(encoder, symbols, first, end, sink);
  }
  if (encoder.table->count == widthLimit(encoder.width)) ++encoder.width;
  sink.put(encoder.clearCode + 1, encoder.width);
  closeSink(sink, encoder.bits);
}

}  // namespace vok::gif
