#include "gif/lzw.h"

#include "runtime/array.h"

namespace vok::gif {

namespace {

bool inTable(std::int32_t index) { return index >= 0 && index < kLzwEntries; }

// The entry reached by following prefix links from code to a root, and the
// number of entries met on the way. A link that leaves the table ends the
// walk at the entry holding it; a chain longer than the table can only be a
// cycle, so the walk gives up there (length -1) and never runs forever.
struct ChainEnd {
  std::int32_t root;
  std::int32_t length;
};

ChainEnd walkChain(const LzwTable& table, std::int32_t code) {
  if (!inTable(code)) return {-1, -1};
  std::int32_t at = code;
  for (std::int32_t length = 1; length <= kLzwEntries; ++length) {
    std::int32_t prefix = table.entries[at].prefix;
    if (!inTable(prefix)) return {at, length};
    at = prefix;
  }
  return {-1, -1};
}

}  // namespace

LzwTable* createLzwTable() { return runtime::newRecord<LzwTable>(); }

void clearTable(LzwTable& table) { table.count = 0; }

std::int32_t addEntry(LzwTable& table, std::int16_t prefix, std::int16_t value) {
  std::int32_t index = table.count;
  if (!inTable(index)) return -1;
  table.entries[index] = LzwEntry{value, prefix};
  table.count = static_cast<std::int16_t>(index + 1);
  return index;
}

std::int32_t addRoot(LzwTable& table, std::int16_t value) { return addEntry(table, -1, value); }

bool hasCode(const LzwTable& table, std::int16_t code) { return code < table.count; }

bool isFull(const LzwTable& table) { return table.count == kLzwEntries; }

std::int32_t firstValue(const LzwTable& table, std::int16_t code) {
  ChainEnd end = walkChain(table, code);
  return end.root < 0 ? -1 : table.entries[end.root].value;
}

std::int32_t chainLength(const LzwTable& table, std::int16_t code) {
  return walkChain(table, code).length;
}

std::int32_t emitString(const LzwTable& table, std::int16_t code, IntArray& out,
                        std::int32_t offset) {
  std::int32_t length = chainLength(table, code);
  if (length < 0 || offset < 0 || static_cast<std::int64_t>(offset) + length > out.count) {
    return -1;
  }
  std::int32_t at = code;
  for (std::int32_t i = offset + length - 1; i >= offset; --i) {
    out[i] = table.entries[at].value;
    at = table.entries[at].prefix;
  }
  return length;
}

}  // namespace vok::gif
