// The reader's results held fixed: a seeded set of files, each whole, cut
// short and with bytes of its image data changed, whose decoded images must
// hash to what the reader gave when the table below was taken, so that a
// faster reader is known to give the very same images, the damaged files'
// included (raw indices where an image overflows, black where one ends
// early, none where a file is refused). The files are written by our own
// writer from a generator of its own, so the set is the same everywhere;
// changing either means taking the table again.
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

constexpr std::uint64_t kSeed = 0xDEC0DE16u;
constexpr std::int32_t kFiles = 40;
constexpr std::int32_t kVariants = 4;  // whole, cut, changed, changed and cut
constexpr std::int64_t kPixelsPerFile = 60000;

using Random = SeededRandom;

// An animation of bands, runs and noise in 2..256 table entries, some
// frames with transparent pixels.
GifImage* makeImage(Random& r) {
  std::int32_t w = r.below(3) == 0 ? 1 + r.below(12) : 1 + r.below(300);
  std::int32_t h = r.below(3) == 0 ? 1 + r.below(12) : 1 + r.below(300);
  std::int32_t frames = 1 + r.below(6);
  if (std::int64_t{w} * h * frames > kPixelsPerFile) frames = static_cast<std::int32_t>(kPixelsPerFile / (w * h));
  if (frames < 1) frames = 1;
  std::int32_t colours = 1 + r.below(255);
  bool transparent = r.below(3) == 0;
  std::int32_t noise = 1 + r.below(16);
  auto* image = runtime::newRecord<GifImage>();
  *image = GifImage{w, h, runtime::newArray<GifFrame*>(frames), nullptr};
  for (std::int32_t f = 0; f < frames; ++f) {
    auto* frame = runtime::newRecord<GifFrame>();
    frame->delay = r.below(1000);
    frame->pixels = runtime::newArray<std::int32_t>(w * h);
    for (std::int32_t i = 0; i < w * h; ++i) {
      std::int32_t k = r.below(noise) == 0 ? r.below(colours) : ((i % w) / 3 + (i / w) / 2 + f) % colours;
      std::int32_t pixel = (k * 0x3B1D7 + 0x10203) & 0xFFFFFF;
      (*frame->pixels)[i] = transparent && r.below(9) == 0 ? static_cast<std::int32_t>(0x80000000u) : pixel;
    }
    (*image->frames)[f] = frame;
  }
  return image;
}

std::vector<std::uint8_t> writeFile(GifImage& image) {
  GifWriter* writer = createGifWriter();
  ByteArray* output = runtime::newArray<std::uint8_t>(1 << 20);
  startGifOutput(*writer, output);
  std::int32_t size = encodeGif(*writer, image);
  return size > 0 ? std::vector<std::uint8_t>(output->data, output->data + size) : std::vector<std::uint8_t>{};
}

// The file as variant v: 1 cut at a random byte, 2 with a few bytes after
// the colour table changed, 3 both.
std::vector<std::uint8_t> variant(Random& r, std::vector<std::uint8_t> file, std::int32_t v) {
  std::int32_t table = 3 << ((file[10] & 7) + 1);
  std::int32_t body = 13 + table;
  if ((v & 2) && static_cast<std::int32_t>(file.size()) > body + 1) {
    std::int32_t changes = 1 + r.below(4);
    for (std::int32_t k = 0; k < changes; ++k) {
      std::int32_t at = body + r.below(static_cast<std::int32_t>(file.size()) - body);
      file[static_cast<std::size_t>(at)] ^= static_cast<std::uint8_t>(1 + r.below(255));
    }
  }
  if (v & 1) file.resize(static_cast<std::size_t>(1 + r.below(static_cast<std::int32_t>(file.size()))));
  return file;
}

struct Hash {
  std::uint64_t h = 0xCBF29CE484222325u;
  void add(std::uint32_t v) {
    for (std::int32_t k = 0; k < 4; ++k) h = (h ^ ((v >> (8 * k)) & 0xFF)) * 0x100000001B3u;
  }
};

