#include <cstring>

#include "gif/lzw.h"
#include "runtime/array.h"

namespace vok::gif {

using runtime::claimBytes;
using runtime::read8;

namespace {

constexpr std::int32_t kMaxClearCode = 2048;  // 2^11: minimum code size 11
constexpr std::int32_t kEndOfImage = -2;      // step result: stop, return the total so far
constexpr std::int32_t kOutputFull = -1;

bool validSetup(const LzwDecoder& d) {
  return d.clearCode >= 1 && d.clearCode <= kMaxClearCode && d.initialWidth >= 1 &&
         d.initialWidth <= kLzwMaxWidth && (1 << d.initialWidth) > d.clearCode;
}

// Copies n symbols between ranges that do not overlap, in 16-byte and 8-byte
// moves; the last move is aligned to the end and may repeat symbols already
// copied, so nothing outside to[0..n-1] is written.
inline void copySymbols(std::int32_t* to, const std::int32_t* from, std::int32_t n) {
  if (n >= 4) {
    for (std::int32_t i = 0; i + 4 <= n; i += 4) std::memcpy(to + i, from + i, 16);
    std::memcpy(to + n - 4, from + n - 4, 16);
  } else if (n >= 2) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 2, from + n - 2, 8);
  } else if (n == 1) {
    *to = *from;
  }
}

// What a symbol is written as: itself, or its colour when the output is
// mapped (colours non-null, an entry for every root); a value that names no
// root, possible only in a table changed from outside, as root 0.
inline std::int32_t mapped(const LzwDecoder& d, const std::int32_t* colours, std::int32_t symbol) {
  if (!colours) return symbol;
  return colours[static_cast<std::uint32_t>(symbol) < static_cast<std::uint32_t>(d.clearCode) ? symbol : 0];
}

// The first symbol of code's string: kept for the roots and the entries
// added in this call, walked for the others.
std::int32_t firstSymbol(const LzwDecoder& d, std::int32_t code) {
  if (code < d.clearCode || d.strings[code].start >= 0) return d.strings[code].first;
  return firstValue(*d.table, static_cast<std::int16_t>(code));
}

// Adds table entry n: the string of `prefix` (written at prefixAt in this
// call's output, or -1 when it lies elsewhere) followed by `last`.
inline void addEntry(LzwDecoder& d, std::int32_t n, std::int32_t last, std::int32_t prefix,
                     std::int32_t prefixAt) {
  d.table->entries[n] = LzwEntry{static_cast<std::int16_t>(last), static_cast<std::int16_t>(prefix)};
  d.strings[n] = LzwString{prefixAt, static_cast<std::int16_t>(d.strings[prefix].length + 1),
                           static_cast<std::int16_t>(firstSymbol(d, prefix))};
}

// Where the string of `previous` was written in this call's output.
struct Previous {
  std::int32_t at;
};

// The walk of emitString, for entries from earlier calls, each symbol mapped.
std::int32_t emitWalked(const LzwDecoder& d, std::int32_t code, IntArray& out, std::int32_t at,
                        const std::int32_t* colours) {
  std::int32_t length = emitString(*d.table, static_cast<std::int16_t>(code), out, at);
  if (colours && length > 0) {
    for (std::int32_t i = at; i < at + length; ++i) out[i] = mapped(d, colours, out[i]);
  }
  return length;
}

// Writes the string of code at out[at..]; its length, or -1 when it does not fit.
std::int32_t emitCode(const LzwDecoder& d, std::int32_t code, IntArray& out, std::int32_t at,
                      const std::int32_t* colours) {
  std::int32_t length = d.strings[code].length;
  if (length > out.count - at) return kOutputFull;
  std::int32_t* to = out.data + at;
  if (code < d.clearCode) {
    *to = mapped(d, colours, code);
    return 1;
  }
  std::int32_t start = d.strings[code].start;
  if (start < 0) return emitWalked(d, code, out, at, colours);
  // The string is its prefix's string, already in the output, and its own
  // last symbol: for a code added just now (the string of the previous code
  // plus its first symbol) the copy source ends where this string begins.
  copySymbols(to, out.data + start, length - 1);
  to[length - 1] = mapped(d, colours, d.table->entries[code].value);
  return length;
}

