// Where NSLog's lines go: a queue in memory and a thread of its own that
// writes them to standard error, so that no caller ever waits on the output.
//
// A standard error that nobody reads (a pipe whose reader stopped) fills up,
// and a write to it blocks until there is room, possibly for ever. Writing
// from the main thread would then stop its event loop: no quit, no close.
// Here the caller only appends to a queue of at most kLogQueueBytes; a line
// that does not fit is dropped and counted, and once the writer can write
// again it says, in one line of its own, how many lines were lost.
//
// At process exit (exit(), not _exit()) the lines still queued are written,
// waiting at most kLogDrainWaitMs in all, so a quit is never held up by the
// output for longer than that.
//
// Threads: queueLogLine from any thread; the writer thread starts with the
// first line. If it cannot be started, lines are written by the caller,
// waiting at most kLogDirectWaitMs each, and dropped when there is no room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vok::platform {

constexpr std::size_t kLogQueueBytes = 256 * 1024;
constexpr int kLogDrainWaitMs = 1000;
constexpr int kLogDirectWaitMs = 100;

// line must end with its newline.
void queueLogLine(std::string line);

// Waits until every queued line has been written, or timeoutMs has passed;
// true when the queue is empty. Any thread.
bool drainLog(int timeoutMs);

// Lines dropped so far because the queue was full.
std::uint64_t droppedLogLines();

// Points standard error at /dev/null while it lives, for a library that
// prints complaints there; the log's lines still reach the standard error of
// before, since the writer writes to a copy of it taken under the queue's
// lock. Lines written to standard error directly meanwhile go nowhere. One at
// a time: one made while another lives does nothing. Any thread; when the
// redirect cannot be made, standard error is left as it is.
class QuietStandardError {
 public:
  QuietStandardError();
  ~QuietStandardError();
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace vok::platform
