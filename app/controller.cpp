#include <algorithm>

#include "app/bench_state.h"

namespace vok::app {

namespace {

constexpr std::int32_t kMaxStep = 30;
constexpr std::int32_t kSettleFloor = 1024;

constexpr std::int32_t kPositionMask = 0x0FFFFF7F;
constexpr std::int32_t kMoveBlock = 16;

// Bits 0-6 hold y and bit 7 is cleared, so y wraps from 127 to 0; the mask
// keeps x (bits 16-27) untouched. Entries never exceed the mask, so the
// increment cannot overflow. The fixed-size inner loop is what lets the
// compiler's cheapest vectorizer take it at -O2.
void movePositions(std::int32_t* __restrict positions, std::int32_t n) {
  std::int32_t i = 0;
  for (; i + kMoveBlock <= n; i += kMoveBlock) {
    std::int32_t* block = positions + i;
    for (std::int32_t k = 0; k < kMoveBlock; ++k) block[k] = (block[k] + 1) & kPositionMask;
  }
  for (; i < n; ++i) positions[i] = (positions[i] + 1) & kPositionMask;
}

void recover(BenchState& s) {
  s.step = s.step == -1 ? 1 : -s.step - 1;
  std::int32_t* history = s.recoveryHistory->data;
  bool same = std::all_of(history, history + kHistoryLength,
                          [&](std::int32_t n) { return n == s.liveCount; });
  if (same) {
    s.step = 0;
    if (s.liveCount > kSettleFloor) {
      std::int32_t d = s.liveCount / 8;
      s.retiredCount += d;
      s.liveCount -= d;
    }
  }
  std::copy(history + 1, history + kHistoryLength, history);
  history[kHistoryLength - 1] = s.liveCount;
}

// Every 64th update: grow while the display holds its best rate, reverse with
// a shrinking step at each drop or recovery, settle on a recovery at the same
// count as the five before it.
void checkRate(BenchState& s) {
  std::int32_t rate = runtime::displayRate;
  s.bestRate = std::max(s.bestRate, rate);
  std::int32_t target = s.bestRate - 1;
  if (s.backedOff == 0 && rate >= target) {
    if (s.step < kMaxStep) s.step += 1;
  } else if (s.step < 0 && rate >= target) {
    recover(s);
  } else if (s.step > 0 && rate < target) {
    s.backedOff = 1;
    s.step = s.step == 1 ? -1 : 1 - s.step;
  }
}

}  // namespace

void holdSpriteCount(BenchState& s, std::int32_t n) {
  s.liveCount = std::clamp(n, 0, kPositionCount);
  s.retiredCount = 0;
  s.step = 0;
  s.countHeld = 1;
}

std::int32_t update(Client* client, InputState*) {
  BenchState& s = *static_cast<BenchState*>(client);
  // Wraps after 2^31 updates instead of overflowing; only the low bits matter.
  s.updateCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.updateCount) + 1u);
  movePositions(s.positions->data, s.liveCount);
  if (s.countHeld) return 1;
  if ((s.updateCount & 63) == 63) checkRate(s);
  // The table holds kPositionCount entries: the count stops there, and it
  // stops at 0 rather than running negative while the rate stays low.
  s.liveCount = std::clamp(s.liveCount + s.step, 0, kPositionCount);
  return 1;
}

}  // namespace vok::app
