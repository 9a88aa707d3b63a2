// readout [--display :N] [--name vok]: prints the sprite count that vok's
// window shows, or one line naming what went wrong (exit status 1).
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/readout/readout.h"

int main(int argc, char** argv) {
  std::string display;
  std::string name = "vok";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--display") && i + 1 < argc) {
      display = argv[++i];
    } else if (!std::strcmp(argv[i], "--name") && i + 1 < argc) {
      name = argv[++i];
    } else {
      std::fprintf(stderr, "usage: readout [--display :N] [--name WINDOW]\n");
      return 2;
    }
  }
  vok::readout::Reading reading = vok::readout::readWindow(display, name);
  if (!reading.ok) {
    std::fprintf(stderr, "readout: %s\n", reading.error.c_str());
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(reading.count));
  return 0;
}
