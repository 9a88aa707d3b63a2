// The frame log of a fixed-count run: one record per display refresh, the
// ring that carries the records from the display-link thread to the thread
// that writes them, and their text.
//
// The file is text, one line per refresh after a header line that names the
// columns, fields separated by one space:
//
//   refresh due_ns wake_ns update_end_ns render_end_ns present_end_ns server_wait_ns skipped
//
//   refresh         the callback's number in the run, from 0; a gap means
//                   records lost because the writer fell behind (never seen
//                   while it keeps up; the ring holds minutes)
//   due_ns          the refresh boundary the callback was due at
//   wake_ns         when the display link's thread woke for it
//   update_end_ns   when the frame step's last update returned (its start
//                   when the step ran no update: a skipped or stopped call)
//   render_end_ns   when render returned (update_end_ns when none ran)
//   present_end_ns  when the upload, draw and swap were done
//   server_wait_ns  of the present, the time spent waiting for the X server
//                   to finish reading an earlier image (XShm completion);
//                   0 for the OpenGL present
//   skipped         refresh boundaries that passed without a callback since
//                   the previous record, because that one overran
//
// All times are nanoseconds on CLOCK_MONOTONIC (the clock of every time
// stamp vok takes). So wake_ns - due_ns is the scheduling delay,
// render_end_ns - wake_ns the frame step (with the GL lock), present_end_ns -
// render_end_ns the present; a record with skipped > 0 follows one whose
// present_end_ns came after its due_ns plus one period.
//
// FrameRing is single-producer (the display-link thread: push never blocks,
// allocates or touches a page for the first time) and single-consumer (one
// writer at a time, the caller's lock); its storage is allocated and touched
// at creation. Pure otherwise; nothing here fails.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vok::host {

struct FrameRecord {
  std::int64_t refresh = 0;
  std::int64_t dueNs = 0;
  std::int64_t wakeNs = 0;
  std::int64_t updateEndNs = 0;
  std::int64_t renderEndNs = 0;
  std::int64_t presentEndNs = 0;
  std::int64_t serverWaitNs = 0;
  std::int64_t skipped = 0;
};

inline constexpr char kFrameLogHeader[] =
    "refresh due_ns wake_ns update_end_ns render_end_ns present_end_ns server_wait_ns skipped\n";
// The longest line formatFrameRecord writes, its newline included.
constexpr std::size_t kFrameLineMax = 8 * 21;

// Writes the record's line (with its newline) at out, which has room for
// kFrameLineMax bytes; returns its length.
std::size_t formatFrameRecord(const FrameRecord& record, char* out);

class FrameRing {
 public:
  // capacity: a power of two.
  explicit FrameRing(std::size_t capacity);
  // Producer. False when the ring is full: the record is lost.
  bool push(const FrameRecord& record);
  // Consumer. Moves up to `most` of the oldest records to out; how many.
  std::size_t pop(FrameRecord* out, std::size_t most);
  std::size_t capacity() const { return slots_.size(); }

 private:
  std::vector<FrameRecord> slots_;
  std::atomic<std::uint64_t> head_{0};  // records pushed, written by the producer
  std::atomic<std::uint64_t> tail_{0};  // records popped, written by the consumer
};

}  // namespace vok::host
