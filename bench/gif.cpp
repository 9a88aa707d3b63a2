// GIF throughput, ours against giflib, in Mpixel/s (pixels of all frames per
// second), on three pictures:
//   picture  one 1920 x 1080 frame of 256 colours in smooth regions: shaded
//            sky, shaded discs, striped ground;
//   anim     64 frames of 320 x 180 of a busy pattern drifting through one
//            256-colour set, the colour changing every few pixels;
//   font     the embedded digit font (a 320 x 32 stand-in with 16 shades on a
//            transparent background while the resource is still empty).
// Rows, for each picture:
//   gif/encode/ours     encodeGif from pixels: palette, LZW, sub-blocks, restore;
//   gif/encode/giflib   EGifPutLine of the same colour indices with the same
//                       table, blocks and extensions, into memory (OutputFunc);
//   gif/encode/linear   the LZW stage alone with the table scanned per symbol
//                       (findRoot/findEntry), for scale;
//   gif/encode/lzw      our LZW stage alone (encodeLzw) over the same indices
//                       giflib is given, into sub-blocks;
//   gif/decode/ours     decodeGif of our file, to pixels;
//   gif/decode/giflib   DGifSlurp of the same file from memory (InputFunc), to
//                       colour indices.
// Counter Mpixel_per_s. After the run a table gives ours over giflib.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "gif/gif.h"
#include "runtime/resources.h"

