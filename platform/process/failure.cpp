// Ending the process on failure (contract in failure.h).
#include "platform/process/failure.h"

#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "platform/process/clock.h"

namespace vok::platform {
namespace {

constexpr unsigned long kLineBytes = 512;

long long nowMs() { return monotonicNs() / 1000000; }

void append(char* line, unsigned long& used, const char* text) {
  for (; text && *text && used < kLineBytes - 1; ++text) line[used++] = *text;
}

void outOfMemory() { fail(ExitStatus::environment, "out of memory"); }

// The exception's own words where it has them; a rethrow inside a terminate
// handler is the standard way to reach the exception in flight.
void uncaughtException() {
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      fail(ExitStatus::environment, "out of memory");
    } catch (const std::exception& e) {
      fail(ExitStatus::environment, "stopped by an unexpected failure: ", e.what());
    } catch (...) {
    }
  }
  fail(ExitStatus::environment, "stopped by an unexpected failure");
}

}  // namespace

bool writeWithin(int fd, const char* bytes, unsigned long count, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  while (count > 0) {
    long long left = deadline - nowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    // POLLOUT on a pipe means at least a page is free, so a short write of a
    // line does not block for long.
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<unsigned long>(n);
  }
  return true;
}

void fail(ExitStatus status, const char* cause, const char* more, const char* evenMore, const char* last) {
  // Two threads can meet the same failure at once (both inside Xlib when the
  // server goes): the first one speaks and ends the process, the others wait
  // for that end.
  static std::atomic<bool> failing{false};
  if (failing.exchange(true)) {
    for (;;) pause();
  }
  char line[kLineBytes];
  unsigned long used = 0;
  append(line, used, programName());
  append(line, used, ": ");
  append(line, used, cause);
  append(line, used, more);
  append(line, used, evenMore);
  append(line, used, last);
  line[used++] = '\n';
  writeWithin(STDERR_FILENO, line, used, kFailureWriteWaitMs);
  _exit(static_cast<int>(status));
}

const char* programName() { return program_invocation_short_name; }

void requireHeadroom(unsigned long bytes, const char* forWhat) {
  void* room = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) fail(ExitStatus::environment, "not enough memory for ", forWhat, ": ", std::strerror(errno));
  munmap(room, bytes);
}

void requireAddressSpace(unsigned long bytes, const char* forWhat) {
  void* room = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) {
    std::string note = memoryLimitNote();
    fail(ExitStatus::environment, "not enough memory for ", forWhat, ": ", (std::strerror(errno) + note).c_str());
  }
  munmap(room, bytes);
}

void fitMallocToAddressLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
}

std::string memoryLimitNote() {
  std::string limits;
  const std::pair<decltype(RLIMIT_AS), const char*> kinds[] = {{RLIMIT_AS, "address space"}, {RLIMIT_DATA, "data"}};
  for (const auto& [resource, name] : kinds) {
    rlimit limit{};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) continue;
    limits += std::string(limits.empty() ? "" : ", ") + name + " " + std::to_string(limit.rlim_cur >> 20) + " MB";
  }
  return limits.empty() ? "" : " (under a memory limit: " + limits + ")";
}

void installFailureHandlers() {
  fitMallocToAddressLimit();
  std::set_new_handler(&outOfMemory);
  std::set_terminate(&uncaughtException);
}

}  // namespace vok::platform
