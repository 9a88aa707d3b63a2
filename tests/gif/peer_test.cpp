// Files from our writer, decoded by giflib: the same size, pixels, delays,
// transparency and the looping application extension.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "gif/gif.h"

namespace vok::gif {
namespace {

using Pixels = std::vector<std::int32_t>;

constexpr std::int32_t kClear = static_cast<std::int32_t>(0x80000000u);

struct Frame {
  Pixels pixels;
  std::int32_t delay;
};

// giflib reads from memory through its input callback.
struct Source {
  const std::uint8_t* data;
  std::int32_t size;
  std::int32_t at;
};

int readSource(GifFileType* file, GifByteType* into, int n) {
  auto* source = static_cast<Source*>(file->UserData);
  int left = source->size - source->at;
  if (n > left) n = left;
  std::memcpy(into, source->data + source->at, static_cast<std::size_t>(n));
  source->at += n;
  return n;
}

// Our file for frames of width x height, in `bytes`.
std::vector<std::uint8_t> writeOurs(std::int32_t width, std::int32_t height, const std::vector<Frame>& frames) {
  runtime::BlockList memory;
  runtime::BlockListScope scope(memory);
  GifWriter* writer = createGifWriter();
  GifImage image{width, height, runtime::newArray<GifFrame*>(static_cast<std::int32_t>(frames.size())), nullptr};
  for (std::size_t f = 0; f < frames.size(); ++f) {
    auto* frame = runtime::newRecord<GifFrame>();
    frame->pixels = runtime::newArray<std::int32_t>(static_cast<std::int32_t>(frames[f].pixels.size()));
    std::copy(frames[f].pixels.begin(), frames[f].pixels.end(), frame->pixels->begin());
    frame->delay = frames[f].delay;
    (*image.frames)[static_cast<std::int32_t>(f)] = frame;
  }
  ByteArray* output = runtime::newArray<std::uint8_t>(1 << 23);
  startGifOutput(*writer, output);
  std::int32_t size = encodeGif(*writer, image);
  if (size <= 0) return {};
  return std::vector<std::uint8_t>(output->data, output->data + size);
}

// What giflib makes of a file: pixels as colours (0x80000000 transparent).
struct PeerImage {
  bool ok = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<Frame> frames;
  std::vector<int> disposals;
  bool loops = false;  // NETSCAPE2.0 with loop count 0 before the first image
};

bool loopsForever(const SavedImage& image) {
  for (int i = 0; i + 1 < image.ExtensionBlockCount; ++i) {
    const ExtensionBlock& app = image.ExtensionBlocks[i];
    const ExtensionBlock& data = image.ExtensionBlocks[i + 1];
    if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 &&
        std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 && data.Function == CONTINUE_EXT_FUNC_CODE &&
        data.ByteCount == 3 && data.Bytes[0] == 1 && data.Bytes[1] == 0 && data.Bytes[2] == 0) {
      return true;
    }
  }
  return false;
}

PeerImage readWithGiflib(const std::vector<std::uint8_t>& bytes) {
  PeerImage peer;
  Source source{bytes.data(), static_cast<std::int32_t>(bytes.size()), 0};
  int error = 0;
  GifFileType* file = DGifOpen(&source, readSource, &error);
  if (!file) return peer;
  if (DGifSlurp(file) == GIF_OK && file->SColorMap) {
    peer.ok = true;
    peer.width = file->SWidth;
    peer.height = file->SHeight;
    peer.loops = file->ImageCount > 0 && loopsForever(file->SavedImages[0]);
    for (int i = 0; i < file->ImageCount; ++i) {
      const SavedImage& saved = file->SavedImages[i];
      GraphicsControlBlock gcb{};
      DGifSavedExtensionToGCB(file, i, &gcb);
      Frame frame{Pixels(static_cast<std::size_t>(saved.ImageDesc.Width * saved.ImageDesc.Height)), gcb.DelayTime};
      for (std::size_t p = 0; p < frame.pixels.size(); ++p) {
        int index = saved.RasterBits[p];
        const GifColorType& c = file->SColorMap->Colors[index];
        frame.pixels[p] = index == gcb.TransparentColor ? kClear : c.Red | c.Green << 8 | c.Blue << 16;
      }
      peer.frames.push_back(frame);
      peer.disposals.push_back(gcb.DisposalMode);
    }
  }
  DGifCloseFile(file, &error);
  return peer;
}

struct Case {
  std::string name;
  std::int32_t width;
  std::int32_t height;
  std::int32_t frames;
  std::int32_t colours;  // opaque colours drawn from
  bool transparent;
};

std::int32_t colour(std::int32_t i) { return (i * 0x4D2F17 + 0x0A0B0C) & 0xFFFFFF; }

// Smooth diagonal bands with noise, every colour of the set used at least once.
std::vector<Frame> makeFrames(const Case& c, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<Frame> frames;
  std::int32_t count = c.width * c.height;
  for (std::int32_t f = 0; f < c.frames; ++f) {
    Frame frame{Pixels(static_cast<std::size_t>(count)), static_cast<std::int32_t>(random() % 3000)};
    for (std::int32_t i = 0; i < count; ++i) {
      std::uint32_t k = random() % 7 == 0 ? random() : static_cast<std::uint32_t>((i % c.width + i / c.width + 5 * f) / 4);
      frame.pixels[static_cast<std::size_t>(i)] = colour(static_cast<std::int32_t>(k % static_cast<std::uint32_t>(c.colours)));
    }
    for (std::int32_t k = 0; k < c.colours && k < count; ++k) frame.pixels[static_cast<std::size_t>(k * 7919 % count)] = colour(k);
    if (c.transparent) {
      for (std::int32_t k = 0; k < count / 20 + 1; ++k) frame.pixels[random() % static_cast<std::uint32_t>(count)] = kClear;
    }
    frames.push_back(frame);
  }
  return frames;
}

void expectSameAsGiflib(const Case& c) {
  std::vector<Frame> frames = makeFrames(c, 99);
  std::vector<std::uint8_t> file = writeOurs(c.width, c.height, frames);
  ASSERT_FALSE(file.empty()) << c.name;
  PeerImage peer = readWithGiflib(file);
  ASSERT_TRUE(peer.ok) << c.name << ": giflib refused the file";
  EXPECT_EQ(peer.width, c.width) << c.name;
  EXPECT_EQ(peer.height, c.height) << c.name;
  EXPECT_TRUE(peer.loops) << c.name << ": no NETSCAPE2.0 loop extension";
  ASSERT_EQ(peer.frames.size(), frames.size()) << c.name;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    EXPECT_EQ(peer.frames[f].delay, frames[f].delay) << c.name << ", frame " << f;
    EXPECT_EQ(peer.disposals[f], DISPOSE_DO_NOT) << c.name << ", frame " << f;
    EXPECT_TRUE(peer.frames[f].pixels == frames[f].pixels) << c.name << ", frame " << f << ": pixels differ";
  }
}

