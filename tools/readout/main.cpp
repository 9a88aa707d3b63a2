// readout [--display :N] [--name vok]: prints the sprite count that vok's
// window shows, or one line naming what went wrong (exit status 1).
#include <array>
#include <cstdio>
#include <string>

#include "cli/tool.h"
#include "tools/readout/readout.h"

namespace {

constexpr std::array<vok::cli::SettingRow, 2> kRows = {{
    {"--display", "", "DISPLAY", "an X display name such as :0", "the DISPLAY variable",
     "The X display whose vok window to read."},
    {"--name", "", "WINDOW", "a window name", "vok", "The name of the window to read."},
}};

constexpr std::array<vok::cli::ExitStatusRow, 3> kStatuses = {{
    {0, "the count was read and printed"},
    {1, "no display, no window, or a readout that cannot be read; one line says which"},
    {2, "a bad setting; one line names it as given"},
}};

}  // namespace

int main(int argc, char** argv) {
  std::string display;
  std::string name = "vok";
  const vok::cli::ToolDoor door = {
      "readout", "Prints the sprite count that vok's window shows, read off its pixels with vok's own digit font.",
      kRows, kStatuses};
  // The callback gets the index of the row in kRows, so the order there is load-bearing: row 0
  // fills the display, any other row the window name. Swapping the two rows without changing this
  // test would swap the settings. It returns false for an empty value, so a bare name is not
  // accepted as a setting.
  std::optional<int> answered = vok::cli::runTool(door, argc, argv, [&](std::size_t row, std::string_view value) {
    (row == 0 ? display : name) = std::string(value);
    return !value.empty();
  });
  // A value here is already the exit status, so no window is opened. Otherwise display may still
  // be empty, while name falls back to "vok".
  if (answered) return *answered;
  vok::readout::Reading reading = vok::readout::readWindow(display, name);
  if (!reading.ok) {
    std::fprintf(stderr, "readout: %s\n", reading.error.c_str());
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(reading.count));
  return 0;
}