// One data code (neither clear nor end): the table step, then the string.
// Symbols written, kEndOfImage for a code the table cannot explain, or
// kOutputFull.
std::int32_t decodeStep(LzwDecoder& d, std::int32_t code, IntArray& out, std::int32_t at,
                        Previous& previous, const std::int32_t* colours) {
  LzwTable& table = *d.table;
  std::int32_t n = table.count;
  std::int32_t p = d.previous;
  if (code > n || (p < 0 && code >= n)) return kEndOfImage;
  bool added = false;
  if (p >= 0 && n < kLzwEntries) {
    std::int32_t value = firstSymbol(d, code < n ? code : p);
    addEntry(d, n, value, p, previous.at);
    table.count = static_cast<std::int16_t>(n + 1);
    added = true;
  }
  std::int32_t length = emitCode(d, code, out, at, colours);
  if (length < 0) return kOutputFull;
  if (added && n >= (1 << d.width) - 1 && d.width < kLzwMaxWidth) d.width += 1;
  d.previous = static_cast<std::int16_t>(code);
  previous.at = at;
  return length;
}

// Runs one code through the clear/end checks and the table step; the
// caller's total grows by what was written. false when decoding ends, with
// result holding decodeLzw's return value.
bool handleCode(LzwDecoder& d, std::int32_t code, IntArray& out, std::int32_t offset,
                std::int32_t& total, Previous& previous, std::int32_t& result, const std::int32_t* colours) {
  if (code == d.clearCode) {
    resetLzwDecoder(d);
    return true;
  }
  if (code == d.clearCode + 1) {
    result = total;
    return false;
  }
  std::int32_t k = decodeStep(d, code, out, offset + total, previous, colours);
  if (k == kOutputFull || k == kEndOfImage) {
    result = k == kOutputFull ? -1 : total;
    return false;
  }
  total += k;
  return true;
}

// Bits of the current sub-block in a 64-bit buffer. Only bytes that lie whole
// inside the array are taken; at the end, the bytes not yet used go back to
// the reader, so that its state is what a byte-by-byte read would leave.
struct FastBits {
  const std::uint8_t* next;
  const std::uint8_t* end;
  std::uint64_t buffer;
  std::int32_t bits;
};

bool startFastBits(BitReader& br, FastBits& fb) {
  SubBlockReader& r = *br.source;
  ByteCursor& c = *r.cursor;
  // The next length byte must be there too: where it is cut off, a reader
  // byte by byte stops with the code that takes the last byte's first bit,
  // and the bits after it are never decoded.
  if (r.remaining <= 0 || c.position < 0 || c.bytes->count - c.position <= r.remaining) return false;
  std::int32_t at = claimBytes(c, r.remaining);
  fb.next = c.bytes->data + at;
  fb.end = fb.next + r.remaining;
  fb.buffer = br.current & ((1u << br.bitsLeft) - 1);
  fb.bits = br.bitsLeft;
  return true;
}

inline void refill(FastBits& fb) {
  if (fb.end - fb.next >= 8) {
    std::uint64_t word;
    std::memcpy(&word, fb.next, 8);
    // Bytes past the ones counted are ORed in again, unchanged, next time.
    fb.buffer |= word << fb.bits;
    std::int32_t taken = (63 - fb.bits) >> 3;
    fb.next += taken;
    fb.bits += taken * 8;
    return;
  }
  while (fb.bits <= 56 && fb.next < fb.end) {
    fb.buffer |= std::uint64_t{*fb.next++} << fb.bits;
    fb.bits += 8;
  }
}

void finishFastBits(BitReader& br, const FastBits& fb) {
  SubBlockReader& r = *br.source;
  std::int32_t unread = fb.bits / 8;
  std::int32_t left = static_cast<std::int32_t>(fb.end - fb.next) + unread;
  r.cursor->position -= left;
  r.remaining = left;
  br.bitsLeft = fb.bits % 8;
  br.current = static_cast<std::uint8_t>(fb.buffer & ((1u << br.bitsLeft) - 1));
  // Every data byte has been taken: as in nextDataByte, the next length byte
  // goes with the last one.
  if (left == 0) r.remaining = read8(*r.cursor);
}

// The decoder's state held in locals over one run of codes.
struct RunState {
  std::int32_t count;
  std::int32_t width;
  std::int32_t previous;
  std::int32_t previousAt;
  std::int32_t at;  // next output position
};

