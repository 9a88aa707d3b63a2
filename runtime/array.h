// Counted arrays and the block lists their memory comes from.
//
// A counted array is a signed 32-bit element count and storage for that many
// elements: `IntArray` (signed 32-bit), `ShortArray` (signed 16-bit, also the
// program's 16-bit text), `ByteArray` (unsigned 8-bit) and `RefArray<T>`
// (references). `newArray` creates one zero-filled; it is never resized.
// An `Array` is only a count and a pointer, so a view over foreign storage
// (an audio buffer, a byte literal) is built by filling the two fields; no copy.
//
// Allocation: every `newArray`/`newRecord` takes zero-filled, 64-byte aligned
// memory from the current `BlockList` of the calling thread, or from the
// process's own list when none is in scope. A `BlockList` is a list of the
// blocks it handed out, one per allocation, freed together when it is
// destroyed. Pages of a block are taken only as they are first written, so
// a huge array that is claimed but barely written costs only what is
// written. Blocks of 32 MB or more are mappings of their own, on transparent
// huge pages where the system gives them, and return to the system when
// their list is destroyed; smaller ones come from calloc. Under
// AddressSanitizer every block comes from calloc, so that a reach past any
// array is caught. The process's list is never destroyed: the program acquires
// everything once and keeps it until exit. Tests, fuzzers and tools put a
// `BlockListScope` around work that must give its memory back.
//
// Failure: when memory cannot be had (or count is negative) both return
// nullptr; they never throw. Records made by `newRecord` must be trivially
// destructible, since a block list frees memory without running destructors.
//
// Threads: any thread may allocate; the process's list takes a lock, a
// scoped list belongs to the thread that opened its scope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace vok::runtime {

template <typename T>
struct Array {
  std::int32_t count = 0;
  T* data = nullptr;

  T& operator[](std::int32_t i) const { return data[i]; }
  T* begin() const { return data; }
  T* end() const { return data + count; }
};

using IntArray = Array<std::int32_t>;
using ShortArray = Array<std::int16_t>;
using ByteArray = Array<std::uint8_t>;
template <typename T>
using RefArray = Array<T*>;

// Zero-filled blocks handed out one per request and freed all at once.
class BlockList {
 public:
  BlockList() = default;
  BlockList(const BlockList&) = delete;
  BlockList& operator=(const BlockList&) = delete;
  ~BlockList();

  // Zero-filled, 64-byte aligned; nullptr when the memory cannot be had.
  void* allocate(std::size_t bytes);
  // Bytes handed out so far (payload only).
  std::size_t bytesAllocated() const { return allocated_; }

 private:
  struct Block;
  struct Mapping;
  Block* blocks_ = nullptr;      // calloc'd
  Mapping* mappings_ = nullptr;  // mapped
  std::size_t allocated_ = 0;
};

// Makes `memory` the calling thread's current block list until the scope ends.
class BlockListScope {
 public:
  explicit BlockListScope(BlockList& memory);
  BlockListScope(const BlockListScope&) = delete;
  BlockListScope& operator=(const BlockListScope&) = delete;
  ~BlockListScope();

 private:
  BlockList* previous_;
};

// Zero-filled memory from the current block list (see above); nullptr on failure.
void* allocateZeroed(std::size_t bytes);

template <typename T>
T* newRecord() {
  static_assert(std::is_trivially_destructible_v<T>);
  void* memory = allocateZeroed(sizeof(T));
  return memory ? new (memory) T{} : nullptr;
}

// A zero-filled array of count elements; nullptr when count < 0 or no memory.
template <typename T>
Array<T>* newArray(std::int32_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (count < 0) return nullptr;
  auto* record = newRecord<Array<T>>();
  if (!record) return nullptr;
  if (count > 0) {
    void* storage = allocateZeroed(sizeof(T) * static_cast<std::size_t>(count));
    if (!storage) return nullptr;
    record->data = static_cast<T*>(storage);
  }
  record->count = count;
  return record;
}

}  // namespace vok::runtime
