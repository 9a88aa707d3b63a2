// The log queue and its writer thread (contract in log_writer.h).
#include "platform/log_writer.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/failure.h"
#include "platform/sdl_session.h"

namespace vok::platform {
namespace {

struct LogQueue {
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::string> lines;  // guarded by lock
  std::size_t bytes = 0;          // of lines, guarded by lock
  bool writing = false;           // the writer holds lines taken off the queue
  std::uint64_t dropped = 0;      // guarded by lock
  std::uint64_t droppedReported = 0;  // guarded by lock
  bool writerStarted = false;
  bool writerFailed = false;
};

// Never destroyed: the writer thread and exit handlers may use it to the end.
LogQueue& logQueue() {
  static LogQueue* queue = new LogQueue;
  return *queue;
}

void writeAll(const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::string droppedLine(std::uint64_t count) {
  return std::string(programName()) + ": " + std::to_string(count) +
         " log lines were dropped while standard error could not take them\n";
}

// The writer thread: takes every queued line at once and writes them with no
// lock held; a blocked write blocks only this thread. The note of lines lost
// comes once the queue has been caught up with, after the lines kept.
void runWriter() {
  LogQueue& q = logQueue();
  std::unique_lock<std::mutex> hold(q.lock);
  for (;;) {
    q.changed.wait(hold, [&] { return !q.lines.empty(); });
    std::string batch;
    for (const std::string& line : q.lines) batch += line;
    q.lines.clear();
    q.bytes = 0;
    q.writing = true;
    hold.unlock();
    writeAll(batch);
    hold.lock();
    if (q.lines.empty() && q.dropped > q.droppedReported) {
      std::uint64_t lost = q.dropped - q.droppedReported;
      q.droppedReported = q.dropped;
      hold.unlock();
      writeAll(droppedLine(lost));
      hold.lock();
    }
    q.writing = false;
    q.changed.notify_all();
  }
}

void drainAtExit() { drainLog(kLogDrainWaitMs); }

// Called with the lock held.
void startWriter(LogQueue& q) {
  q.writerStarted = true;
  try {
    std::thread(runWriter).detach();
    std::atexit(&drainAtExit);
  } catch (const std::system_error&) {
    q.writerFailed = true;
  }
}

}  // namespace

void queueLogLine(std::string line) {
  LogQueue& q = logQueue();
  std::unique_lock<std::mutex> hold(q.lock);
  if (!q.writerStarted) startWriter(q);
  if (q.writerFailed) {
    hold.unlock();
    writeWithin(STDERR_FILENO, line.data(), line.size(), kLogDirectWaitMs);
    return;
  }
  if (q.bytes + line.size() > kLogQueueBytes) {
    ++q.dropped;
    return;
  }
  q.bytes += line.size();
  q.lines.push_back(std::move(line));
  q.changed.notify_all();
}

bool drainLog(int timeoutMs) {
  LogQueue& q = logQueue();
  std::unique_lock<std::mutex> hold(q.lock);
  return q.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [&] { return q.writerFailed || (q.lines.empty() && !q.writing); });
}

std::uint64_t droppedLogLines() {
  LogQueue& q = logQueue();
  std::lock_guard<std::mutex> hold(q.lock);
  return q.dropped;
}

}  // namespace vok::platform
