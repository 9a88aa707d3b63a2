// The renderer probe and the process it runs in (contract in
// renderer_probe.h).
#include "platform/present/renderer_probe.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/display/session.h"
#include "platform/process/clock.h"
#include "platform/process/failure.h"

// Passed on unchanged to posix_spawn, so that the probe sees the same DISPLAY and OpenGL settings
// as the parent.
extern char** environ;

namespace vok::platform {
namespace {

// ---- The probe process

// Its exit statuses: 0 found, kEndStatusBase + the ProbeEnd otherwise, clear
// of the small statuses a crash inside a sanitizer or a library exits with.
constexpr int kEndStatusBase = 40;
// Beyond the parent's wait: a probe whose parent has gone ends by itself.
constexpr unsigned kProbeAlarmSeconds = 3 * kRendererProbeWaitMs / 1000;

// _exit skips exit handlers and static destructors, which must not run in a process that never
// reached main. endedBy subtracts kEndStatusBase again to recover the ProbeEnd.
[[noreturn]] void endProbe(ProbeEnd end) { _exit(end == ProbeEnd::found ? 0 : kEndStatusBase + static_cast<int>(end)); }

// Xlib's own handler would print and exit with status 1, which endedBy would take for a crash.
int probeRefused(Display*, XErrorEvent*) { endProbe(ProbeEnd::refused); }
int probeLost(Display*) { endProbe(ProbeEnd::lost); }

struct Footprint {
  unsigned long long mapped = 0;  // address space, bytes
  unsigned long long data = 0;    // writable private memory and stack, bytes
};

Footprint ownFootprint() {
  Footprint f;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
    // statm counts pages: a size of 1000 with 4096-byte pages is 4096000 bytes. If the file cannot
    // be read or has fewer than six numbers, both fields stay 0.
    if (std::fscanf(statm, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib, &data) == 6) {
      const auto page = static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
      f.mapped = size * page;
      f.data = data * page;
    }
    std::fclose(statm);
  }
  return f;
}

// Maps, untouched, the memory the parent has and this process has not, so
// that what is left under a limit is what the parent has left.
void takeOnFootprint(const Footprint& parent) {
  Footprint own = ownFootprint();
  unsigned long long more = 0;
  // The numbers are unsigned, so each difference is taken only when the parent has more; otherwise
  // it would wrap to a huge value. One private writable mapping counts as address space and as
  // data, so the larger difference covers both. With a parent at 500 MB mapped and 300 MB data,
  // and 200 and 50 here, the differences are 300 and 250, and 300 MB are mapped.
  if (parent.mapped > own.mapped) more = parent.mapped - own.mapped;
  if (parent.data > own.data && parent.data - own.data > more) more = parent.data - own.data;
  if (more == 0) return;
  // Stays mapped until the process ends, since it has to weigh on the limit while OpenGL loads and
  // makes its context.
  void* held = mmap(nullptr, more, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (held == MAP_FAILED) endProbe(ProbeEnd::noMemory);
}

// argv: the program, kRendererProbeArgument, the parent's pid, its mapped
// bytes, its data bytes. Standard output is the pipe the parent reads.
[[noreturn]] void runProbe(char** argv) {
  // The death signal is requested before the parent is checked. A parent that died earlier shows
  // up as a different getppid, and one that dies later triggers the signal, so no gap is left
  // between the two.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != static_cast<pid_t>(std::strtol(argv[2], nullptr, 10))) endProbe(ProbeEnd::noDisplay);
  alarm(kProbeAlarmSeconds);
  fitMallocToAddressLimit();
  takeOnFootprint({std::strtoull(argv[3], nullptr, 10), std::strtoull(argv[4], nullptr, 10)});
  // Both handlers are installed before the display is opened, so that they cover the connection
  // from its first request.
  XSetErrorHandler(&probeRefused);
  XSetIOErrorHandler(&probeLost);
  Display* display = XOpenDisplay(nullptr);
  if (!display) endProbe(ProbeEnd::noDisplay);
  int errorBase = 0, eventBase = 0;
  if (!glXQueryExtension(display, &errorBase, &eventBase)) endProbe(ProbeEnd::noGlx);
  int screen = DefaultScreen(display);
  int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 1, GLX_GREEN_SIZE, 1, GLX_BLUE_SIZE, 1, None};
  XVisualInfo* visual = glXChooseVisual(display, screen, attributes);
  if (!visual) endProbe(ProbeEnd::noVisual);
  XSetWindowAttributes set{};
  // The chosen visual may differ from the root window's. The X server then refuses a window that
  // inherits its colormap or border, so both are given explicitly.
  set.colormap = XCreateColormap(display, RootWindow(display, screen), visual->visual, AllocNone);
  Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0, 16, 16, 0, visual->depth, InputOutput,
                                visual->visual, CWColormap | CWBorderPixel, &set);
  GLXContext context = glXCreateContext(display, visual, nullptr, True);
  if (!context || !glXMakeCurrent(display, window, context)) endProbe(ProbeEnd::noContext);
  // X errors arrive asynchronously. Waiting for the server here lets a refused request reach
  // probeRefused before the renderer is reported as found.
  XSync(display, False);
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!renderer) endProbe(ProbeEnd::noContext);
  std::string line = std::string(renderer) + "\n";
  writeWithin(STDOUT_FILENO, line.data(), line.size(), kRendererProbeWaitMs);
  endProbe(ProbeEnd::found);
}

