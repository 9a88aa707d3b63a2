// The frame log's file (format in host/frame_log.h): opened at the start of
// a fixed-count run, filled from the ring by a drain thread and once more at
// the end of the run.
//
// open runs on the main thread before the display is opened: it creates or
// truncates the file and writes the header, and on failure gives the cause
// (strerror) instead. The file is opened non-blocking, so a FIFO without a
// reader cannot hold the open, and every write waits at most its bound for
// room (platform::writeWithin), like the statistics line. The display-link
// thread only pushes into ring(); startDraining starts the thread that writes
// what it holds every kDrainPeriodMs; drainWithin writes what is left, taking
// the writer's lock and the room in the file within a bound in all, from
// whichever thread ends the run. A write that fails or times out is said once
// on standard error (NSLog) and the log ends there; the run goes on.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "host/frame_log.h"

namespace vok::host::mac {

constexpr int kDrainPeriodMs = 100;
constexpr std::size_t kFrameRingRecords = std::size_t{1} << 15;  // 9 min at 60 Hz

class FrameLogWriter {
 public:
  FrameLogWriter() : ring_(kFrameRingRecords) {}
  bool open(const std::string& path, std::string& error);
  FrameRing& ring() { return ring_; }
  // False when the thread cannot start; the records are then written at the end.
  bool startDraining();
  // False when the lock or the room could not be had within timeoutMs.
  bool drainWithin(int timeoutMs);

 private:
  void writeOut(std::int64_t deadline);

  FrameRing ring_;
  std::timed_mutex writing_;  // one writer at a time; the fields below are its
  int fd_ = -1;
  bool broken_ = false;
  std::string path_;
};

}  // namespace vok::host::mac
