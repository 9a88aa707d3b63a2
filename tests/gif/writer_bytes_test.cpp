// The writer's bytes held fixed: a seeded set of random animations (sides
// 1-300, 1-50 frames, 2-256 table entries, some with transparency) whose
// files must hash to what the writer produced when the table below was
// taken, so that a faster writer is known to write the very same files.
// The generator is its own (no library distribution), so the set is the same
// on every machine; changing it means taking the table again.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gif/gif.h"
#include "tests/gif/seeded_random.h"

namespace vok::gif {
namespace {

constexpr std::int32_t kClear = static_cast<std::int32_t>(0x80000000u);
constexpr std::uint64_t kSeed = 0x5EED0F20u;
constexpr std::int32_t kAnimations = 96;
// All frames of one animation together, so that the set stays a few million
// pixels and the test quick under a sanitizer; frames are dropped to fit.
constexpr std::int64_t kPixelsPerAnimation = 120000;

using Random = SeededRandom;

enum class Style { noise, bands, patches, drift };

struct Animation {
  std::int32_t width;
  std::int32_t height;
  std::int32_t frames;
  std::int32_t entries;  // table entries the pixels may need, the transparent one included
  bool transparent;
  Style style;
};

Animation drawAnimation(Random& r) {
  Animation a{};
  // A quarter of the sides small, for frames of a few pixels.
  a.width = r.below(4) == 0 ? 1 + r.below(16) : 1 + r.below(300);
  a.height = r.below(4) == 0 ? 1 + r.below(16) : 1 + r.below(300);
  a.frames = 1 + r.below(50);
  std::int64_t perFrame = std::int64_t{a.width} * a.height;
  if (perFrame * a.frames > kPixelsPerAnimation) {
    a.frames = static_cast<std::int32_t>(kPixelsPerAnimation / perFrame);
    if (a.frames < 1) a.frames = 1;
  }
  a.entries = 2 + r.below(255);
  a.transparent = r.below(10) < 4;
  a.style = static_cast<Style>(r.below(4));
  return a;
}

// The opaque colours: distinct values, some with bits 24..30 set (entries
// of their own) and, beside transparency, now and then red 255, the colour
// the transparent entry holds.
std::vector<std::int32_t> drawColours(Random& r, const Animation& a) {
  std::int32_t opaque = a.transparent ? a.entries - 1 : a.entries;
  std::vector<std::int32_t> colours;
  if (a.transparent && r.below(3) == 0) colours.push_back(0x0000FF);
  while (static_cast<std::int32_t>(colours.size()) < opaque) {
    std::int32_t c = static_cast<std::int32_t>(r.next() & 0xFFFFFF);
    if (r.below(8) == 0) c |= (1 + r.below(127)) << 24;
    bool fresh = true;
    for (std::int32_t have : colours) fresh = fresh && have != c;
    if (fresh) colours.push_back(c);
  }
  return colours;
}

// A transparent pixel: bit 31 and whatever else.
std::int32_t clearPixel(Random& r) { return static_cast<std::int32_t>(r.next() | 0x80000000u); }

std::int32_t pick(const std::vector<std::int32_t>& colours, std::int32_t k) {
  return colours[static_cast<std::size_t>(k) % colours.size()];
}

void drawFrame(Random& r, const Animation& a, const std::vector<std::int32_t>& colours, std::int32_t f,
               const IntArray* before, IntArray& p) {
  const std::int32_t n = p.count;
  std::int32_t run = 0;
  std::int32_t held = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    std::int32_t x = i % a.width, y = i / a.width;
    switch (a.style) {
      case Style::noise:
        p[i] = pick(colours, r.below(65536));
        break;
      case Style::bands:
        p[i] = r.below(6) == 0 ? pick(colours, r.below(65536)) : pick(colours, (x + 2 * y + 3 * f) / 4);
        break;
      case Style::patches:
        if (run == 0) {
          run = 1 + r.below(r.below(4) == 0 ? 400 : 12);
          held = pick(colours, r.below(65536));
        }
        --run;
        p[i] = held;
        break;
      case Style::drift:
        p[i] = before && x > 0 && r.below(20) != 0 ? (*before)[i - 1] : pick(colours, (x / 5 + y / 3) ^ f);
        break;
    }
    if (a.transparent && r.below(16) == 0) p[i] = clearPixel(r);
  }
  if (a.transparent) p[r.below(n)] = clearPixel(r);
}

GifImage* makeImage(Random& r, const Animation& a) {
  std::vector<std::int32_t> colours = drawColours(r, a);
  auto* image = runtime::newRecord<GifImage>();
  *image = GifImage{a.width, a.height, runtime::newArray<GifFrame*>(a.frames), nullptr};
  const IntArray* before = nullptr;
  for (std::int32_t f = 0; f < a.frames; ++f) {
    auto* frame = runtime::newRecord<GifFrame>();
    frame->delay = r.below(65536);
    if (before && r.below(8) == 0) {
      frame->pixels = const_cast<IntArray*>(before);  // the same picture shown again
    } else {
      frame->pixels = runtime::newArray<std::int32_t>(a.width * a.height);
      drawFrame(r, a, colours, f, before, *frame->pixels);
    }
    before = frame->pixels;
    (*image->frames)[f] = frame;
  }
  return image;
}

std::uint64_t fnv1a(const std::uint8_t* bytes, std::int32_t count) {
  std::uint64_t h = 0xCBF29CE484222325u;
  for (std::int32_t i = 0; i < count; ++i) h = (h ^ bytes[i]) * 0x100000001B3u;
  return h;
}

// FNV-1a of each animation's file, in the order drawn from kSeed.
constexpr std::uint64_t kWant[kAnimations] = {
    0x97DB83836298DCE6u, 0xB650E08AB62E5AECu, 0x6617B1AEA88DDBF3u,
    0x36A3F81E17E8908Bu, 0xC152D230B82CC7F5u, 0xDDDEDFAA282638F2u,
    0x60BD3F4F3C91A884u, 0xB8ABBE028CC68EC9u, 0x532CB90EBB55943Bu,
    0x732033A898A84CA4u, 0x08C9734A25958609u, 0x248A2DA4DD29EE96u,
    0xE1C5AEDCA0B9A114u, 0xCEE2A453612EA406u, 0xCBCA88174846458Cu,
    0x39D90BF845B63629u, 0x6ABC46D07F6C3D30u, 0xBCDA3D28897E2CA0u,
    0xD14437A3980A2AE4u, 0x673A4B159FF6EADFu, 0xE49F8448707C80BAu,
    0x67D08413BBEEC6A2u, 0x3843B5B2A8211225u, 0xC5015AEC4C70BB34u,
    0x0B08F56635A19307u, 0x9B258801A0A8B85Cu, 0x9C5AFEE291A4EC43u,
    0xD3608931C7F69AD8u, 0x3EA55C870FA19C2Fu, 0xFE56FC0C20AFE269u,
    0xEF12F8FAAB30D777u, 0x52E294CFC048CCEAu, 0x25F099B12707F686u,
    0xF92D54392F471215u, 0x4F5EDCAA4F7A3735u, 0x13058D82861C5A01u,
    0x5CEF5A72B5E5D756u, 0x9D33391FED9FB246u, 0x65531B9AE2AA49D7u,
    0x3E2F43FF3798AF8Bu, 0x1EFC38C6A48930F4u, 0x20598851D52BABACu,
    0x4C24D82BD695173Eu, 0x5EEF216E9DEE1E0Du, 0xDBF9EB0D59074A85u,
    0x85ECB17D64F576E2u, 0xD5C0DA9FE5708904u, 0x8609CE7DED730A34u,
    0x6F63EA1C1A894209u, 0x106DDF24DEDF937Au, 0x4887B6B1FF6C6D93u,
    0x711CD130B3F0BA76u, 0x42A0C5D79A7C3444u, 0x433AAE5289DF6914u,
    0xD7671BA805BA721Eu, 0xC63459EEB5A3D945u, 0xAC8DFBF687ACB1A8u,
    0x3735FBEC09324BD6u, 0xEFDD07995E7A43EFu, 0x5384B3DE574404C7u,
    0x2F415FAFFE34793Au, 0x04617C9B6603D17Bu, 0x9911B2CAACB1C77Eu,
    0x5F202688ACB13B28u, 0xFFE4071CA3CD3A61u, 0x1AE316E040CE878Cu,
    0xC33BDB0B1D477062u, 0xFBECB74127B02F1Du, 0x4D8E31B38451E689u,
    0x19E05D469EA522D5u, 0x5529D7BC3A51F585u, 0x62DF401E3B675E9Bu,
    0x0DD47574E9C3D8A3u, 0xD84005662F00E564u, 0xD4DCEA2B99EF9425u,
    0xCF07507C5FE57CDCu, 0x5CD513540BCC87DBu, 0xA5AAA97C0C3FE444u,
    0xA30810E3D50118B6u, 0xE43B1795F1C238D2u, 0x96A0FB6B4563FF28u,
    0x1CC6E233DE4C3DD8u, 0xC81F813B46594132u, 0xAEA5796CA76BC363u,
    0x1C1EB6C99B0312BDu, 0x46E05AF5D01AC77Eu, 0x0A0536EF58035397u,
    0x891C995771D46CBEu, 0xF0BECC5D44441037u, 0xDAE772D83DC919D2u,
    0x63DA5C8B8A8ECC6Au, 0xB2AE8CFC08887A4Bu, 0x988CF82A66D05260u,
    0x3C16DAE07C5E4F6Bu, 0x92F5F910D8490B5Fu, 0xA55E02E68E40C266u,
};

std::string describe(std::int32_t i, const Animation& a) {
  static const char* const styles[] = {"noise", "bands", "patches", "drift"};
  char text[160];
  std::snprintf(text, sizeof text, "animation %d: %d x %d, %d frames, %d entries%s, %s", i, a.width, a.height,
                a.frames, a.entries, a.transparent ? " with transparency" : "", styles[static_cast<int>(a.style)]);
  return text;
}

TEST(GifWriterBytes, SameFilesAsWhenTheTableWasTaken) {
  runtime::BlockList memory;
  runtime::BlockListScope scope(memory);
  GifWriter* writer = createGifWriter();
  ByteArray* output = runtime::newArray<std::uint8_t>(1 << 20);
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(output, nullptr);
  Random r{kSeed};
  std::string table;
  for (std::int32_t i = 0; i < kAnimations; ++i) {
    runtime::BlockList frames;
    runtime::BlockListScope frameScope(frames);
    Animation a = drawAnimation(r);
    GifImage* image = makeImage(r, a);
    // What every frame must hold afterwards: transparent pixels exactly 0x80000000.
    std::vector<std::vector<std::int32_t>> want;
    for (GifFrame* frame : *image->frames) {
      want.emplace_back(frame->pixels->begin(), frame->pixels->end());
      for (std::int32_t& p : want.back()) p = p < 0 ? kClear : p;
    }
    startGifOutput(*writer, output);
    std::int32_t size = encodeGif(*writer, *image);
    ASSERT_GT(size, 0) << describe(i, a);
    std::uint64_t got = fnv1a(output->data, size);
    char line[40];
    std::snprintf(line, sizeof line, "    0x%016" PRIX64 "u,\n", got);
    table += line;
    EXPECT_EQ(got, kWant[i]) << describe(i, a) << ": the file differs (" << size << " bytes)";
    for (std::int32_t f = 0; f < a.frames; ++f) {
      const IntArray& p = *(*image->frames)[f]->pixels;
      EXPECT_TRUE(std::vector<std::int32_t>(p.begin(), p.end()) == want[static_cast<std::size_t>(f)])
          << describe(i, a) << ", frame " << f << ": not put back";
    }
  }
  if (HasFailure()) std::printf("The hashes of this writer, for kWant:\n%s", table.c_str());
}

}  // namespace
}  // namespace vok::gif
