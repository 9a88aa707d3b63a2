/*
 * Starts X servers, the program under test and helper commands with fork and exec, and gathers
 * what they leave: a display number, an exit status, output text. A test makes a display first and
 * hands its name to Program, run or sendDeleteWindow; declared in that order, the program is
 * destroyed before its server. Program and run build their child's environment with
 * environmentFor, while Xvfb inherits the caller's. Whoever forks a child also reaps it, and a pid
 * is not signalled again once it has been reaped.
 */
#include "tests/e2e/harness.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace vok::e2e {
namespace {

// The result points into the given strings, which must outlive it and stay unchanged until exec.
// The null at the end is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// What the caller's environment may pass on: what finds programs and
// libraries, the locale, and the sanitizers' options. Nothing of vok's own
// (VOK_*), nor Mesa's (LP_NUM_THREADS, LIBGL_*), nor a display: each test
// says what it runs with.
bool passedOn(const std::string& key) {
  static const char* const kept[] = {"PATH",   "HOME",         "USER",         "LOGNAME",       "LANG",        "TZ",
                                     "TMPDIR", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"};
  for (const char* name : kept) {
    if (key == name) return true;
  }
  return key.rfind("LC_", 0) == 0;
}

// The allowed part of the environment, DISPLAY set (or not, when display is
// empty), and the test's own variables.
std::vector<std::string> environmentFor(const std::string& display, const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    // A variable the test sets is dropped from the inherited part: with the name in the list
    // twice, a lookup would normally find the caller's value first.
    if (!passedOn(key) || extra.count(key)) continue;
    env.push_back(entry);
  }
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  for (const auto& [key, value] : extra) env.push_back(key + "=" + value);
  return env;
}

// Reads one byte at a time so that nothing past the newline is consumed. Each poll lasts at most
// 100 ms, so the deadline is looked at regularly. Timeout, end of file and a read error all give
// an empty string, even when part of a line had arrived.
std::string readLine(int fd, int timeoutMs) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

}  // namespace

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

VirtualDisplay::VirtualDisplay(int width, int height, const ServerOptions& options) {
  int fds[2];
  if (pipe(fds) != 0) return;
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fds[1])};
  // Two screens of 640 by 360 give "-screen 0 640x360x24 -screen 1 640x360x24".
  for (int n = 0; n < options.screens; ++n) argv.insert(argv.end(), {"-screen", std::to_string(n), screen});
  argv.insert(argv.end(), {"-nolisten", "tcp", "-noreset"});
  if (!options.glx) argv.insert(argv.end(), {"-extension", "GLX"});
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    auto args = pointers(argv);
    execvp(args[0], args.data());
    // _exit leaves without running the exit handlers or flushing the stdio buffers copied from the
    // test process.
    _exit(127);
  }
  // With the parent's copy of the write end closed, a server that dies early shows as end of file;
  // otherwise readLine would wait its full 15 s.
  close(fds[1]);
  std::string number = readLine(fds[0], 15000);
  close(fds[0]);
  if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  // This also covers a server already ended by kill(). The check matters: signalling pid -1 would
  // reach every process the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

void VirtualDisplay::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

SilentServer::SilentServer() {
  mkdir("/tmp/.X11-unix", 01777);
  for (int n = 900; n < 1000 && name_.empty(); ++n) {
    std::string lock = "/tmp/.X" + std::to_string(n) + "-lock", path = "/tmp/.X11-unix/X" + std::to_string(n);
    if (access(path.c_str(), F_OK) == 0) continue;
    // O_EXCL makes the test and the claim one step, so two processes cannot both take a number.
    int held = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
    if (held < 0) continue;
    // The lock file's format: the owner's pid in ten columns, a newline.
    char pid[16];
    // Pid 4242 becomes six spaces, the four digits and a newline: 11 bytes.
    int length = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
    bool written = write(held, pid, static_cast<std::size_t>(length)) == length;
    close(held);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // SOCK_CLOEXEC keeps the programs started later from inheriting the listening socket.
    int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!written || listening < 0 || bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listening, 16) != 0) {
      if (listening >= 0) close(listening);
      unlink(lock.c_str());
      continue;
    }
    // Nothing calls accept: the kernel completes connections into the queue of 16, so a client
    // connects and then waits for an answer.
    socket_ = listening;
    socketPath_ = path;
    lockPath_ = lock;
    name_ = ":" + std::to_string(n);
  }
}

SilentServer::~SilentServer() {
  if (socket_ < 0) return;
  close(socket_);
  unlink(socketPath_.c_str());
  unlink(lockPath_.c_str());
}

