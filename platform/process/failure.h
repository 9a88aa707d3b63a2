// The one way out of vok when it cannot go on: a single "vok: <cause>" line
// on standard error and an exit status saying whose fault it was:
//
//   0  ran and ended (the window closed, Quit, the run's time was up)
//   1  the environment failed: display, memory, threads, files
//   2  a bad setting (an unknown flag, a value out of range)
//
// Start-up refusals and run-time failures alike end here; a normal end is
// exit(0) through the application's terminate:.
//
// fail() may be called from any thread at any moment, also from inside an
// Xlib error handler while another thread holds the display lock, or from a
// new-handler with no memory left: it takes no lock, allocates nothing and
// ends the process with _exit, so no exit handler (which might wait for a
// thread stuck in Xlib) runs. The line waits at most kFailureWriteWaitMs for
// room in standard error (a pipe nobody reads must not keep the process
// alive); if there is none, the process ends without it. When several
// threads fail at once, only the first one's line is written.
//
// installFailureHandlers(), on the main thread before anything else, makes
// memory exhaustion (operator new) and any exception that would otherwise
// terminate the process end through fail() with its cause, and fits malloc
// to an address-space limit (fitMallocToAddressLimit).
#pragma once

#include <string>

namespace vok::platform {

constexpr int kFailureWriteWaitMs = 2000;

enum class ExitStatus : int { ran = 0, environment = 1, badSetting = 2 };

// The parts are joined with nothing between them; null parts are skipped.
[[noreturn]] void fail(ExitStatus status, const char* cause, const char* more = nullptr, const char* evenMore = nullptr,
                       const char* last = nullptr);

// The program's name as its lines start with ("vok").
const char* programName();

void installFailureHandlers();

// The writable memory the display, OpenGL and sound libraries need on top of
// what start-up has taken. Mesa's software rasterizer does not check all of
// its allocations: short of about 200 MB it can crash inside context
// creation, so the platform refuses to start below this, with a line.
constexpr unsigned long kLibraryHeadroomBytes = 256ul << 20;

// Ends the process through fail() when bytes of writable memory cannot be
// mapped (a low `ulimit -v` or `-d`); nothing is touched, and the mapping is
// returned at once. Main thread.
void requireHeadroom(unsigned long bytes, const char* forWhat);

// The address space the system's OpenGL (Mesa's llvmpipe, with its threads
// and LLVM) needs beyond what vok has mapped before its first context. Mesa
// does not check that its threads start: with less room left under an
// address-space limit, pthread_create fails inside it and it crashes. Measured
// with LP_NUM_THREADS=4 and one malloc arena: no crash from about 450 MB of
// room up; this leaves a margin.
constexpr unsigned long kOpenGlAddressSpaceBytes = 640ul << 20;

// Ends the process through fail() when bytes of address space cannot be
// mapped (`ulimit -v`); the mapping is inaccessible, so it does not count
// against a data limit (`ulimit -d`). Main thread.
void requireAddressSpace(unsigned long bytes, const char* forWhat);

// Under an address-space limit, keeps malloc to one arena. glibc gives each
// new thread that allocates an arena of its own, up to eight per CPU, and
// each reserves 64 MB of address space: under `ulimit -v` the arenas of
// Mesa's threads use up the limit and leave no room for the next thread's
// stack. Without such a limit malloc is left as it is. Before any thread.
void fitMallocToAddressLimit();

// " (under a memory limit: address space 683 MB)" when the process runs
// under one (ulimit -v, -d), else "": for a line whose failure the limit may
// explain (a thread whose stack could not be mapped). Allocates; not for a
// new-handler.
std::string memoryLimitNote();

// Writes the bytes to fd, waiting at most timeoutMs in all for room;
// false when not all of them were written. No lock, no allocation.
bool writeWithin(int fd, const char* bytes, unsigned long count, int timeoutMs);

}  // namespace vok::platform