// One run for a decoder whose every entry was added in this call, so that
// each string but a root's lies in the output: the steps of decodeStep with
// the table walk replaced by copies, the state in locals. false when
// decoding ended (end code, malformed code, or output full), with `ended`
// telling which.
template <bool kMapped>
bool decodeFreshCodes(LzwDecoder& d, FastBits& fb, IntArray& out, RunState& st,
                      std::int32_t& ended, const std::int32_t* colours) {
  LzwEntry* const entries = d.table->entries;
  LzwString* const strings = d.strings;
  std::int32_t* const o = out.data;
  const std::int32_t limit = out.count;
  const std::int32_t clear = d.clearCode;
  std::uint64_t buffer = fb.buffer;
  std::int32_t bits = fb.bits;
  std::int32_t count = st.count, width = st.width, previous = st.previous;
  std::int32_t previousAt = st.previousAt, at = st.at;
  // The length and first symbol of the previous code's string, in hand.
  std::int32_t previousLength = previous >= 0 ? strings[previous].length : 0;
  std::int32_t previousFirst = previous >= 0 ? strings[previous].first : 0;
  bool going = true;
  for (;;) {
    if (bits < width) {
      fb.buffer = buffer;
      fb.bits = bits;
      refill(fb);
      buffer = fb.buffer;
      bits = fb.bits;
      if (bits < width) break;
    }
    std::int32_t code = static_cast<std::int32_t>(buffer & ((1u << width) - 1));
    buffer >>= width;
    bits -= width;
    if (code == clear) {
      // Roots and markers are never overwritten: a reset is the count alone.
      count = clear + 2;
      width = d.initialWidth;
      previous = -1;
      continue;
    }
    if (code == clear + 1 || code > count || (previous < 0 && code >= count)) {
      ended = kEndOfImage;
      going = false;
      break;
    }
    const bool adding = previous >= 0 && count < kLzwEntries;
    // Every code below the count is a root (length 1, itself first) or an
    // entry of this call; the code not yet in the table is the previous
    // string and its own first symbol.
    const bool next = code == count;
    const LzwString& string = strings[code];
    std::int32_t length = next ? previousLength + 1 : string.length;
    std::int32_t first = next ? previousFirst : string.first;
    if (length > limit - at) {
      // The entry is added before the string is refused, as in decodeStep.
      if (adding) addEntry(d, count++, first, previous, previousAt);
      ended = kOutputFull;
      going = false;
      break;
    }
    std::int32_t* to = o + at;
    if (code < clear) {
      *to = kMapped ? colours[code] : code;
    } else {
      // The prefix's string, then the last symbol; for the code not yet in
      // the table the source ends where this string begins.
      copySymbols(to, o + (next ? previousAt : string.start), length - 1);
      std::int32_t last = next ? first : entries[code].value;
      to[length - 1] = kMapped ? colours[last] : last;
    }
    if (adding) {
      entries[count] = LzwEntry{static_cast<std::int16_t>(first), static_cast<std::int16_t>(previous)};
      strings[count] = LzwString{previousAt, static_cast<std::int16_t>(previousLength + 1),
                                 static_cast<std::int16_t>(previousFirst)};
      if (count >= (1 << width) - 1 && width < kLzwMaxWidth) ++width;
      ++count;
    }
    previous = code;
    previousAt = at;
    previousLength = length;
    previousFirst = first;
    at += length;
  }
  fb.buffer = buffer;
  fb.bits = bits;
  st = RunState{count, width, previous, previousAt, at};
  return going;
}

// Decodes codes lying whole in the current sub-block. true to go on (the next
// code spans a sub-block boundary or the block is used up), false when
// decoding ended with result set.
bool decodeRun(LzwDecoder& d, IntArray& out, std::int32_t offset, std::int32_t& total,
               Previous& previous, bool fresh, std::int32_t& result, const std::int32_t* colours) {
  FastBits fb;
  if (!startFastBits(d.bits, fb)) return true;
  bool going = true;
  if (fresh) {
    RunState st{d.table->count, d.width, d.previous, previous.at, offset + total};
    std::int32_t ended = 0;
    going = colours ? decodeFreshCodes<true>(d, fb, out, st, ended, colours)
                    : decodeFreshCodes<false>(d, fb, out, st, ended, nullptr);
    d.table->count = static_cast<std::int16_t>(st.count);
    d.width = st.width;
    d.previous = static_cast<std::int16_t>(st.previous);
    previous.at = st.previousAt;
    total = st.at - offset;
    if (!going) result = ended == kOutputFull ? -1 : total;
    finishFastBits(d.bits, fb);
    return going;
  }
  for (;;) {
    if (fb.bits < d.width) {
      refill(fb);
      if (fb.bits < d.width) break;
    }
    std::int32_t code = static_cast<std::int32_t>(fb.buffer & ((1u << d.width) - 1));
    fb.buffer >>= d.width;
    fb.bits -= d.width;
    if (!handleCode(d, code, out, offset, total, previous, result, colours)) {
      going = false;
      break;
    }
  }
  finishFastBits(d.bits, fb);
  return going;
}

