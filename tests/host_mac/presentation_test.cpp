// The window's scale on the main screen, the work of each present, and the
// texture and quad of the set-up.
#include "host/mac/presentation.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "runtime/blit.h"

namespace vok::host::mac {
namespace {

using runtime::kFrameHeight;
using runtime::kFramePixels;
using runtime::kFrameWidth;

TEST(FrameScale, LargestWholeMultipleOfTheFrameThatFits) {
  struct Case {
    double width, height;
    std::int32_t want;
  } cases[] = {
      {1920, 1080, 6},
      {1440, 900, 4},   // 900 / 180 = 5, but 1440 / 320 = 4.5
      {2560, 1440, 8},
      {1280, 800, 4},
      {320, 180, 1},
      {639.9, 359.9, 1},
      {300, 100, 1},    // smaller than the frame: still scale 1
      {0, 0, 1},        // no main screen
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frameScale(NSMakeRect(0, 0, c.width, c.height)), c.want) << c.width << " x " << c.height;
  }
}

// Every call the current dispatch table receives, by name and arguments: a
// recording table made from the list of entry points itself, so no call can
// be left out of it.
namespace recorded {

struct Call {
  std::string name;
  std::vector<long long> numbers;  // integer arguments; pointers as 0 (null) or 1
};
std::vector<Call> calls;

template <typename T>
long long number(T value) {
  if constexpr (std::is_pointer_v<T>)
    return value ? 1 : 0;
  else if constexpr (std::is_floating_point_v<T>)
    return static_cast<long long>(value * 1000);
  else
    return static_cast<long long>(value);
}

template <typename... Arguments>
void record(const char* name, std::tuple<Arguments...> arguments) {
  Call call{name, {}};
  std::apply([&](auto... each) { (call.numbers.push_back(number(each)), ...); }, arguments);
  calls.push_back(std::move(call));
}

constexpr vok::platform::GlDispatch kEveryCall = {
#define RECORD(name, result, parameters, arguments) \
  .name = [] parameters -> result { record(#name, std::make_tuple arguments); },
    VOK_GL_ENTRY_POINTS(RECORD)
#undef RECORD
};

// The same, but glGenTextures names its textures 7, so the test sees which
// one the host keeps.
const vok::platform::GlDispatch kTable = [] {
  vok::platform::GlDispatch table = kEveryCall;
  table.glGenTextures = [](GLsizei n, GLuint* textures) {
    kEveryCall.glGenTextures(n, textures);
    for (GLsizei i = 0; i < n; ++i) textures[i] = 7;
  };
  return table;
}();

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const Call& call : calls) out.push_back(call.name);
  return out;
}

}  // namespace recorded

// Each refresh clears, uploads the 320 x 180 frame into the texture made at
// set-up (a sub-image: never a new texture) and draws one strip of four
// vertices; with no context current it does nothing at all.
TEST(Presentation, EachPresentIsOneClearOneUploadAndOneQuad) {
  vok::platform::useGl(&recorded::kTable);
  setUpPresentation(1920, 1080, nullptr);
  recorded::calls.clear();
  std::int32_t pixels[kFramePixels] = {};
  presentFrame(pixels);
  vok::platform::useGl(nullptr);
  presentFrame(pixels);
  ASSERT_EQ(recorded::names(),
            (std::vector<std::string>{"glClearColor", "glClear", "glTexSubImage2D", "glDrawArrays"}));
  EXPECT_EQ(recorded::calls[1].numbers, (std::vector<long long>{GL_COLOR_BUFFER_BIT}));
  EXPECT_EQ(recorded::calls[2].numbers,
            (std::vector<long long>{GL_TEXTURE_2D, 0, 0, 0, kFrameWidth, kFrameHeight, GL_RGBA, GL_UNSIGNED_BYTE, 1}));
  EXPECT_EQ(recorded::calls[3].numbers, (std::vector<long long>{GL_TRIANGLE_STRIP, 0, 4}));
}

// The set-up makes one 512 x 512 texture, sampled nearest, and a quad that
// fills the view with the frame's part of the texture.
TEST(Presentation, SetUpMakesOneNearestTextureAndTheQuad) {
  vok::platform::useGl(&recorded::kTable);
  recorded::calls.clear();
  setUpPresentation(1920, 1080, nullptr);
  vok::platform::useGl(nullptr);
  std::vector<std::vector<long long>> images, filters;
  for (const recorded::Call& call : recorded::calls) {
    if (call.name == "glTexImage2D" || call.name == "glTexSubImage2D") images.push_back(call.numbers);
    if (call.name == "glTexParameteri" &&
        (call.numbers[1] == GL_TEXTURE_MAG_FILTER || call.numbers[1] == GL_TEXTURE_MIN_FILTER)) {
      filters.push_back(call.numbers);
    }
  }
  EXPECT_EQ(
      images,
      (std::vector<std::vector<long long>>{{GL_TEXTURE_2D, 0, GL_RGBA, 512, 512, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0}}));
  EXPECT_EQ(filters, (std::vector<std::vector<long long>>{{GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST},
                                                          {GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST}}));
  EXPECT_EQ(frameTexture, 7u);
  const float wantVertices[8] = {-1, 1, 1, 1, -1, -1, 1, -1};
  const float wantTex[8] = {0, 0, 0.625f, 0, 0, 0.3515625f, 0.625f, 0.3515625f};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(quadVertexArray[i], wantVertices[i]) << i;
    EXPECT_EQ(quadTexCoordArray[i], wantTex[i]) << i;
  }
}

}  // namespace
}  // namespace vok::host::mac
