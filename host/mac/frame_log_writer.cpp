#include "host/mac/frame_log_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/foundation.h"
#include "platform/process/clock.h"
#include "platform/process/failure.h"

namespace vok::host::mac {
namespace {

constexpr std::size_t kBatchRecords = 256;
// The drain thread's bound per batch: long enough for a slow disk, short
// enough that a stuck file cannot keep the end of the run waiting for it.
constexpr int kDrainWriteMs = 1000;

}  // namespace

bool FrameLogWriter::open(const std::string& path, std::string& error) {
  std::lock_guard<std::timed_mutex> hold(writing_);
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error = std::strerror(errno);
    return false;
  }
  errno = 0;
  if (!platform::writeWithin(fd_, kFrameLogHeader, sizeof kFrameLogHeader - 1, kDrainWriteMs)) {
    error = errno != 0 ? std::strerror(errno) : "no room for the header in time";
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

void FrameLogWriter::writeOut(std::int64_t deadline) {
  FrameRecord batch[kBatchRecords];
  char text[kBatchRecords * kFrameLineMax];
  for (;;) {
    std::size_t n = ring_.pop(batch, kBatchRecords);
    if (n == 0 || broken_ || fd_ < 0) return;  // a broken log only empties the ring
    std::size_t length = 0;
    for (std::size_t i = 0; i < n; ++i) length += formatFrameRecord(batch[i], text + length);
    std::int64_t left = (deadline - platform::monotonicNs()) / 1000000;
    if (left <= 0 || !platform::writeWithin(fd_, text, length, static_cast<int>(left))) {
      broken_ = true;
      NSLog("frame log: cannot write \"%s\" in time; it ends here, the run goes on"_ns, path_.c_str());
      return;
    }
  }
}

bool FrameLogWriter::drainWithin(int timeoutMs) {
  std::int64_t deadline = platform::monotonicNs() + std::int64_t{timeoutMs} * 1000000;
  std::unique_lock<std::timed_mutex> hold(writing_, std::chrono::milliseconds(timeoutMs));
  if (!hold.owns_lock()) return false;
  writeOut(deadline);
  return !broken_;
}

bool FrameLogWriter::startDraining() {
  try {
    // Thread: the drain thread, until the process ends.
    std::thread([this] {
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kDrainPeriodMs));
        drainWithin(kDrainWriteMs);
      }
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace vok::host::mac
