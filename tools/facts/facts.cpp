// facts: the program's numbers that the scripts need, as one JSON object, so
// that they are written down in the C++ headers only.
//
//   facts          prints the object on standard output
//   facts FILE     writes it to FILE (through FILE.tmp and a rename, so a
//                  reader never sees half of it)
//
// count_ceiling   the most sprites the position table holds (kPositionCount)
// floor_readout   the readout with a count of 0: the retired sprites it
//                 starts with (kStartRetiredCount)
// frame_width,    the size of the software-drawn frame in pixels
// frame_height
//
// Exit status 0, or 1 with one line on standard error when FILE cannot be
// written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/bench_state.h"
#include "host/frame_layout.h"

int main(int argc, char** argv) {
  char text[256];
  std::snprintf(text, sizeof text,
                "{\"count_ceiling\": %d, \"floor_readout\": %d, \"frame_width\": %d, \"frame_height\": %d}\n",
                static_cast<int>(vok::app::kPositionCount), static_cast<int>(vok::app::kStartRetiredCount),
                static_cast<int>(vok::host::kFrameWidth), static_cast<int>(vok::host::kFrameHeight));
  if (argc < 2) return std::fputs(text, stdout) < 0 ? 1 : 0;
  std::string part = std::string(argv[1]) + ".tmp";
  std::FILE* file = std::fopen(part.c_str(), "w");
  bool written = file && std::fputs(text, file) >= 0;
  if (file && std::fclose(file) != 0) written = false;
  if (!written || std::rename(part.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "facts: cannot write %s: %s\n", argv[1], std::strerror(errno));
    std::remove(part.c_str());
    return 1;
  }
  return 0;
}
