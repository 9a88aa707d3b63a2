/*
 * Turns frame records into lines of decimal text and passes records between two threads through a
 * fixed ring. The producer advances head_ and the consumer tail_; both are running totals that are
 * never reduced, so their difference is the number of records waiting, and a mask turns either
 * into a slot, which is why the capacity must be a power of two.
 */
#include "host/frame_log.h"

namespace vok::host {
namespace {

// Decimal digits of a signed value at out; how many characters.
std::size_t putNumber(std::int64_t value, char* out) {
  char digits[20];
  std::size_t n = 0;
  bool negative = value < 0;
  // Negating in unsigned arithmetic also handles the most negative value, whose magnitude has no
  // signed 64-bit counterpart.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t length = 0;
  if (negative) out[length++] = '-';
  while (n > 0) out[length++] = digits[--n];
  return length;
}

}  // namespace

std::size_t formatFrameRecord(const FrameRecord& record, char* out) {
  const std::int64_t fields[] = {record.refresh,     record.dueNs,        record.wakeNs,       record.updateEndNs,
                                 record.renderEndNs, record.presentEndNs, record.serverWaitNs, record.skipped};
  std::size_t length = 0;
  for (std::int64_t field : fields) {
    if (length > 0) out[length++] = ' ';
    length += putNumber(field, out + length);
  }
  out[length++] = '\n';
  return length;
}

FrameRing::FrameRing(std::size_t capacity) : slots_(capacity) {
  // The vector's zero fill has touched every page; the producer never faults.
}

bool FrameRing::push(const FrameRecord& record) {
  std::uint64_t head = head_.load(std::memory_order_relaxed);
  if (head - tail_.load(std::memory_order_acquire) >= slots_.size()) return false;
  slots_[head & (slots_.size() - 1)] = record;
  // Stored only after the slot is written; the release pairs with the acquire in pop, so the
  // consumer sees the whole record.
  head_.store(head + 1, std::memory_order_release);
  return true;
}

std::size_t FrameRing::pop(FrameRecord* out, std::size_t most) {
  std::uint64_t tail = tail_.load(std::memory_order_relaxed);
  std::uint64_t available = head_.load(std::memory_order_acquire) - tail;
  std::size_t n = available < most ? static_cast<std::size_t>(available) : most;
  for (std::size_t i = 0; i < n; ++i) out[i] = slots_[(tail + i) & (slots_.size() - 1)];
  // Gives the slots back only once they are copied out, so push cannot overwrite one still being
  // read.
  tail_.store(tail + n, std::memory_order_release);
  return n;
}

}  // namespace vok::host
