// The log queue and its writer thread (contract in log_writer.h).
#include "platform/process/log_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/process/failure.h"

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
  int quietSaved = -1;  // the standard error of before while one is quiet, guarded by lock
};

// Never destroyed: the writer thread and exit handlers may use it to the end.
LogQueue& logQueue() {
  static LogQueue* queue = new LogQueue;
  return *queue;
}

// Called with the lock held: a descriptor of the standard error the log
// goes to, the caller's to close with doneWith. A copy, so that it stays
// valid with no lock held while standard error is pointed elsewhere.
int openOutput(const LogQueue& q) {
  int fd = fcntl(q.quietSaved >= 0 ? q.quietSaved : STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  return fd >= 0 ? fd : STDERR_FILENO;
}

void doneWith(int fd) {
  if (fd != STDERR_FILENO) close(fd);
}

void writeAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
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
    int fd = openOutput(q);
    hold.unlock();
    writeAll(fd, batch);
    hold.lock();
    if (q.lines.empty() && q.dropped > q.droppedReported) {
      std::uint64_t lost = q.dropped - q.droppedReported;
      q.droppedReported = q.dropped;
      hold.unlock();
      writeAll(fd, droppedLine(lost));
      hold.lock();
    }
    doneWith(fd);  // before writing ends: a drained log holds no copy of standard error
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
    int fd = openOutput(q);
    hold.unlock();
    writeWithin(fd, line.data(), line.size(), kLogDirectWaitMs);
    doneWith(fd);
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

// Both ends under the queue's lock, so the writer copies either the
// standard error of before or the saved copy of it, never /dev/null.
QuietStandardError::QuietStandardError() {
  LogQueue& q = logQueue();
  std::lock_guard<std::mutex> hold(q.lock);
  if (q.quietSaved >= 0) return;
  int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  if (saved < 0) return;
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, STDERR_FILENO) < 0) {
    if (null >= 0) close(null);
    close(saved);
    return;
  }
  close(null);
  q.quietSaved = saved_ = saved;
}

QuietStandardError::~QuietStandardError() {
  if (saved_ < 0) return;
  LogQueue& q = logQueue();
  std::lock_guard<std::mutex> hold(q.lock);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  q.quietSaved = -1;
}

}  // namespace vok::platform
