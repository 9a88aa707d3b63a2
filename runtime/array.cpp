#include "runtime/array.h"

#include <cstdlib>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define VOK_ARRAY_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VOK_ARRAY_CHECKED 1
#endif
#endif

#if !defined(VOK_ARRAY_CHECKED) && defined(__linux__)
#include <sys/mman.h>
#define VOK_ARRAY_MAPPED 1
#endif

namespace vok::runtime {

// A calloc'd block carries its link in front of its payload.
struct BlockList::Block {
  Block* next;
};

// A mapped block is listed in a small calloc'd record of its own, so that
// nothing is written into the mapping before the caller writes (a page
// written there would be a whole huge page).
struct BlockList::Mapping {
  Mapping* next;
  void* start;
  std::size_t length;
};

namespace {

constexpr std::size_t kAlignment = 64;

#if defined(VOK_ARRAY_MAPPED)
// The transparent huge page of x86-64 and of arm64 with 4 KB pages.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Blocks of this many bytes or more are mappings of their own, aligned to
// huge pages and advised to be backed by them: a 35 MB picture is then 17
// faults rather than 8640, each page zeroed by the kernel as it is first
// written, and munmap gives it all back at once. It is glibc's largest mmap
// threshold: calloc maps every block of 32 MB or more anew, in 4 KB pages,
// and unmaps it on free, while a smaller size freed before is served again
// from memory glibc keeps, already in place and only cleared, which a list
// destroyed and made again (a decoding's) finds faster than fresh huge pages
// up to some 24 MB.
constexpr std::size_t kMappedBlock = 16 * kHugePage;

// An anonymous mapping of at least `bytes`, a whole number of huge pages
// starting on one; nullptr when the address space or memory limit refuses.
void* mapBlock(std::size_t bytes, std::size_t& length) {
  if (bytes > SIZE_MAX - 2 * kHugePage) return nullptr;
  length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  // One huge page more than needed, so that an aligned start lies inside;
  // the ends outside it are unmapped again. Address space only: no page is
  // taken before it is written.
  std::size_t reserve = length + kHugePage;
  void* raw = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  std::size_t head = aligned - start, tail = reserve - head - length;
  if (head > 0) munmap(raw, head);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + length), tail);
  // Advice only: without transparent huge pages the mapping stays one of
  // 4 KB pages, which is all a failure here means.
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}
#endif

thread_local BlockList* currentBlocks = nullptr;

BlockList& processBlocks() {
  // Deliberately never destroyed: the program keeps what it allocates until
  // exit, and the list keeps every block reachable for leak checkers.
  static BlockList* blocks = new BlockList;
  return *blocks;
}

std::mutex& processBlocksLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

}  // namespace

BlockList::~BlockList() {
  while (blocks_) {
    Block* next = blocks_->next;
    std::free(blocks_);
    blocks_ = next;
  }
  while (mappings_) {
    Mapping* next = mappings_->next;
#if defined(VOK_ARRAY_MAPPED)
    munmap(mappings_->start, mappings_->length);
#endif
    std::free(mappings_);
    mappings_ = next;
  }
}

void* BlockList::allocate(std::size_t bytes) {
#if defined(VOK_ARRAY_MAPPED)
  if (bytes >= kMappedBlock) {
    auto* mapping = static_cast<Mapping*>(std::calloc(1, sizeof(Mapping)));
    if (!mapping) return nullptr;
    mapping->start = mapBlock(bytes, mapping->length);
    if (!mapping->start) {
      std::free(mapping);
      return nullptr;
    }
    mapping->next = mappings_;
    mappings_ = mapping;
    allocated_ += bytes;
    return mapping->start;
  }
#endif
  // The block record and the padding to the alignment sit in front of the
  // payload. calloc gives large requests zero pages lazily too, but in 4 KB
  // pages, each a fault of its own when first written, and memory glibc
  // keeps (below its mmap threshold, at most 32 MB) it clears again.
  constexpr std::size_t header = kAlignment + sizeof(Block);
  if (bytes > SIZE_MAX - header) return nullptr;
  void* raw = std::calloc(1, header + bytes);
  if (!raw) return nullptr;
  auto* block = static_cast<Block*>(raw);
  block->next = blocks_;
  blocks_ = block;
  allocated_ += bytes;
  auto start = reinterpret_cast<std::uintptr_t>(block + 1);
  start = (start + kAlignment - 1) / kAlignment * kAlignment;
  return reinterpret_cast<void*>(start);
}

BlockListScope::BlockListScope(BlockList& memory) : previous_(currentBlocks) { currentBlocks = &memory; }

BlockListScope::~BlockListScope() { currentBlocks = previous_; }

void* allocateZeroed(std::size_t bytes) {
  if (currentBlocks) return currentBlocks->allocate(bytes);
  std::lock_guard<std::mutex> hold(processBlocksLock());
  return processBlocks().allocate(bytes);
}

}  // namespace vok::runtime
