// The frame log's lines and the ring that carries its records.
#include "host/frame_log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vok::host {
namespace {

// The length returned by formatFrameRecord bounds the string, so out needs no terminating zero.
// The call is an argument of the constructor, so the buffer is filled before any byte is copied
// from it.
std::string lineOf(const FrameRecord& record) {
  // The widest record sets the least size: four values of 20 characters, four of 19, seven spaces
  // and a newline make 164 bytes.
  char out[kFrameLineMax];
  return std::string(out, formatFrameRecord(record, out));
}

TEST(FrameLog, LinesHoldTheHeadersColumnsInOrder) {
  struct Case {
    const char* name;
    FrameRecord record;
    const char* want;
  } cases[] = {
      {"zeros", {}, "0 0 0 0 0 0 0 0\n"},
      {"a refresh that overran into the next",
       {7, 1000000000, 1000060000, 1003000000, 1012000000, 1020000000, 2500000, 1},
       "7 1000000000 1000060000 1003000000 1012000000 1020000000 2500000 1\n"},
      {"the widest values",
       {INT64_MIN, INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN, INT64_MAX, INT64_MIN, INT64_MAX},
       "-9223372036854775808 9223372036854775807 -9223372036854775808 9223372036854775807 "
       "-9223372036854775808 9223372036854775807 -9223372036854775808 9223372036854775807\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(lineOf(c.record), c.want) << c.name;
  // Splitting on whitespace checks the names and order of the columns, not the spacing between
  // them. A field added to the record has to appear here and in the lines above at the same
  // position.
  std::istringstream header(kFrameLogHeader);
  std::vector<std::string> columns;
  for (std::string column; header >> column;) columns.push_back(column);
  EXPECT_EQ(columns, (std::vector<std::string>{"refresh", "due_ns", "wake_ns", "update_end_ns", "render_end_ns",
                                               "present_end_ns", "server_wait_ns", "skipped"}));
}

TEST(FrameLog, RingKeepsOrderAcrossItsEndAndRefusesWhenFull) {
  FrameRing ring(4);
  FrameRecord out[8];
  std::int64_t pushed = 0;
  std::int64_t popped = 0;
  // Uneven pushes and pops, so the indices pass the end of the storage many
  // times at every offset.
  for (int round = 0; round < 50; ++round) {
    // Rounds push 1, 2, 3, then 4 records. Each round ends with the ring empty, so even four
    // pushes fit in a ring made for 4.
    for (int i = 0; i < round % 4 + 1; ++i) {
      FrameRecord r;
      r.refresh = pushed;
      ASSERT_TRUE(ring.push(r)) << "round " << round;
      ++pushed;
    }
    // The limit cycles through 2, 3 and 4, so some pops leave records behind: round 3 pushes four
    // and takes two here, leaving two for the loop below.
    std::size_t n = ring.pop(out, static_cast<std::size_t>(round % 3 + 2));
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(out[i].refresh, popped++) << "round " << round;
    // pop gives 0 on an empty ring, which ends this loop.
    while (std::size_t more = ring.pop(out, 8)) {
      for (std::size_t i = 0; i < more; ++i) ASSERT_EQ(out[i].refresh, popped++);
    }
  }
  EXPECT_EQ(popped, pushed);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(ring.push(FrameRecord{}));
  EXPECT_FALSE(ring.push(FrameRecord{})) << "a full ring took a fifth record";
  // Asking for 8 returns just the 4 stored, so the refused fifth record left nothing behind.
  EXPECT_EQ(ring.pop(out, 8), 4u);
}

// One producer, one consumer, as the display link and the writer use it.
TEST(FrameLog, RingHandsEveryRecordFromOneThreadToAnother) {
  constexpr std::int64_t kRecords = 200000;
  FrameRing ring(64);
  std::thread producer([&] {
    // k moves on only after a successful push, so a full ring makes the producer retry the same
    // record instead of losing it.
    for (std::int64_t k = 0; k < kRecords;) {
      FrameRecord r;
      r.refresh = k;
      // A second field tied to the first lets the consumer notice a record whose fields come from
      // different pushes.
      r.dueNs = 3 * k;
      if (ring.push(r))
        ++k;
      else
        std::this_thread::yield();
    }
  });
  std::int64_t next = 0;
  // Mismatches are collected in a flag. An ASSERT in the loop would return with the producer still
  // joinable, and destroying such a std::thread ends the process. Draining to the end also lets
  // the producer finish.
  bool inOrder = true;
  FrameRecord out[16];
  while (next < kRecords) {
    std::size_t n = ring.pop(out, 16);
    for (std::size_t i = 0; i < n; ++i, ++next) inOrder = inOrder && out[i].refresh == next && out[i].dueNs == 3 * next;
    if (n == 0) std::this_thread::yield();
  }
  producer.join();
  EXPECT_TRUE(inOrder);
}

}  // namespace
}  // namespace vok::host
