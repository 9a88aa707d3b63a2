// Counted arrays and the allocation region they live in.
//
// A counted array is a signed 32-bit element count and storage for that many
// elements: `IntArray` (signed 32-bit), `ShortArray` (signed 16-bit, also the
// program's 16-bit text), `ByteArray` (unsigned 8-bit) and `RefArray<T>`
// (references). `newArray` creates one zero-filled; it is never resized.
// An `Array` is only a count and a pointer, so a view over foreign storage
// (an audio buffer, a byte literal) is built by filling the two fields; no copy.
//
// Allocation: every `newArray`/`newRecord` takes zero-filled, 64-byte aligned
// memory from the current `Arena` of the calling thread, or from the process
// arena when none is in scope. The process arena never frees: the program
// acquires everything once and keeps it until exit. Tests, fuzzers and tools
// put an `ArenaScope` around work that must give its memory back.
//
// Failure: when memory cannot be had (or count is negative) both return
// nullptr; they never throw. Records made by `newRecord` must be trivially
// destructible, since an arena releases memory without running destructors.
//
// Threads: any thread may allocate; the process arena takes a lock, a scoped
// arena belongs to the thread that opened its scope.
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

// A region of memory handed out in blocks and released all at once.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  // Zero-filled, 64-byte aligned; nullptr when the memory cannot be had.
  void* allocate(std::size_t bytes);
  // Bytes handed out so far (payload only).
  std::size_t bytesAllocated() const { return allocated_; }

 private:
  struct Block;
  Block* blocks_ = nullptr;
  std::size_t allocated_ = 0;
};

// Makes `arena` the calling thread's current arena until the scope ends.
class ArenaScope {
 public:
  explicit ArenaScope(Arena& arena);
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;
  ~ArenaScope();

 private:
  Arena* previous_;
};

// Zero-filled memory from the current arena (see above); nullptr on failure.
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