// decodeLzw, writing colours[symbol] for each symbol when colours is given.
// On a cache line of its own, so that its loops keep their alignment
// whatever code lies before it: moved by 16 or 48 bytes they decode a tenth
// slower (bench_gif).
__attribute__((aligned(64))) std::int32_t decodeAll(LzwDecoder& decoder, IntArray& out, std::int32_t offset, const std::int32_t* colours) {
  if (!validSetup(decoder) || offset < 0 || offset > out.count) return 0;
  // Entries from an earlier call point into another output: walk them instead.
  bool fresh = decoder.previous < 0 && decoder.table->count == decoder.clearCode + 2;
  for (std::int32_t i = decoder.clearCode + 2; i < decoder.table->count; ++i) decoder.strings[i].start = -1;
  Previous previous{-1};
  std::int32_t total = 0;
  std::int32_t result = 0;
  BitReader& bits = decoder.bits;
  for (;;) {
    if (bits.source->cursor->position < 0) return total;
    if (!decodeRun(decoder, out, offset, total, previous, fresh, result, colours)) return result;
    if (bits.source->cursor->position < 0) return total;
    std::int32_t code = readCode(bits, decoder.width);
    if (code < 0) return total;
    if (!handleCode(decoder, code, out, offset, total, previous, result, colours)) return result;
  }
}

}  // namespace

LzwDecoder* createLzwDecoder() {
  auto* decoder = runtime::newRecord<LzwDecoder>();
  if (!decoder) return nullptr;
  decoder->table = createLzwTable();
  return decoder->table ? decoder : nullptr;
}

void startSubBlocks(SubBlockReader& reader, ByteCursor& cursor) {
  reader.cursor = &cursor;
  reader.remaining = read8(cursor);
}

std::int32_t nextDataByte(SubBlockReader& reader) {
  if (reader.remaining == 0) return -1;
  std::int32_t b = read8(*reader.cursor);
  if (reader.cursor->position < 0) {
    // Cut off inside a sub-block: the data ends here, and a code whose
    // bits are not all present is not decoded.
    reader.remaining = 0;
    return -1;
  }
  reader.remaining -= 1;
  if (reader.remaining == 0) reader.remaining = read8(*reader.cursor);
  return b;
}

void skipSubBlocks(SubBlockReader& reader) {
  while (reader.remaining > 0) {
    if (claimBytes(*reader.cursor, reader.remaining) < 0) {
      reader.remaining = 0;
      return;
    }
    reader.remaining = read8(*reader.cursor);
  }
}

std::int32_t readCode(BitReader& bits, std::int32_t width) {
  std::int32_t result = 0;
  std::int32_t shift = 0;
  while (width > 0) {
    if (bits.bitsLeft == 0) {
      std::int32_t b = nextDataByte(*bits.source);
      if (b < 0) return -1;
      bits.current = static_cast<std::uint8_t>(b);
      bits.bitsLeft = 8;
    }
    std::int32_t take = width < bits.bitsLeft ? width : bits.bitsLeft;
    result |= (bits.current & ((1 << take) - 1)) << shift;
    bits.current = static_cast<std::uint8_t>(bits.current >> take);
    bits.bitsLeft -= take;
    width -= take;
    shift += take;
  }
  return static_cast<std::int16_t>(result);
}

void startLzwDecoder(LzwDecoder& decoder, SubBlockReader& reader, std::int32_t clearCode,
                     std::int32_t initialWidth) {
  decoder.bits.source = &reader;
  decoder.bits.bitsLeft = 0;
  decoder.clearCode = clearCode;
  decoder.initialWidth = initialWidth;
  resetLzwDecoder(decoder);
}

void resetLzwDecoder(LzwDecoder& decoder) {
  decoder.width = decoder.initialWidth;
  decoder.previous = -1;
  if (!validSetup(decoder)) return;
  LzwTable& table = *decoder.table;
  std::int32_t c = decoder.clearCode;
  for (std::int32_t i = 0; i < c; ++i) {
    table.entries[i] = LzwEntry{static_cast<std::int16_t>(i), -1};
    decoder.strings[i] = LzwString{-1, 1, static_cast<std::int16_t>(i)};
  }
  table.entries[c] = LzwEntry{-1, -1};
  table.entries[c + 1] = LzwEntry{-2, -1};
  decoder.strings[c] = decoder.strings[c + 1] = LzwString{-1, 1, 0};
  table.count = static_cast<std::int16_t>(c + 2);
}

std::int32_t decodeLzw(LzwDecoder& decoder, IntArray& out, std::int32_t offset) {
  return decodeAll(decoder, out, offset, nullptr);
}

std::int32_t decodeLzwMapped(LzwDecoder& decoder, IntArray& out, std::int32_t offset,
                             const std::int32_t* colours) {
  return decodeAll(decoder, out, offset, colours);
}

}  // namespace vok::gif