namespace vok::gif {
namespace {

constexpr std::int32_t kTransparent = static_cast<std::int32_t>(0x80000000u);

// One picture in every form the rows need, made once.
struct Picture {
  std::string name;
  GifImage* image = nullptr;                     // pixels, in the process arena
  std::vector<std::uint8_t> file;                // our GIF of it
  std::vector<std::vector<std::uint8_t>> indices;  // per frame, as our file holds them
  std::vector<GifColorType> table;               // the global table, 2^n entries
  std::int32_t minimumCodeSize = 0;
  std::int32_t transparentIndex = -1;
  std::int64_t pixels = 0;                       // all frames
};

// 256 colours along a hue circle with a slow ramp in brightness.
std::int32_t paletteColour(std::int32_t i) {
  std::int32_t r = 128 + (i * 37 % 128), g = (i * 3) & 0xFF, b = 255 - i;
  return r | g << 8 | b << 16;
}

GifImage* newImage(std::int32_t width, std::int32_t height, std::int32_t frames) {
  auto* image = runtime::newRecord<GifImage>();
  image->width = width;
  image->height = height;
  image->frames = runtime::newArray<GifFrame*>(frames);
  for (std::int32_t f = 0; f < frames; ++f) {
    auto* frame = runtime::newRecord<GifFrame>();
    frame->pixels = runtime::newArray<std::int32_t>(width * height);
    frame->delay = 4;
    (*image->frames)[f] = frame;
  }
  return image;
}

// A busy pattern: diagonal bands crossed by rings around two centres, the
// colour changing every four or five pixels along a row.
std::int32_t busyIndex(std::int32_t x, std::int32_t y, std::int32_t phase) {
  std::int32_t dx = x - 700, dy = y - 400, ex = x - 1500, ey = y - 800;
  std::int32_t ring = (dx * dx + dy * dy) / 9000 + (ex * ex + ey * ey) / 14000;
  return ((x + 2 * y) / 23 + ring + phase) & 0xFF;
}

// Smooth regions: a sky of 64 shades top to bottom, three discs shaded from
// the centre out in 64 shades each, and a flat ground of 64 stripes of
// slowly varying width; 256 colours in all.
std::int32_t smoothIndex(std::int32_t x, std::int32_t y) {
  struct Disc {
    std::int32_t x, y, r;
  };
  static const Disc discs[3] = {{480, 420, 300}, {1300, 300, 220}, {1500, 760, 260}};
  for (std::int32_t d = 0; d < 3; ++d) {
    std::int32_t dx = x - discs[d].x, dy = y - discs[d].y;
    std::int32_t r2 = dx * dx + dy * dy;
    if (r2 < discs[d].r * discs[d].r) return 64 + (d == 2 ? 0 : 64 * d) + r2 * 63 / (discs[d].r * discs[d].r);
  }
  if (y < 800) return y * 64 / 800;
  return 192 + ((x + (y - 800) * 3) / 30) % 64;
}

GifImage* makeBigPicture() {
  GifImage* image = newImage(1920, 1080, 1);
  IntArray& p = *(*image->frames)[0]->pixels;
  for (std::int32_t y = 0; y < 1080; ++y) {
    for (std::int32_t x = 0; x < 1920; ++x) p[y * 1920 + x] = paletteColour(smoothIndex(x, y));
  }
  return image;
}

GifImage* makeAnimation() {
  GifImage* image = newImage(320, 180, 64);
  for (std::int32_t f = 0; f < 64; ++f) {
    IntArray& p = *(*image->frames)[f]->pixels;
    for (std::int32_t y = 0; y < 180; ++y) {
      for (std::int32_t x = 0; x < 320; ++x) p[y * 320 + x] = paletteColour(busyIndex(4 * x + 3 * f, 4 * y, 2 * f));
    }
  }
  return image;
}

// Ten 32 x 32 cells, each a thick digit-like outline in horizontal shade
// bands with a dark edge, on transparent ground.
GifImage* makeFontStandIn() {
  GifImage* image = newImage(320, 32, 1);
  IntArray& p = *(*image->frames)[0]->pixels;
  for (std::int32_t y = 0; y < 32; ++y) {
    for (std::int32_t x = 0; x < 320; ++x) {
      std::int32_t cx = x % 32, cell = x / 32;
      bool outer = cx >= 5 && cx < 27 && y >= 2 && y < 30;
      bool hole = cx >= 11 && cx < 21 && y >= 8 && y < 24 - (cell % 3) * 4;
      bool edge = outer && !hole && (cx == 26 || y == 29);
      std::int32_t shade = 0x202000 + (2 + y / 6) * 0x000F1F;
      p[y * 320 + x] = !outer || hole ? kTransparent : edge ? 0x000044 : shade;
    }
  }
  return image;
}

GifImage* decodeBytes(ByteArray& bytes) {
  GifReader* reader = createGifReader();
  runtime::startCursor(reader->cursor, &bytes, 0);
  return decodeGif(*reader);
}

GifImage* fontImage() {
  ByteArray* resource = runtime::findResource(runtime::fontResourceName());
  GifImage* font = resource && resource->count > 0 ? decodeBytes(*resource) : nullptr;
  return font && font->frames->count > 0 ? font : makeFontStandIn();
}

std::vector<std::uint8_t> writeOurs(GifWriter& writer, GifImage& image, ByteArray& output) {
  startGifOutput(writer, &output);
  std::int32_t size = encodeGif(writer, image);
  return size > 0 ? std::vector<std::uint8_t>(output.data, output.data + size) : std::vector<std::uint8_t>{};
}

// The table and the colour indices as our file holds them, read back from it.
void takeIndices(Picture& picture) {
  picture.minimumCodeSize = (picture.file[10] & 7) + 1;
  std::int32_t entries = 1 << picture.minimumCodeSize;
  for (std::int32_t j = 0; j < entries; ++j) {
    const std::uint8_t* rgb = picture.file.data() + 13 + 3 * j;
    picture.table.push_back(GifColorType{rgb[0], rgb[1], rgb[2]});
  }
  // Our palette order is first occurrence; rebuild it to map pixels to indices.
  std::unordered_map<std::int32_t, std::uint8_t> index;
  std::int32_t next = 0;
  for (GifFrame* frame : *picture.image->frames) {
    std::vector<std::uint8_t> row;
    row.reserve(static_cast<std::size_t>(frame->pixels->count));
    for (std::int32_t pixel : *frame->pixels) {
      std::int32_t key = pixel < 0 ? kTransparent : pixel;
      auto [at, added] = index.try_emplace(key, static_cast<std::uint8_t>(next));
      if (added) {
        if (key == kTransparent) picture.transparentIndex = next;
        ++next;
      }
      row.push_back(at->second);
    }
    picture.indices.push_back(std::move(row));
  }
}

Picture makePicture(const std::string& name, GifImage* image) {
  Picture picture;
  picture.name = name;
  picture.image = image;
  GifWriter* writer = createGifWriter();
  ByteArray* output = runtime::newArray<std::uint8_t>(1 << 25);
  picture.file = writeOurs(*writer, *image, *output);
  takeIndices(picture);
  picture.pixels = std::int64_t{image->width} * image->height * image->frames->count;
  return picture;
}

const std::vector<Picture>& pictures() {
  static const std::vector<Picture> all = [] {
    std::vector<Picture> made;
    made.push_back(makePicture("picture", makeBigPicture()));
    made.push_back(makePicture("anim", makeAnimation()));
    made.push_back(makePicture("font", fontImage()));
    return made;
  }();
  return all;
}

void countPixels(benchmark::State& state, const Picture& picture) {
  state.counters["Mpixel_per_s"] =
      benchmark::Counter(static_cast<double>(picture.pixels) * 1e-6, benchmark::Counter::kIsIterationInvariantRate);
}

void encodeOurs(benchmark::State& state, const Picture* picture) {
  GifWriter* writer = createGifWriter();
  ByteArray* output = runtime::newArray<std::uint8_t>(1 << 25);
  for (auto _ : state) {
    startGifOutput(*writer, output);
    benchmark::DoNotOptimize(encodeGif(*writer, *picture->image));
  }
  countPixels(state, *picture);
}

// ---- giflib, in memory ----

struct Sink {
  std::vector<std::uint8_t> bytes;
  std::size_t at = 0;
};

int writeSink(GifFileType* file, const GifByteType* data, int n) {
  auto* sink = static_cast<Sink*>(file->UserData);
  if (sink->at + static_cast<std::size_t>(n) > sink->bytes.size()) return 0;
  std::memcpy(sink->bytes.data() + sink->at, data, static_cast<std::size_t>(n));
  sink->at += static_cast<std::size_t>(n);
  return n;
}

struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
};

int readSource(GifFileType* file, GifByteType* into, int n) {
  auto* source = static_cast<Source*>(file->UserData);
  std::size_t left = source->size - source->at;
  if (static_cast<std::size_t>(n) > left) n = static_cast<int>(left);
  std::memcpy(into, source->data + source->at, static_cast<std::size_t>(n));
  source->at += static_cast<std::size_t>(n);
  return n;
}

// The file our writer makes, block for block, through giflib's encoder.
bool giflibEncode(const Picture& picture, const ColorMapObject* table, Sink& sink) {
  int error = 0;
  sink.at = 0;
  GifFileType* file = EGifOpen(&sink, writeSink, &error);
  if (!file) return false;
  EGifSetGifVersion(file, true);
  const std::int32_t w = picture.image->width, h = picture.image->height;
  bool ok = EGifPutScreenDesc(file, w, h, picture.minimumCodeSize, 0, table) == GIF_OK;
  static const GifByteType loop[3] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(file, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(file, 3, loop) == GIF_OK &&
       EGifPutExtensionTrailer(file) == GIF_OK;
  for (std::size_t f = 0; ok && f < picture.indices.size(); ++f) {
    GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, (*picture.image->frames)[static_cast<std::int32_t>(f)]->delay,
                             picture.transparentIndex};
    GifByteType extension[4];
    EGifGCBToExtension(&gcb, extension);
    ok = EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK &&
         EGifPutImageDesc(file, 0, 0, w, h, false, nullptr) == GIF_OK &&
         EGifPutLine(file, const_cast<GifPixelType*>(picture.indices[f].data()), w * h) == GIF_OK;
  }
  return EGifCloseFile(file, &error) == GIF_OK && ok;
}

void encodeGiflib(benchmark::State& state, const Picture* picture) {
  ColorMapObject* table =
      GifMakeMapObject(static_cast<int>(picture->table.size()), picture->table.data());
  Sink sink;
  sink.bytes.resize(1 << 25);
  for (auto _ : state) {
    if (!giflibEncode(*picture, table, sink)) {
      state.SkipWithError("giflib failed to encode");
      break;
    }
    benchmark::DoNotOptimize(sink.bytes.data());
  }
  GifFreeMapObject(table);
  countPixels(state, *picture);
}

// The encoding steps with each lookup a scan of the table from its first
// entry, as the table's search contract reads.
void encodeByScan(LzwEncoder& e, const IntArray& symbols) {
  LzwTable& table = *e.table;
  writeCode(e.bits, static_cast<std::int16_t>(e.clearCode), e.width);
  std::int32_t cur = findRoot(table, static_cast<std::int16_t>(symbols[0]));
  for (std::int32_t i = 1; i < symbols.count; ++i) {
    auto s = static_cast<std::int16_t>(symbols[i]);
    std::int32_t c = findEntry(table, static_cast<std::int16_t>(cur), s);
    if (c >= 0) {
      cur = c;
      continue;
    }
    writeCode(e.bits, static_cast<std::int16_t>(cur), e.width);
    std::int32_t added = table.count;
    table.entries[added] = LzwEntry{s, static_cast<std::int16_t>(cur)};
    table.count = static_cast<std::int16_t>(added + 1);
    if (table.count == kLzwEntries) {
      writeCode(e.bits, static_cast<std::int16_t>(e.clearCode), e.width);
      resetLzwEncoder(e);
    }
    if (added == 1 << e.width) ++e.width;
    cur = findRoot(table, s);
  }
  writeCode(e.bits, static_cast<std::int16_t>(cur), e.width);
  if (table.count == 1 << e.width) ++e.width;
  writeCode(e.bits, static_cast<std::int16_t>(e.clearCode + 1), e.width);
  flushBits(e.bits);
}

// The LZW stage alone over the picture's colour indices, into sub-blocks.
template <bool Scan>
void encodeIndices(benchmark::State& state, const Picture* picture) {
  std::vector<IntArray*> frames;
  for (const auto& indices : picture->indices) {
    IntArray* symbols = runtime::newArray<std::int32_t>(static_cast<std::int32_t>(indices.size()));
    std::copy(indices.begin(), indices.end(), symbols->begin());
    frames.push_back(symbols);
  }
  ByteArray* output = runtime::newArray<std::uint8_t>(1 << 25);
  SubBlockWriter* writer = createSubBlockWriter();
  LzwEncoder* encoder = createLzwEncoder();
  for (auto _ : state) {
    ByteCursor cursor{};
    runtime::startCursor(cursor, output, 0);
    startSubBlockWriter(*writer, cursor);
    for (IntArray* symbols : frames) {
      startLzwEncoder(*encoder, *writer, 1 << picture->minimumCodeSize, picture->minimumCodeSize + 1);
      if (Scan) {
        encodeByScan(*encoder, *symbols);
      } else {
        encodeLzw(*encoder, *symbols, 0, symbols->count);
      }
      finishSubBlocks(*writer);
    }
    benchmark::DoNotOptimize(cursor.position);
  }
  countPixels(state, *picture);
}

void decodeOurs(benchmark::State& state, const Picture* picture) {
  GifReader* reader = createGifReader();
  ByteArray bytes{static_cast<std::int32_t>(picture->file.size()), const_cast<std::uint8_t*>(picture->file.data())};
  for (auto _ : state) {
    runtime::Arena arena;
    runtime::ArenaScope scope(arena);
    runtime::startCursor(reader->cursor, &bytes, 0);
    GifImage* image = decodeGif(*reader);
    if (!image) {
      state.SkipWithError("our reader refused the file");
      break;
    }
    benchmark::DoNotOptimize(image->frames);
  }
  countPixels(state, *picture);
}

void decodeGiflib(benchmark::State& state, const Picture* picture) {
  for (auto _ : state) {
    Source source{picture->file.data(), picture->file.size(), 0};
    int error = 0;
    GifFileType* file = DGifOpen(&source, readSource, &error);
    bool ok = file && DGifSlurp(file) == GIF_OK;
    if (file) {
      benchmark::DoNotOptimize(file->SavedImages);
      DGifCloseFile(file, &error);
    }
    if (!ok) {
      state.SkipWithError("giflib refused the file");
      break;
    }
  }
  countPixels(state, *picture);
}

// The console table, then ours over giflib per picture and direction.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Single runs, or the median of repetitions where there are some.
      bool single = run.run_type == Run::RT_Iteration;
      if (!single && run.aggregate_name != "median") continue;
      auto counter = run.counters.find("Mpixel_per_s");
      if (counter != run.counters.end() && !run.error_occurred) rates_[run.run_name.str()] = counter->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-10s %-8s %10s %10s %10s %10s %8s %8s\n", "picture", "what", "ours", "giflib", "lzw", "linear",
                "ours/gl", "lzw/gl");
    for (const char* what : {"encode", "decode"}) {
      for (const Picture& p : pictures()) {
        double ours = rate(std::string("gif/") + what + "/ours/" + p.name);
        double giflib = rate(std::string("gif/") + what + "/giflib/" + p.name);
        double linear = rate(std::string("gif/") + what + "/linear/" + p.name);
        double lzw = rate(std::string("gif/") + what + "/lzw/" + p.name);
        if (ours == 0 && giflib == 0) continue;  // filtered out
        char lzwText[16] = "-", linearText[16] = "-", lzwRatio[16] = "-";
        if (lzw > 0) std::snprintf(lzwText, sizeof lzwText, "%.1f", lzw);
        if (linear > 0) std::snprintf(linearText, sizeof linearText, "%.2f", linear);
        if (lzw > 0 && giflib > 0) std::snprintf(lzwRatio, sizeof lzwRatio, "%.2fx", lzw / giflib);
        std::printf("%-10s %-8s %10.1f %10.1f %10s %10s %7.2fx %8s\n", p.name.c_str(), what, ours, giflib, lzwText,
                    linearText, giflib > 0 ? ours / giflib : 0.0, lzwRatio);
      }
    }
  }

 private:
  double rate(const std::string& name) const {
    auto at = rates_.find(name);
    return at == rates_.end() ? 0.0 : at->second;
  }
  std::map<std::string, double> rates_;
};

void registerAll() {
  for (const Picture& p : pictures()) {
    benchmark::RegisterBenchmark(("gif/encode/ours/" + p.name).c_str(), encodeOurs, &p)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("gif/encode/giflib/" + p.name).c_str(), encodeGiflib, &p)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("gif/encode/linear/" + p.name).c_str(), encodeIndices<true>, &p)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("gif/encode/lzw/" + p.name).c_str(), encodeIndices<false>, &p)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("gif/decode/ours/" + p.name).c_str(), decodeOurs, &p)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("gif/decode/giflib/" + p.name).c_str(), decodeGiflib, &p)->Unit(benchmark::kMillisecond);
  }
}

}  // namespace
}  // namespace vok::gif

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vok::gif::registerAll();
  vok::gif::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
