/*
 * Drives the sprite-count controller one update at a time with an invented display rate and
 * compares its decisions with worked numbers. The fixture sets the global displayRate just before
 * an update that ends on a check, calls update, then classifies the change of step and appends it
 * to a trace. Short tests look at the state directly, while the worked search replays the trace
 * row by row. Since the rate is computed from the count, the whole search is deterministic, with
 * no clock involved.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/bench_state.h"
#include "runtime/client.h"
#include "scene_fixture.h"

namespace vok::app {
namespace {

using testing::SceneTest;

// What one controller check did, as the worked search lists it.
struct CheckRow {
  std::int32_t update;
  // The live count before the update that runs the check; nAfter already includes that update's
  // new step. At update 63 they are 896 and 897.
  std::int32_t nAtCheck;
  std::string kind;  // growth, overload, recovery, settles, none
  std::int32_t stepBefore;
  std::int32_t stepAfter;
  std::int32_t nAfter;
  std::vector<std::int32_t> history;  // after the check
};

class ControllerTest : public SceneTest {
 protected:
  // displayRate is a global, so it is cleared on both sides of a test to keep one test's rate from
  // reaching the next.
  ControllerTest() { runtime::displayRate = 0; }
  ~ControllerTest() override { runtime::displayRate = 0; }

  // Runs one update; rateAtCheck gives displayRate from the N the check sees.
  template <typename Rate>
  void step(Rate rateAtCheck) {
    // Taken before update runs, because the same call may change both the step and the count.
    std::int32_t n = state->liveCount;
    // Adding 1 gives the count as it will stand after this update, so checks land on 63, 127, 191
    // and so on. In between, displayRate keeps its last value.
    bool check = ((state->updateCount + 1) & 63) == 63;
    if (check) runtime::displayRate = rateAtCheck(n);
    std::int32_t before = state->step;
    std::int32_t backedOffBefore = state->backedOff;
    runtime::InputState input{};
    ASSERT_EQ(update(state, &input), 1);
    if (!check) return;
    std::string kind = "none";
    // The cases are told apart by the sign change of step. Going from -1 to 0 also equals before +
    // 1, so settling and growth are separated by backedOff as it was before the call.
    if (state->step == 0 && before != 0 && backedOffBefore == 1) kind = "settles";
    else if (before < 0 && state->step > 0) kind = "recovery";
    else if (before > 0 && state->step < 0) kind = "overload";
    else if (state->step == before + 1 && backedOffBefore == 0) kind = "growth";
    else ASSERT_EQ(state->step, before) << "update " << state->updateCount;
    trace.push_back({state->updateCount, n, kind, before, state->step, state->liveCount,
                     {state->recoveryHistory->begin(), state->recoveryHistory->end()}});
  }

  // Finds the row of one check, or null if none ran at that update. The pointer goes into trace,
  // so a later step that appends a row can invalidate it.
  const CheckRow* checkAt(std::int32_t update) const {
    for (const CheckRow& row : trace) {
      if (row.update == update) return &row;
    }
    return nullptr;
  }

  std::vector<CheckRow> trace;
};

// A position packs x in the high 16 bits and y in the low 16. A plain increment would turn y 127
// into 128; the expected result is 0 with x unchanged.
TEST_F(ControllerTest, PositionStepWrapsYAndKeepsX) {
  struct Case {
    std::int32_t before, after;
  } cases[] = {
      {(17 << 16) | 127, (17 << 16) | 0},
      {(312 << 16) | 5, (312 << 16) | 6},
      {(0 << 16) | 0, (0 << 16) | 1},
  };
  state->liveCount = 3;
  for (std::int32_t k = 0; k < 3; ++k) (*state->positions)[k] = cases[k].before;
  std::int32_t untouched = (*state->positions)[3];
  runtime::InputState input{};
  update(state, &input);
  for (std::int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ((*state->positions)[k], cases[k].after) << "entry " << k;
  }
  EXPECT_EQ((*state->positions)[3], untouched) << "entry 3 lies beyond N";
}

TEST_F(ControllerTest, NoPositionMovesWhenNIsZero) {
  state->liveCount = 0;
  std::vector<std::int32_t> before(state->positions->begin(), state->positions->begin() + 64);
  runtime::InputState input{};
  update(state, &input);
  EXPECT_EQ(std::vector<std::int32_t>(state->positions->begin(), state->positions->begin() + 64),
            before);
}

TEST_F(ControllerTest, ConstantRateGrowsEverFaster) {
  auto constant = [](std::int32_t) { return 60; };
  struct Case {
    std::int32_t update, step, n;
  } cases[] = {{63, 1, 897}, {127, 2, 962}, {191, 3, 1091}, {192, 3, 1094}};
  std::size_t next = 0;
  while (state->updateCount < 1919) {
    // A steady rate raises step by one per check, and the new step applies in that same update:
    // 896 + 1 = 897 at 63, then 63 more updates of 1 and one of 2 give 962 at 127.
    step(constant);
    if (next < std::size(cases) && state->updateCount == cases[next].update) {
      EXPECT_EQ(state->step, cases[next].step) << "after update " << cases[next].update;
      EXPECT_EQ(state->liveCount, cases[next].n) << "after update " << cases[next].update;
      ++next;
    }
    if (state->updateCount < 1919) {
      ASSERT_LT(state->step, 30) << "after update " << state->updateCount;
    }
  }
  // Shows that every listed update was actually reached, since a skipped case would otherwise pass
  // unnoticed.
  EXPECT_EQ(next, std::size(cases));
  EXPECT_EQ(state->step, 30) << "after update 1919";
  for (std::int32_t k = 0; k < 200; ++k) step(constant);
  EXPECT_EQ(state->step, 30) << "step stays at its limit";
}

// From update 1919 on N grows by exactly 30 per update; the state is moved on
// to update 35900 without running the 34000 updates in between, and the last
// ones run for real: N would pass 1048576 at update 35913 and stops there.
TEST_F(ControllerTest, GrowthStopsAtTheTableSize) {
  auto constant = [](std::int32_t) { return 60; };
  while (state->updateCount < 1919) step(constant);
  ASSERT_EQ(state->step, 30);
  // N is 28766 after update 1919, so the jump of 30 * 33981 gives 1048196. Twelve real updates
  // bring it to 1048556, and the next would make 1048586, past the table. Count and updateCount
  // must move together to keep this arithmetic true.
  state->liveCount += 30 * (35900 - 1919);
  state->updateCount = 35900;
  while (state->updateCount < 35912) step(constant);
  EXPECT_LT(state->liveCount, 1048576) << "after update 35912";
  EXPECT_GT(state->liveCount + 30, 1048576) << "after update 35912";
  step(constant);
  EXPECT_EQ(state->liveCount, 1048576) << "after update 35913";
  for (std::int32_t k = 0; k < 130; ++k) step(constant);
  EXPECT_EQ(state->liveCount, 1048576) << "the count stays at the table size";
  EXPECT_EQ(state->retiredCount, 128);
  // Drawing the whole table reads its last entry and no further.
  IntArray* frame = runtime::newArray<std::int32_t>(320 * 180);
  render(state, frame);
  std::string readout;
  for (std::int32_t k = 0; (*state->textBuffer)[k] != 0; ++k) readout += char((*state->textBuffer)[k]);
  EXPECT_EQ(readout, "1048704") << "the table size and the 128 counted from the start";
}

TEST_F(ControllerTest, FallingCountStopsAtZero) {
  // Puts the controller in its backed-off phase with a best rate of 60, so a rate of 30 gives it
  // no reason to turn upward. From 100 at -7 per update, N would drop below zero at the fifteenth
  // update.
  state->backedOff = 1;
  state->bestRate = 60;
  state->step = -7;
  state->liveCount = 100;
  auto low = [](std::int32_t) { return 30; };
  for (std::int32_t k = 0; k < 40; ++k) step(low);
  EXPECT_EQ(state->liveCount, 0);
  EXPECT_EQ(state->step, -7);
  EXPECT_EQ(state->liveCount + state->retiredCount, 128) << "the readout";
}

// A held count stays put whatever the rate does, from the first update past
// every check (three in 200 updates), while the sprites still fall.
TEST_F(ControllerTest, HeldCountIgnoresTheRate) {
  for (std::int32_t held : {0, 1, 100000, kPositionCount}) {
    // Leftovers the hold must override: a step of 5 would add 1000 sprites in 200 updates, and 128
    // retired ones would make the readout differ from the held count.
    state->step = 5;
    state->retiredCount = 128;
    holdSpriteCount(*state, held);
    EXPECT_EQ(state->liveCount + state->retiredCount, held) << "the readout";
    std::int32_t before = (*state->positions)[0];
    std::int32_t rates[] = {60, 10, 60, 0};
    for (std::int32_t k = 0; k < 200; ++k) step([&](std::int32_t) { return rates[(k / 64) % 4]; });
    EXPECT_EQ(state->liveCount, held);
    EXPECT_EQ(state->backedOff, 0);
    EXPECT_EQ(state->bestRate, 0) << "the controller never read the rate";
    if (held > 0) {
      // 200 updates move y by 200 mod 128 = 72 rows, so the entry cannot have wrapped back to its
      // starting value.
      EXPECT_NE((*state->positions)[0], before) << "the sprites move";
    }
  }
}

TEST_F(ControllerTest, SettleAtOrBelow1024KeepsTheCount) {
  state->backedOff = 1;
  state->bestRate = 60;
  state->step = -1;
  state->liveCount = 1000;
  // The next update becomes number 63, so the very first step runs a check. With five equal
  // recoveries in the history and N at 1000 again, that check settles.
  state->updateCount = 62;
  for (std::int32_t& n : *state->recoveryHistory) n = 1000;
  step([](std::int32_t) { return 60; });
  ASSERT_EQ(trace.size(), 1u);
  EXPECT_EQ(trace[0].kind, "settles");
  EXPECT_EQ(state->step, 0);
  EXPECT_EQ(state->liveCount, 1000);
  EXPECT_EQ(state->retiredCount, 128);
  EXPECT_EQ(trace[0].history, (std::vector<std::int32_t>{1000, 1000, 1000, 1000, 1000}));
}

TEST_F(ControllerTest, WorkedSearch) {
  // The simulated display keeps 60 up to 5000 sprites and falls to 45 above, so the search should
  // close in on 5000.
  auto rate = [](std::int32_t n) { return n <= 5000 ? 60 : 45; };
  while (state->updateCount < 3000) step(rate);

  for (std::int32_t k = 0; k < 11; ++k) {
    const CheckRow* row = checkAt(63 + 64 * k);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->kind, "growth") << "update " << row->update;
    // Check k follows 64 updates at each step from 1 to k, which sums to 64 * k * (k + 1) / 2. For
    // k = 2 that is 896 + 192 = 1088.
    EXPECT_EQ(row->nAtCheck, 896 + 64 * k * (k + 1) / 2) << "update " << row->update;
    EXPECT_EQ(row->stepAfter, k + 1) << "update " << row->update;
  }

  using H = std::vector<std::int32_t>;
  // Each reversal shrinks the step by one, 11 to -10 to 9, down to a magnitude of 1. Checks that
  // leave step alone are mostly omitted, such as 1279. The last row is the sixth recovery in a row
  // at 4992, after those at 1919, 2047, 2175, 2303 and 2431.
  const CheckRow want[] = {
      {767, 5120, "overload", 11, -10, 5110, {}},
      {831, 4480, "recovery", -10, 9, 4489, H{0, 0, 0, 0, 4480}},
      {895, 5056, "overload", 9, -8, 5048, {}},
      {959, 4544, "recovery", -8, 7, 4551, H{0, 0, 0, 4480, 4544}},
      {1023, 4992, "none", 7, 7, 4999, {}},
      {1087, 5440, "overload", 7, -6, 5434, {}},
      {1151, 5056, "none", -6, -6, 5050, {}},
      {1215, 4672, "recovery", -6, 5, 4677, H{0, 0, 4480, 4544, 4672}},
      {1343, 5312, "overload", 5, -4, 5308, {}},
      {1471, 4800, "recovery", -4, 3, 4803, H{0, 4480, 4544, 4672, 4800}},
      {1599, 5184, "overload", 3, -2, 5182, {}},
      {1727, 4928, "recovery", -2, 1, 4929, H{4480, 4544, 4672, 4800, 4928}},
      {1855, 5056, "overload", 1, -1, 5055, {}},
      {1919, 4992, "recovery", -1, 1, 4993, H{4544, 4672, 4800, 4928, 4992}},
      {2559, 4992, "settles", -1, 0, 4368, H{4992, 4992, 4992, 4992, 4368}},
  };
  for (const CheckRow& w : want) {
    const CheckRow* got = checkAt(w.update);
    ASSERT_NE(got, nullptr) << "update " << w.update;
    EXPECT_EQ(got->nAtCheck, w.nAtCheck) << "update " << w.update;
    EXPECT_EQ(got->kind, w.kind) << "update " << w.update;
    EXPECT_EQ(got->stepBefore, w.stepBefore) << "update " << w.update;
    EXPECT_EQ(got->stepAfter, w.stepAfter) << "update " << w.update;
    EXPECT_EQ(got->nAfter, w.nAfter) << "update " << w.update;
    // An empty history in the table means it is not compared, not that it should be empty.
    if (!w.history.empty()) {
      EXPECT_EQ(got->history, w.history) << "update " << w.update;
    }
  }

  // 1983 .. 2495: overload at 5056 and recovery at 4992 by turns, step +-1.
  for (std::int32_t u = 1983; u <= 2495; u += 64) {
    const CheckRow* got = checkAt(u);
    ASSERT_NE(got, nullptr);
    bool overload = (u - 1983) % 128 == 0;
    EXPECT_EQ(got->kind, overload ? "overload" : "recovery") << "update " << u;
    EXPECT_EQ(got->nAtCheck, overload ? 5056 : 4992) << "update " << u;
    EXPECT_EQ(got->stepAfter, overload ? -1 : 1) << "update " << u;
    if (!overload) {
      EXPECT_EQ(got->history.back(), 4992) << "update " << u;
    }
  }

  // Settled for good: d = 624 moved into the retired count, readout 5120.
  EXPECT_EQ(state->retiredCount, 752);
  EXPECT_EQ(state->liveCount, 4368);
  // Settling does not make the readout jump: 4992 + 128 before equals 4368 + 752 after.
  EXPECT_EQ(state->liveCount + state->retiredCount, 5120);
  for (const CheckRow& row : trace) {
    if (row.update > 2559) {
      EXPECT_EQ(row.kind, "none") << "update " << row.update;
    }
  }
  EXPECT_EQ(state->bestRate, 60);
  // Start-up also has step 0, so backedOff staying 1 is what keeps a settled controller from
  // growing again at rate 60.
  EXPECT_EQ(state->backedOff, 1);
}

}  // namespace
}  // namespace vok::app
