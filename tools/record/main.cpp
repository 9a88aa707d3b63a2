// record --gif=OUT.gif [--still=OUT.ppm] [--frames=N] [--interval-ms=MS] [--display=:N] [--name=vok]
//
// Grabs N frames (default 40) of vok's running window, one every MS
// milliseconds (default 100), each taken down to the 320 x 180 frame (the
// window divided by its scale, as tools/readout reads it), and writes them as
// a looping animated GIF with the program's own GIF writer, each shown for
// the interval. --still writes the last grab at the window's own size as a
// binary PPM. Prints the number of frames written; on failure one line on
// standard error and exit status 1 (2 for a bad setting; --help lists them).
//
// The writer takes at most 256 colours for the whole animation: when the
// frames hold more, they are reduced by median cut over all frames together,
// each box of colours standing for its commonest; a frame of few colours
// stays exact.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cli/tool.h"
#include "gif/gif.h"
#include "runtime/array.h"
#include "runtime/blit.h"
#include "tools/readout/readout.h"

namespace {

using vok::readout::Grab;

constexpr std::int32_t kWidth = vok::runtime::kFrameWidth;
constexpr std::int32_t kHeight = vok::runtime::kFrameHeight;
constexpr std::size_t kColours = 256;

struct Box {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> colours;  // 0xRRGGBB, pixel count
};

int channelOf(std::uint32_t colour, int c) { return static_cast<int>(colour >> (16 - 8 * c) & 0xFF); }

// The channel with the widest range in the box, and that range.
std::pair<int, int> widest(const Box& box) {
  int best = 0;
  int bestRange = -1;
  for (int c = 0; c < 3; ++c) {
    int low = 255;
    int high = 0;
    for (auto [colour, n] : box.colours) {
      low = std::min(low, channelOf(colour, c));
      high = std::max(high, channelOf(colour, c));
    }
    if (high - low > bestRange) {
      bestRange = high - low;
      best = c;
    }
  }
  return {best, bestRange};
}

// A box stands for its most common colour, so that the large plain areas
// (the readout's digits, the bar) keep their colours exactly.
std::uint32_t commonestOf(const Box& box) {
  std::pair<std::uint32_t, std::uint32_t> best = box.colours.front();
  for (auto entry : box.colours) {
    if (entry.second > best.second) best = entry;
  }
  return best.first;
}

// Each colour of the frames mapped to one of at most 256.
std::unordered_map<std::uint32_t, std::uint32_t> reduce(const std::vector<std::vector<std::uint32_t>>& frames) {
  std::unordered_map<std::uint32_t, std::uint32_t> counts;
  for (const auto& frame : frames) {
    for (std::uint32_t p : frame) ++counts[p];
  }
  std::unordered_map<std::uint32_t, std::uint32_t> map;
  if (counts.size() <= kColours) {
    for (auto [colour, n] : counts) map[colour] = colour;
    return map;
  }
  std::vector<Box> boxes(1);
  boxes[0].colours.assign(counts.begin(), counts.end());
  while (boxes.size() < kColours) {
    std::size_t pick = boxes.size();
    int pickRange = 0;
    int pickChannel = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].colours.size() < 2) continue;
      auto [c, range] = widest(boxes[i]);
      if (range > pickRange) {
        pick = i;
        pickRange = range;
        pickChannel = c;
      }
    }
    if (pick == boxes.size()) break;
    auto& colours = boxes[pick].colours;
    std::sort(colours.begin(), colours.end(), [&](const auto& a, const auto& b) {
      return channelOf(a.first, pickChannel) < channelOf(b.first, pickChannel);
    });
    std::uint64_t total = 0;
    for (auto [colour, n] : colours) total += n;
    std::uint64_t half = 0;
    std::size_t cut = 0;
    // Both halves keep at least one colour.
    while (cut + 2 < colours.size() && (half += colours[cut].second) < total / 2) ++cut;
    Box upper;
    upper.colours.assign(colours.begin() + static_cast<std::ptrdiff_t>(cut + 1), colours.end());
    colours.resize(cut + 1);
    boxes.push_back(std::move(upper));
  }
  for (const Box& box : boxes) {
    std::uint32_t stand = commonestOf(box);
    for (auto [colour, n] : box.colours) map[colour] = stand;
  }
  return map;
}

