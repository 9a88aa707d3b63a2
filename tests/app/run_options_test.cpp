/*
 * Passes raw setting strings straight to parseRunOptions, so no environment variable has to be
 * set, and checks the returned flag, the filled options and the error text. One table pairs the
 * limits and malformed spellings of both values with their results; a second test bounds the
 * message for oversized input.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/run_options.h"

namespace vok::app {
namespace {

struct OptionCase {
  const char* sprites;  // nullptr: unset
  const char* seconds;
  bool ok;
  // -1 is the result for an unset or empty string, which keeps it distinct from an accepted count
  // of 0. Not compared when ok is false.
  std::int32_t heldCount;
  // 0 means no duration was given; it is unambiguous because the input "0" is refused.
  std::int32_t seconds_;
  const char* errorPart;  // expected in the message when !ok
};

TEST(RunOptions, ParsesOrRejectsEachValue) {
  const OptionCase cases[] = {
      {nullptr, nullptr, true, -1, 0, ""},
      {"", "", true, -1, 0, ""},
      {"0", nullptr, true, 0, 0, ""},
      {"100000", "2", true, 100000, 2, ""},
      {"1048576", "2147483647", true, 1048576, 2147483647, ""},
      {"007", nullptr, true, 7, 0, ""},
      {nullptr, "120", true, -1, 120, ""},
      {"1048577", nullptr, false, 0, 0, "VOK_SPRITES must be a whole number from 0 to 1048576, not \"1048577\""},
      {"-1", nullptr, false, 0, 0, "not \"-1\""},
      {"+5", nullptr, false, 0, 0, "VOK_SPRITES"},
      {" 5", nullptr, false, 0, 0, "VOK_SPRITES"},
      {"5 ", nullptr, false, 0, 0, "VOK_SPRITES"},
      {"12abc", nullptr, false, 0, 0, "not \"12abc\""},
      {"0x10", nullptr, false, 0, 0, "VOK_SPRITES"},
      {"99999999999999999999999", nullptr, false, 0, 0, "VOK_SPRITES"},
      {"1e5", nullptr, false, 0, 0, "VOK_SPRITES"},
      {"\x1b[2J", nullptr, false, 0, 0, "not \"\\x1b[2J\""},
      {"5", "0", false, 0, 0, "VOK_SECONDS must be a whole number of seconds from 1 to 2147483647, not \"0\""},
      {"5", "-3", false, 0, 0, "VOK_SECONDS"},
      {"5", "2.5", false, 0, 0, "not \"2.5\""},
      {nullptr, "2147483648", false, 0, 0, "VOK_SECONDS"},
      {nullptr, "ten", false, 0, 0, "VOK_SECONDS"},
  };
  for (const OptionCase& c : cases) {
    // A null pointer cannot be appended to a std::string, so unset values are spelled out.
    std::string label = std::string("sprites=") + (c.sprites ? c.sprites : "(unset)") +
                        " seconds=" + (c.seconds ? c.seconds : "(unset)");
    // Fresh for each row, so values left by an earlier row cannot satisfy a later one.
    RunOptions options;
    std::string error;
    bool ok = parseRunOptions(c.sprites, c.seconds, options, error);
    ASSERT_EQ(ok, c.ok) << label << ": " << error;
    if (ok) {
      EXPECT_EQ(options.heldCount, c.heldCount) << label;
      EXPECT_EQ(options.seconds, c.seconds_) << label;
    } else {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << label << ": got " << error;
      EXPECT_EQ(error.find('\n'), std::string::npos) << label << ": one line";
    }
  }
}

TEST(RunOptions, LongJunkIsCutShort) {
  std::string junk(500, 'x');
  RunOptions options;
  std::string error;
  ASSERT_FALSE(parseRunOptions(junk.c_str(), nullptr, options, error));
  // The 500 characters alone would exceed this limit if echoed in full.
  EXPECT_LT(error.size(), 120u) << error;
}

}  // namespace
}  // namespace vok::app