TEST(GiflibPeer, SingleFrames) {
  const Case cases[] = {
      {"1 x 1", 1, 1, 1, 1, false},
      {"1 x 1 transparent", 1, 1, 1, 1, true},
      {"wide row", 1000, 1, 1, 50, false},
      {"tall column", 1, 1000, 1, 50, true},
      {"320 x 180, 256 colours", 320, 180, 1, 256, false},
      {"640 x 480, 255 colours and transparent", 640, 480, 1, 255, true},
  };
  for (const Case& c : cases) expectSameAsGiflib(c);
}

TEST(GiflibPeer, Animations) {
  const Case cases[] = {
      {"two 2 x 2 frames", 2, 2, 2, 3, true},
      {"12 frames of 64 x 48", 64, 48, 12, 40, false},
      {"30 frames of 160 x 90 with transparency", 160, 90, 30, 200, true},
  };
  for (const Case& c : cases) expectSameAsGiflib(c);
}

TEST(GiflibPeer, EveryColourCount) {
  for (std::int32_t colours = 1; colours <= 256; ++colours) {
    expectSameAsGiflib({std::to_string(colours) + " colours", 23, 17, 1, colours, false});
    if (colours < 256) expectSameAsGiflib({std::to_string(colours) + " colours and transparent", 23, 17, 1, colours, true});
  }
}

// A file of no pixels: giflib's whole-file reader refuses images of zero
// size, as it does any, but its block reader walks every block to the trailer.
TEST(GiflibPeer, NoPixelsWalksToTheTrailer) {
  std::vector<std::uint8_t> file = writeOurs(0, 4, {{{}, 12}, {{}, 34}});
  ASSERT_FALSE(file.empty());
  Source source{file.data(), static_cast<std::int32_t>(file.size()), 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&source, readSource, &error);
  ASSERT_NE(gif, nullptr);
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  int images = 0;
  std::vector<int> delays;
  do {
    ASSERT_EQ(DGifGetRecordType(gif, &type), GIF_OK);
    if (type == IMAGE_DESC_RECORD_TYPE) {
      ASSERT_EQ(DGifGetImageDesc(gif), GIF_OK);
      EXPECT_EQ(gif->Image.Width, 0);
      EXPECT_EQ(gif->Image.Height, 4);
      int codeSize = 0;
      GifByteType* block = nullptr;
      ASSERT_EQ(DGifGetCode(gif, &codeSize, &block), GIF_OK);
      while (block) ASSERT_EQ(DGifGetCodeNext(gif, &block), GIF_OK);
      ++images;
    } else if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      ASSERT_EQ(DGifGetExtension(gif, &code, &block), GIF_OK);
      if (code == GRAPHICS_EXT_FUNC_CODE && block) {
        GraphicsControlBlock gcb{};
        DGifExtensionToGCB(block[0], block + 1, &gcb);
        delays.push_back(gcb.DelayTime);
      }
      while (block) ASSERT_EQ(DGifGetExtensionNext(gif, &block), GIF_OK);
    }
  } while (type != TERMINATE_RECORD_TYPE);
  EXPECT_EQ(images, 2);
  EXPECT_EQ(delays, (std::vector<int>{12, 34}));
  EXPECT_EQ(source.at, source.size);
  DGifCloseFile(gif, &error);
}

}  // namespace
}  // namespace vok::gif