// glibc calls the constructors of the program with its arguments.
__attribute__((constructor)) void serveRendererProbe(int argc, char** argv, char**) {
  // Runs before main, so a probe process never starts the program proper. The five arguments are
  // those spawnProbe passes; any other start falls through to main.
  if (argc == 5 && std::strcmp(argv[1], kRendererProbeArgument) == 0) runProbe(argv);
}

// ---- The parent's side

struct Probe {
  bool done = false;
  bool softwareOnly = true;
  RendererProbe result;
};

// Main thread until done, read-only after.
Probe& probe() {
  // Never freed, so the reference rendererProbe returns stays valid even during static
  // destruction.
  static Probe* instance = new Probe;
  return *instance;
}

// Reads the renderer line until the probe closes its end or the deadline passes.
bool readRenderer(int fd, std::int64_t deadline, std::string& into) {
  char buffer[512];
  for (;;) {
    // The time left is worked out anew on each turn, so interruptions and partial reads cannot
    // stretch the total wait. Less than a millisecond rounds down to 0 and counts as expired.
    std::int64_t left = (deadline - monotonicNs()) / 1000000;
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    // Output past the cap is still read but dropped, so that the probe does not block on a full
    // pipe. The size is checked before appending, so the string can reach 4095 + 512 = 4607 bytes.
    if (into.size() < 4096) into.append(buffer, static_cast<std::size_t>(n));
  }
}

// The probe's status, or -1 when it has not ended by the deadline.
int waitForProbe(pid_t pid, std::int64_t deadline) {
  for (;;) {
    int status = 0;
    // waitpid has no timeout, so the child is polled every 2 ms. The deadline is checked after the
    // poll, so a probe that has already ended is collected even when time is up.
    pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    // The status cannot be had, for example because the child was reaped elsewhere. 0 makes
    // endedBy judge by the output alone.
    if (ended < 0 && errno != EINTR) return 0;
    if (monotonicNs() >= deadline) return -1;
    sleepUntilNs(monotonicNs() + 2000000);
  }
}

RendererProbe endedBy(int status, std::string output) {
  RendererProbe result;
  if (WIFSIGNALED(status)) {
    result.end = ProbeEnd::crashed;
    result.signal = WTERMSIG(status);
    return result;
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 0) {
    if (!output.empty() && output.back() == '\n') output.pop_back();
    // A clean exit without a renderer line does not count as found.
    result.end = output.empty() ? ProbeEnd::noContext : ProbeEnd::found;
    result.renderer = output;
  } else if (code > kEndStatusBase && code <= kEndStatusBase + static_cast<int>(ProbeEnd::noMemory)) {
    // The range ends at noMemory, so an end the probe itself reports must not be placed after it
    // in the enum.
    result.end = static_cast<ProbeEnd>(code - kEndStatusBase);
  } else {
    result.end = ProbeEnd::crashed;  // an abort a library turned into a status
  }
  return result;
}