Program::Program(const std::string& path, const std::string& display, const std::map<std::string, std::string>& env)
    : Program(path, display, [&] {
        Launch launch;
        launch.env = env;
        return launch;
      }()) {}

Program::Program(const std::string& path, const std::string& display, const Launch& launch) {
  char pattern[] = "/tmp/vok-e2e-XXXXXX";
  // mkdtemp writes the chosen name into pattern itself. The fallback /tmp fails the prefix test in
  // the destructor and so is never removed.
  directory_ = mkdtemp(pattern) ? pattern : "/tmp";
  std::vector<std::string> environment = environmentFor(display, launch.env);
  std::string out = directory_ + "/stdout";
  std::string err = directory_ + "/stderr";
  int errorPipe[2] = {-1, -1};
  const bool pipedError = launch.unreadStandardError || launch.fullStandardError;
  if (pipedError && pipe(errorPipe) != 0) return;
  if (launch.fullStandardError) {
    // Filled without blocking, then made blocking again: the program gets
    // the pipe as a user's shell would hand it over.
    std::string fill(1 << 16, 'x');
    fcntl(errorPipe[1], F_SETFL, O_NONBLOCK);
    while (write(errorPipe[1], fill.data(), fill.size()) > 0) {
    }
    // The flag belongs to the open pipe, not to one descriptor, so the child would inherit
    // non-blocking writes if it were left set.
    fcntl(errorPipe[1], F_SETFL, 0);
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    if (pipedError) {
      dup2(errorPipe[1], STDERR_FILENO);
      close(errorPipe[0]);
      close(errorPipe[1]);
    } else {
      dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    }
    // Closing comes after the redirections, which would otherwise open the descriptors again.
    for (int fd : launch.closedDescriptors) close(fd);
    for (const Limit& limit : launch.limits) {
      // Soft and hard limit are equal, so an unprivileged program cannot raise its own limit.
      rlimit value{static_cast<rlim_t>(limit.bytes), static_cast<rlim_t>(limit.bytes)};
      if (setrlimit(limit.resource, &value) != 0) _exit(125);
    }
    if (chdir(directory_.c_str()) != 0) _exit(126);
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    auto args = pointers(argv);
    auto envp = pointers(environment);
    // execve does not search PATH, and the directory has just changed, so path should be absolute.
    execve(path.c_str(), args.data(), envp.data());
    _exit(127);
  }
  if (pipedError) {
    close(errorPipe[1]);
    // The read end is kept open: without a reader, writes would fail or raise SIGPIPE instead of
    // filling the pipe.
    unreadPipe_ = errorPipe[0];
  }
}

Program::~Program() {
  if (running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (unreadPipe_ >= 0) close(unreadPipe_);
  std::string command = "rm -rf '" + directory_ + "'";
  if (directory_.rfind("/tmp/vok-e2e-", 0) == 0 && std::system(command.c_str()) != 0) {
  }
}

bool Program::running() {
  // Once the status is stored the child has been reaped, and its pid must not be waited for again.
  if (status_ || pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  // Exit status 2 is stored as 2, an end by SIGTERM as -15.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return false;
}

std::optional<int> Program::waitForExit(int timeoutMs) {
  for (int waited = 0; running() && waited < timeoutMs; waited += 20) sleepMs(20);
  // Asking again catches an exit during the last sleep. A program that was never started also
  // gives nullopt, as its status stays empty.
  return running() ? std::nullopt : status_;
}

namespace {

// A file that cannot be opened reads as empty, which is what standardError() gives when standard
// error is a pipe.
std::string contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string Program::standardError() const { return contents(directory_ + "/stderr"); }
std::string Program::standardOutput() const { return contents(directory_ + "/stdout"); }

int run(const std::string& display, const std::vector<std::string>& argv, std::string* out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  std::vector<std::string> environment = environmentFor(display, {});
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    std::vector<std::string> args = argv;
    auto a = pointers(args);
    auto e = pointers(environment);
    execvpe(a[0], a.data(), e.data());
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char buffer[256];
  // The output is drained before waitpid: a child blocked on a full pipe would never exit. There
  // is no timeout, so the command must end by itself.
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool sendDeleteWindow(const std::string& displayName) {
  std::string ids;
  if (run(displayName, {"xdotool", "search", "--name", "^vok$"}, &ids) != 0 || ids.empty()) return false;
  // Only the first id is used: "4194307\n8388611\n" gives 4194307.
  Window window = std::stoul(ids);
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
  // XSync waits until the server has processed the request, before the connection is closed.
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

}  // namespace vok::e2e
