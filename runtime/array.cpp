#include "runtime/array.h"

#include <cstdlib>
#include <mutex>

namespace vok::runtime {

struct BlockList::Block {
  Block* next;
};

namespace {

constexpr std::size_t kAlignment = 64;
// calloc gives zero pages lazily, which matters for the large pixel arrays; the
// block header and the padding to the alignment sit in front of the payload.
constexpr std::size_t kHeader = kAlignment + sizeof(void*);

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
}

void* BlockList::allocate(std::size_t bytes) {
  if (bytes > SIZE_MAX - kHeader) return nullptr;
  void* raw = std::calloc(1, kHeader + bytes);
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