RendererProbe spawnProbe() {
  RendererProbe result;
  int ends[2];
  // Close-on-exec keeps both ends out of other programs started meanwhile. The probe still gets
  // its standard output, because dup2 makes a copy without that flag.
  if (pipe2(ends, O_CLOEXEC) != 0) {
    result.error = std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Mesa's complaints are the probe's failure, said by the parent in one line.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec, and blocked ones stay blocked. Without the default
  // action and the empty mask, the probe's alarm might never end it.
  sigaddset(&defaults, SIGALRM);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  Footprint own = ownFootprint();
  std::string name = programName(), parent = std::to_string(getpid()), mapped = std::to_string(own.mapped),
              data = std::to_string(own.data);
  char* argv[] = {name.data(), const_cast<char*>(kRendererProbeArgument), parent.data(), mapped.data(), data.data(),
                  nullptr};
  pid_t pid = -1;
  // Starts this same program again, where serveRendererProbe recognises the argument. posix_spawn
  // returns its error number, which is why strerror below gets spawned and not errno.
  int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // While the parent held its own copy of the write end, readRenderer would never see the end of
  // the output and would wait out the deadline.
  close(ends[1]);
  if (spawned != 0) {
    close(ends[0]);
    result.error = std::strerror(spawned);
    return result;
  }
  // Reading and waiting share one deadline, so together they take no longer than the single limit.
  std::int64_t deadline = monotonicNs() + std::int64_t{kRendererProbeWaitMs} * 1000000;
  std::string output;
  readRenderer(ends[0], deadline, output);
  close(ends[0]);
  int status = waitForProbe(pid, deadline);
  if (status < 0) {
    // The blocking waitpid after SIGKILL reaps the child, so no zombie stays behind. Output
    // already read is discarded.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    result.end = ProbeEnd::timedOut;
    return result;
  }
  return endedBy(status, output);
}

}  // namespace

// Matches part of the name, case-sensitively, because drivers add details after it. A missing name
// counts as software.
bool isSoftwareRendererName(const char* renderer) {
  static const char* const software[] = {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"};
  if (!renderer) return true;
  for (const char* name : software) {
    if (std::strstr(renderer, name)) return true;
  }
  return false;
}

const RendererProbe& rendererProbe() {
  Probe& p = probe();
  if (p.done) return p.result;
  // A failed probe counts as done too and is not repeated.
  p.done = true;
  if (!displayConnected()) {
    p.result.end = ProbeEnd::noDisplay;
  } else if (!displayOffersGlx()) {
    p.result.end = ProbeEnd::noGlx;
  } else {
    p.result = spawnProbe();
    // Whatever the probe met, a server that went while it ran explains it.
    if (p.result.end != ProbeEnd::found) requireXServer();
  }
  p.softwareOnly = p.result.end != ProbeEnd::found || isSoftwareRendererName(p.result.renderer.c_str());
  return p.result;
}

bool softwareRendererOnly() {
  rendererProbe();
  return probe().softwareOnly;
}

std::string describeRenderer(const RendererProbe& probe) {
  switch (probe.end) {
    case ProbeEnd::found:
      return probe.renderer;
    case ProbeEnd::noDisplay:
      return "the OpenGL probe could not open the display";
    case ProbeEnd::noGlx:
      return "the display offers no OpenGL (GLX)";
    case ProbeEnd::noVisual:
      return "the display offers no OpenGL visual";
    case ProbeEnd::noContext:
      return "OpenGL could not make a context";
    case ProbeEnd::refused:
      return "the X server refused the OpenGL library's request";
    case ProbeEnd::lost:
      return "the connection to the X server broke while OpenGL made a context";
    case ProbeEnd::noMemory:
      return "no memory left to make an OpenGL context";
    case ProbeEnd::crashed:
      // endedBy sets signal only for a probe that a signal ended; an unexpected exit status
      // arrives here without one.
      if (probe.signal == 0) return "the OpenGL library aborted making a context";
      return "the OpenGL library was ended by signal " + std::to_string(probe.signal) + " (" +
             strsignal(probe.signal) + ") making a context";
    case ProbeEnd::timedOut:
      return "OpenGL made no context within " + std::to_string(kRendererProbeWaitMs / 1000) + " s";
    case ProbeEnd::notStarted:
      return "the OpenGL probe could not be started (" + probe.error + ")";
  }
  return {};
}

void requireSystemGlContext() {
  const RendererProbe& probe = rendererProbe();
  // A probe that could not be started says nothing about OpenGL itself, so that case goes on like
  // a found renderer, with only the address space checked.
  if (probe.end == ProbeEnd::found || probe.end == ProbeEnd::notStarted) {
    requireAddressSpace(kOpenGlAddressSpaceBytes, "OpenGL");
    return;
  }
  requireXServer();
  std::string limit = memoryLimitNote();
  if (!limit.empty()) {
    fail(ExitStatus::environment, "not enough memory for OpenGL: ", describeRenderer(probe).c_str(), limit.c_str());
  }
  // The other ends return quietly: the caller goes on to create the real window and context, and
  // failContext reports it if SDL fails there.
  if (probe.end == ProbeEnd::crashed || probe.end == ProbeEnd::timedOut || probe.end == ProbeEnd::noGlx ||
      probe.end == ProbeEnd::noVisual) {
    fail(ExitStatus::environment, "OpenGL cannot make a context here: ", describeRenderer(probe).c_str());
  }
}

}  // namespace vok::platform