// FNV-1a of what the reader makes of the bytes: none, or the size, the
// frames with their delays and pixels, and the comment's length.
std::uint64_t decodedHash(std::vector<std::uint8_t>& bytes) {
  GifReader* reader = createGifReader();
  ByteArray data{static_cast<std::int32_t>(bytes.size()), bytes.data()};
  runtime::startCursor(reader->cursor, &data, 0);
  GifImage* image = decodeGif(*reader);
  Hash hash;
  if (!image) return hash.h;
  hash.add(static_cast<std::uint32_t>(image->width));
  hash.add(static_cast<std::uint32_t>(image->height));
  hash.add(static_cast<std::uint32_t>(image->frames->count));
  for (GifFrame* frame : *image->frames) {
    hash.add(static_cast<std::uint32_t>(frame->delay));
    for (std::int32_t p : *frame->pixels) hash.add(static_cast<std::uint32_t>(p));
  }
  hash.add(image->comment ? static_cast<std::uint32_t>(image->comment->count) : 0xFFFFFFFFu);
  return hash.h;
}

// [file * kVariants + variant], in the order drawn from kSeed.
constexpr std::uint64_t kWant[kFiles * kVariants] = {
    0x3596C385780753EFu, 0x6ED8D909992C5866u, 0x313E2E64DB36C165u, 0xD2CD1A658349F731u,
    0x01A504B9E040C715u, 0xA8806B22AC387343u, 0x481CB9F7CCB86B34u, 0x24BBAEE450AAB8D4u,
    0x31683BAF49A763C0u, 0x91BA4AE098AB74E2u, 0xF8C35805D4BB40E3u, 0xB1A43FFD17A26CF4u,
    0xB41C8A0D31E0B42Bu, 0x2B048B2F215AB1E0u, 0xDC05D19F023DB03Fu, 0xB1146099571BE65Au,
    0x1B0F2141202F594Bu, 0x10432764AC4AE8D9u, 0x94BDB8A8285A2AF0u, 0xE103FC176D346260u,
    0xF4A9DE292FB1FDD2u, 0x1F13090F5A217EDFu, 0x8E668E6EC991C7F2u, 0xC28B9C05DB7C7792u,
    0x825350FF2CB60FD3u, 0x825350FF2CB60FD3u, 0x825350FF2CB60FD3u, 0xD36A051E6C327A2Cu,
    0x07A5C48994D2D60Eu, 0x96208218E9D25138u, 0x283F49B769BBDD0Du, 0x79E7B1970D77EEF4u,
    0xB401D2E320282D2Fu, 0x8C2339AC6636AEC3u, 0xD03C66EA3E89A106u, 0x5EFC4F1EA31B2BFFu,
    0x65AB77DF702E1734u, 0x04E3F63DC73AC6DEu, 0x328FBFBADA50F673u, 0x85BFE6DA543F8568u,
    0xAFBB0ACD2F7FDB6Eu, 0x41D02EE3F18C046Au, 0xE8C64215ABD52964u, 0xF50FE39E7ACCE1C7u,
    0xA702E3833D30A376u, 0x9E6566A18941CD6Bu, 0x88B4A1B862B67026u, 0xB10E50FFA7CC503Fu,
    0xE40889000BE9D263u, 0xAF6AD84815859ACAu, 0xFCC222D218A334EEu, 0xBCD14E69B2BB5C09u,
    0xAA0F9F3FEDE3B705u, 0x1A8F520EA6E8D245u, 0x2CD3426D1666534Cu, 0x2E69318B80D94765u,
    0xC424D2A0BAADA89Fu, 0xA469CF71725EC27Eu, 0x6814FD6958FA265Au, 0xFD512A49A6BEB502u,
    0x17C6CCF16A778076u, 0x265F61251D6420B5u, 0x23ED1EEEEBC04709u, 0xD3798038CDE12BF5u,
    0x01E585EC37E3DF14u, 0x1870865085D06855u, 0xA3C70FEB6D0F80D8u, 0xDD7F243FF3F3EDEEu,
    0x7ACBE24C22E9DA8Au, 0x455458922722858Fu, 0x74AFFB48FB8A64BAu, 0x49F7C5CBB3505832u,
    0x8E527E2126469B65u, 0xF6B9DB0B94BB21B4u, 0x749F3BD2A3B01921u, 0x8CABD7600FF5203Fu,
    0x284B9EA7B9537481u, 0x66A1CB91B7F16CC7u, 0xEAFD9557C7D0D5C1u, 0x41A6844A8C0C139Cu,
    0x4EFE4F34ECD087CEu, 0x5590329CE435C90Au, 0x4B2A624E7694F86Fu, 0x5590329CE435C90Au,
    0xC6DF37038B253214u, 0x14B843D292AF27F1u, 0x23A38E69E893BF0Bu, 0xA23F1F880522BF5Eu,
    0x5563069AC2D55EB4u, 0xBD38EE038805CFE8u, 0xFF5CEAB8A17E81A1u, 0x73C3AB024C71BF1Eu,
    0x360914C2AFA8C64Au, 0x5659A49B0E04A091u, 0x2167207A4DBE2D93u, 0x0B67F7FDB41DFC23u,
    0x2A06422A7C77C748u, 0xCBF29CE484222325u, 0xDEDBD286FB819815u, 0xAAD53F0CF2F9BBA7u,
    0xA9BCBCBE476094B0u, 0xAC3194024021497Cu, 0xE0891CCCCBA7D13Bu, 0xAC3194024021497Cu,
    0x993CCFEFB4601599u, 0x2F7D5B57957688C2u, 0x13952BA87AEBBAE3u, 0x5D4B924BF9FE9709u,
    0x0662301F927A17C3u, 0x6F0E17EEA67C4716u, 0x0A545BBE5A9D1E02u, 0xBEBA407B9CD558C9u,
    0x698B83B23FE25355u, 0x0FD3937F55A8297Bu, 0xF53CD3ADB64398F4u, 0xEE375E9BD42CCE43u,
    0x1B0F72E637314C8Cu, 0x6DD744110202A34Au, 0x6EBCBA2CFA157AA4u, 0xE08CF2B7932C5B00u,
    0x3F78FE5873BD3D96u, 0x194DD0DAC33EF9C0u, 0x88D7C4D67B58DE4Fu, 0xA0C6EFFD623742C9u,
    0x3BA0E9EB6D97D3DCu, 0xFB550FF9BC3CA644u, 0x8B4AC1F466D97A24u, 0xBC5B2CE0F34992C4u,
    0xF99D0D748BDFF9A4u, 0xEC3CDC3AF8C95BCBu, 0x93D65E0BAA2B45A8u, 0x768CE6827686ECB0u,
    0x6AB0EF1CC7CB8734u, 0xAC9B6AB8FA424429u, 0x4A56F722D2B74308u, 0xD70B1C8FBCA75637u,
    0xAD7F9EF6678E5357u, 0xE0E3FC2C219047F4u, 0x0E5B58C33A8FF6D3u, 0x1F90C5352853597Fu,
    0x2C63503B14B40B86u, 0x011E912DAF8FA132u, 0xA43EF15EA02399BCu, 0xA500BAA38BAB4457u,
    0x30DA1FB020E18020u, 0xAE472673AFB7921Du, 0x72F1EFD47E7BC4DAu, 0x0F8C504395C0EAA7u,
    0xCB69EBB6E39BF2F3u, 0xDEC0CB5883051792u, 0xB203FE405A856370u, 0xD712BB6513871FD4u,
    0x8E3CF3239725B980u, 0xF92934A06F3C9524u, 0xCB7B7278C0C173C8u, 0x8C947F03910335E0u,
    0x98493D095A524591u, 0x0233240BDD8FC92Cu, 0x390E0B3D307F5231u, 0x30AF3C671E3BC896u,
};

TEST(GifReaderResults, SameImagesAsWhenTheTableWasTaken) {
  Random r{kSeed};
  std::string table;
  for (std::int32_t i = 0; i < kFiles; ++i) {
    runtime::BlockList memory;
    runtime::BlockListScope scope(memory);
    GifImage* image = makeImage(r);
    std::vector<std::uint8_t> file = writeFile(*image);
    ASSERT_FALSE(file.empty()) << "file " << i;
    for (std::int32_t v = 0; v < kVariants; ++v) {
      std::vector<std::uint8_t> bytes = variant(r, file, v);
      std::uint64_t got = decodedHash(bytes);
      char line[40];
      std::snprintf(line, sizeof line, "0x%016" PRIX64 "u,", got);
      table += line;
      table += v + 1 == kVariants ? "\n" : " ";
      EXPECT_EQ(got, kWant[i * kVariants + v])
          << "file " << i << " (" << image->width << " x " << image->height << ", " << image->frames->count
          << " frames), variant " << v << " of " << bytes.size() << " bytes: the image differs";
    }
  }
  if (HasFailure()) std::printf("The hashes of this reader, for kWant:\n%s", table.c_str());
}

}  // namespace
}  // namespace vok::gif
