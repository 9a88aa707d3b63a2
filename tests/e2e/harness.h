// What the end-to-end tests drive: a virtual X server of their own, the
// program under test, and xdotool.
//
// VirtualDisplay starts Xvfb on a display number it picks itself (-displayfd),
// listening on the local socket only, and stops it when it goes. Program
// starts a binary with its standard output and error in files, on a given
// display (or none), with an environment of its own (the caller's PATH,
// locale and sanitizer options, and what the test sets; no VOK_* of the
// caller's), and kills it when it goes if it is still running. All
// waits poll with a deadline; nothing here asserts on how long things take.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vok::e2e {

// How the virtual server differs from a plain one-screen server with GLX.
struct ServerOptions {
  int screens = 1;   // each width x height; DISPLAY=:N.1 names the second
  bool glx = true;   // false: started with -extension GLX
};

class VirtualDisplay {
 public:
  VirtualDisplay(int width, int height, const ServerOptions& options = {});
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  bool ok() const { return !name_.empty(); }
  // ":N"
  const std::string& name() const { return name_; }
  // Ends the server at once (SIGKILL), as a crash would.
  void kill();

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A display number where connections are accepted and never answered: a
// listening socket in /tmp/.X11-unix that nobody reads, taken from the free
// numbers :900-:999 with a lock file, so that no X server picks it meanwhile.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }

 private:
  int socket_ = -1;
  std::string name_, socketPath_, lockPath_;
};

// A resource limit set in the child before it runs the program (setrlimit).
struct Limit {
  int resource;  // RLIMIT_AS, RLIMIT_DATA, ...
  long bytes;
};

// How the program is started beyond its display. Not an aggregate, so that
// a braced list of variables still means the environment alone.
struct Launch {
  Launch() = default;
  std::map<std::string, std::string> env;
  std::vector<std::string> args;  // after the program's name
  std::vector<Limit> limits;
  // Standard error is a pipe that the test holds open and never reads.
  bool unreadStandardError = false;
  // ... and that pipe is full before the program starts.
  bool fullStandardError = false;
  // Descriptors closed in the child before the program runs (2: `2>&-`).
  std::vector<int> closedDescriptors;
};

class Program {
 public:
  // display: ":N", or empty to start with no DISPLAY at all.
  Program(const std::string& path, const std::string& display, const std::map<std::string, std::string>& env = {});
  Program(const std::string& path, const std::string& display, const Launch& launch);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The exit status once the program has ended within timeoutMs; nullopt if it
  // is still running (or was ended by a signal: then -signal).
  std::optional<int> waitForExit(int timeoutMs);
  bool running();
  std::string standardError() const;
  std::string standardOutput() const;
  const std::string& directory() const { return directory_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string directory_;
  int unreadPipe_ = -1;
};

// Runs a command with DISPLAY set; its exit status, and its standard output in *out.
int run(const std::string& display, const std::vector<std::string>& argv, std::string* out = nullptr);
void sleepMs(int ms);
// Sends the window named "vok" the WM_DELETE_WINDOW message a window manager
// sends when the user closes it; false when there is no such window.
bool sendDeleteWindow(const std::string& display);

}  // namespace vok::e2e