bool writeGif(const std::vector<std::vector<std::uint32_t>>& frames, int delay, const std::string& path,
              std::string& error) {
  using namespace vok;
  runtime::BlockList memory;
  runtime::BlockListScope scope(memory);
  auto map = reduce(frames);
  auto* image = runtime::newRecord<gif::GifImage>();
  auto* slots = image ? runtime::newArray<gif::GifFrame*>(static_cast<std::int32_t>(frames.size())) : nullptr;
  gif::GifWriter* writer = gif::createGifWriter();
  std::int64_t room = static_cast<std::int64_t>(frames.size()) * kWidth * kHeight * 2 + 4096;
  runtime::ByteArray* output = room < (std::int64_t{1} << 31) ? runtime::newArray<std::uint8_t>(static_cast<std::int32_t>(room))
                                                    : nullptr;
  if (!image || !slots || !writer || !output) {
    error = "out of memory for the animation";
    return false;
  }
  image->width = kWidth;
  image->height = kHeight;
  image->frames = slots;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    auto* frame = runtime::newRecord<gif::GifFrame>();
    runtime::IntArray* pixels = runtime::newArray<std::int32_t>(kWidth * kHeight);
    if (!frame || !pixels) {
      error = "out of memory for the animation";
      return false;
    }
    for (std::size_t i = 0; i < frames[f].size(); ++i) {
      std::uint32_t c = map[frames[f][i]];
      // The writer's colours hold red in the low byte.
      (*pixels)[static_cast<std::int32_t>(i)] =
          static_cast<std::int32_t>((c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16);
    }
    frame->pixels = pixels;
    frame->delay = delay;
    (*slots)[static_cast<std::int32_t>(f)] = frame;
  }
  gif::startGifOutput(*writer, output);
  std::int32_t written = gif::encodeGif(*writer, *image);
  if (written < 0) {
    error = "the GIF writer refused the frames";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write " + path;
    return false;
  }
  bool ok = std::fwrite(output->data, 1, static_cast<std::size_t>(written), file) == static_cast<std::size_t>(written);
  ok = std::fclose(file) == 0 && ok;
  if (!ok) error = "cannot write " + path;
  return ok;
}

bool writeStill(const Grab& grab, const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write " + path;
    return false;
  }
  std::fprintf(file, "P6\n%d %d\n255\n", grab.width, grab.height);
  std::vector<unsigned char> row(static_cast<std::size_t>(grab.width) * 3);
  bool ok = true;
  for (std::int32_t y = 0; y < grab.height && ok; ++y) {
    for (std::int32_t x = 0; x < grab.width; ++x) {
      std::uint32_t p = grab.pixels[static_cast<std::size_t>(y) * grab.width + x];
      row[static_cast<std::size_t>(x) * 3] = static_cast<unsigned char>(p >> 16);
      row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<unsigned char>(p >> 8);
      row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<unsigned char>(p);
    }
    ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
  }
  ok = std::fclose(file) == 0 && ok;
  if (!ok) error = "cannot write " + path;
  return ok;
}

constexpr std::array<vok::cli::SettingRow, 6> kRows = {{
    {"--gif", "", "OUT.gif", "a file name", "none: it must be given", "Where to write the animation."},
    {"--still", "", "OUT.ppm", "a file name", "none", "Where to write the last grab at the window's size (PPM)."},
    {"--frames", "", "N", "a whole number from 1 to 256", "40", "How many frames to grab."},
    {"--interval-ms", "", "MS", "a whole number of milliseconds from 1 to 100000", "100",
     "The time between grabs, and each frame's delay."},
    {"--display", "", "DISPLAY", "an X display name such as :0", "the DISPLAY variable",
     "The X display whose vok window to grab."},
    {"--name", "", "WINDOW", "a window name", "vok", "The name of the window to grab."},
}};

constexpr std::array<vok::cli::ExitStatusRow, 3> kStatuses = {{
    {0, "the animation was written; the number of frames is printed"},
    {1, "no window to grab, or a file that cannot be written; one line says which"},
    {2, "a bad setting; one line names it as given"},
}};

bool whole(std::string_view text, std::int64_t high, int& into) {
  std::int64_t value = 0;
  if (!vok::cli::parseWhole(text, 1, high, value)) return false;
  into = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string display;
  std::string name = "vok";
  std::string gifPath;
  std::string stillPath;
  int frames = 40;
  int interval = 100;
  const vok::cli::ToolDoor door = {"record",
                                   "Grabs frames of vok's running window and writes them as a looping animated GIF "
                                   "with vok's own writer.",
                                   kRows, kStatuses};
  std::string* texts[] = {&gifPath, &stillPath, nullptr, nullptr, &display, &name};
  std::optional<int> answered = vok::cli::runTool(door, argc, argv, [&](std::size_t row, std::string_view value) {
    if (row == 2) return whole(value, 256, frames);
    if (row == 3) return whole(value, 100000, interval);
    *texts[row] = std::string(value);
    return !value.empty();
  });
  if (answered) return *answered;
  if (gifPath.empty()) {
    std::fprintf(stderr, "record: no --gif OUT.gif given\n");
    return 2;
  }
  std::vector<std::vector<std::uint32_t>> grabbed;
  Grab last;
  std::string error;
  auto next = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    std::this_thread::sleep_until(next);
    next += std::chrono::milliseconds(interval);
    Grab grab;
    if (!vok::readout::grabWindow(display, name, grab, error)) {
      std::fprintf(stderr, "record: %s\n", error.c_str());
      return 1;
    }
    if (!grab.offScreen.empty()) {
      std::fprintf(stderr, "record: the window is partly off the screen (%s)\n", grab.offScreen.c_str());
      return 1;
    }
    std::int32_t scale = 0;
    std::vector<std::uint32_t> frame = vok::readout::frameOf(grab, scale);
    if (frame.empty()) {
      std::fprintf(stderr, "record: the window is smaller than the 320 x 180 frame\n");
      return 1;
    }
    grabbed.push_back(std::move(frame));
    last = std::move(grab);
  }
  int delay = std::max(1, (interval + 5) / 10);
  if (!writeGif(grabbed, delay, gifPath, error) || (!stillPath.empty() && !writeStill(last, stillPath, error))) {
    std::fprintf(stderr, "record: %s\n", error.c_str());
    return 1;
  }
  std::printf("%d\n", frames);
  return 0;
}
