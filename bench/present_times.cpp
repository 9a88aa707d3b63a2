// present_times gl|software|sdl-surface [FRAMES]: the cost of one present of
// the frame at the screen's size, as vok makes it (upload, quad, swap),
// through the path named, on the display in DISPLAY; sdl-surface is the peer
// the software present was weighed against: SDL's window surface with
// framebuffer acceleration off, filled by the same upscale (scripts/drive present-times starts a 1920 x 1080
// Xvfb for it). After 30 unmeasured presents, each of FRAMES (300) presents
// is timed on the wall clock; the process's CPU time (its own threads and the
// GL rasterizer's) is taken over all of them, and the X server's too when
// VOK_SERVER_PID names it. Prints one line:
//   path=software surface=XShm frames=300 median_ms=… p99_ms=… cpu_ms=… server_cpu_ms=…
#include <SDL.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/frame_layout.h"
#include "host/mac/presentation.h"
#include "platform/configure.h"
#include "platform/display/session.h"
#include "platform/present/software_gl.h"
#include "platform/present/upscale.h"

namespace {

using vok::runtime::kFrameHeight;
using vok::runtime::kFrameWidth;
constexpr std::size_t kFramePixels = std::size_t{kFrameWidth} * kFrameHeight;

double nowMs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The server's user + system time in ms from /proc/<pid>/stat; -1 when it
// cannot be read (the process is gone or was not named).
double serverCpuMs(const char* pid) {
  if (!pid || !*pid) return -1;
  std::string path = std::string("/proc/") + pid + "/stat";
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  char text[1024];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = 0;
  const char* after = std::strrchr(text, ')');  // the command name may hold blanks
  if (!after) return -1;
  unsigned long utime = 0, stime = 0;
  // Fields after the name: state, then 10 more before utime (field 14).
  if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return -1;
  return static_cast<double>(utime + stime) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double percentile(std::vector<double>& wall, int p) {
  std::sort(wall.begin(), wall.end());
  return wall[std::min(wall.size() - 1, wall.size() * static_cast<std::size_t>(p) / 100)];
}

// The peer: the frame upscaled into SDL's window surface, then
// SDL_UpdateWindowSurface. Pixels are converted as the software present does.
int timeSdlSurface(int frames, const char* server) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1;
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(0, &mode) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("vok", 0, 0, mode.w, mode.h, 0);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface || surface->format->BytesPerPixel != 4) return 1;
  const int scale = vok::host::wholeScale(mode.w, mode.h);
  std::vector<std::uint32_t> frame(kFramePixels), line(kFramePixels);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint32_t>(i * 2654435761u);
  std::vector<double> wall;
  double cpuStart = 0, serverStart = 0;
  for (int i = -30; i < frames; ++i) {
    if (i == 0) {
      cpuStart = nowMs(CLOCK_PROCESS_CPUTIME_ID);
      serverStart = serverCpuMs(server);
    }
    frame[static_cast<std::size_t>(i + 30) % frame.size()] ^= 0x00FFFFFF;
    double start = nowMs(CLOCK_MONOTONIC);
    for (std::size_t k = 0; k < frame.size(); ++k) {
      std::uint32_t p = frame[k];
      line[k] = SDL_MapRGB(surface->format, p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
    }
    SDL_LockSurface(surface);
    vok::platform::upscale(line.data(), kFrameWidth, kFrameWidth, kFrameHeight, scale,
                           static_cast<std::uint32_t*>(surface->pixels), surface->pitch / 4);
    SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window);
    if (i >= 0) wall.push_back(nowMs(CLOCK_MONOTONIC) - start);
    SDL_PumpEvents();
  }
  double cpu = (nowMs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / frames;
  double serverEnd = serverCpuMs(server);
  double median = percentile(wall, 50), p99 = percentile(wall, 99);
  std::printf("path=sdl-surface surface=SDL frames=%d median_ms=%.3f p99_ms=%.3f cpu_ms=%.3f server_cpu_ms=%.3f\n",
              frames, median, p99, cpu, serverStart >= 0 && serverEnd >= 0 ? (serverEnd - serverStart) / frames : -1);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: present_times gl|software|sdl-surface [FRAMES]\n");
    return 1;
  }
  const int frames = argc > 2 ? std::max(10, std::atoi(argv[2])) : 300;
  if (std::strcmp(argv[1], "sdl-surface") == 0) return timeSdlSurface(frames, std::getenv("VOK_SERVER_PID"));
  if (std::strcmp(argv[1], "gl") != 0 && std::strcmp(argv[1], "software") != 0) {
    std::fprintf(stderr, "present_times: the path must be gl, software or sdl-surface\n");
    return 2;
  }
  vok::platform::PlatformSettings settings;
  settings.present = std::strcmp(argv[1], "software") == 0 ? vok::platform::PresentRequest::software
                                                           : vok::platform::PresentRequest::gl;
  vok::platform::configurePlatform(settings);
  std::string cause;
  if (!vok::platform::connectDisplay(cause)) {
    std::fprintf(stderr, "present_times: %s\n", cause.c_str());
    return 1;
  }
  NSAutoreleasePool::alloc()->init();  // kept until the process ends
  NSScreen* screen = NSScreen::mainScreen();
  NSRect rect = screen ? screen->frame() : NSMakeRect(0, 0, 1920, 1080);
  const int width = static_cast<int>(rect.size.width), height = static_cast<int>(rect.size.height);
  NSOpenGLPixelFormat* format = vok::host::mac::choosePixelFormat();
  NSOpenGLView* view = NSOpenGLView::alloc()->initWithFrame(rect, format);
  vok::platform::SoftwareGlContext* software = vok::platform::currentSoftwareGl();
  NSWindow* window = NSWindow::alloc()->initWithContentRect(rect, NSTitledWindowMask, NSBackingStoreBuffered, YES);
  window->setContentView(view);
  window->makeKeyAndOrderFront(nil);
  vok::host::mac::setUpPresentation(width, height, nullptr);

  std::vector<std::int32_t> frame(kFramePixels);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::int32_t>(i * 2654435761u);
  std::vector<double> wall;
  double cpuStart = 0, serverStart = 0;
  const char* server = std::getenv("VOK_SERVER_PID");
  for (int i = -30; i < frames; ++i) {
    if (i == 0) {
      cpuStart = nowMs(CLOCK_PROCESS_CPUTIME_ID);
      serverStart = serverCpuMs(server);
    }
    frame[static_cast<std::size_t>(i + 30) % frame.size()] ^= 0x00FFFFFF;  // a frame that changes, as vok's does
    double start = nowMs(CLOCK_MONOTONIC);
    vok::host::mac::presentFrame(frame.data());
    glSwapAPPLE();
    view->openGLContext()->flushBuffer();
    if (i >= 0) wall.push_back(nowMs(CLOCK_MONOTONIC) - start);
    SDL_PumpEvents();
  }
  double cpu = (nowMs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / frames;
  double serverEnd = serverCpuMs(server);
  double serverCpu = serverStart >= 0 && serverEnd >= 0 ? (serverEnd - serverStart) / frames : -1;
  double median = percentile(wall, 50), p99 = percentile(wall, 99);
  std::printf("path=%s surface=%s frames=%d median_ms=%.3f p99_ms=%.3f cpu_ms=%.3f server_cpu_ms=%.3f\n",
              software ? "software" : "gl", software ? vok::platform::softwareGlSurface(software).kind() : "GLX",
              frames, median, p99, cpu, serverCpu);
  return 0;
}
