#include "app/run_options.h"

#include <cstdlib>

#include "app/bench_state.h"

namespace vok::app {

namespace {

// A whole number from low to high written in decimal digits only; false for
// anything else, including values that would overflow on the way.
bool parseWhole(const char* text, std::int32_t low, std::int32_t high, std::int32_t& value) {
  std::int64_t n = 0;
  if (!*text) return false;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + (*p - '0');
    if (n > high) return false;
  }
  if (n < low) return false;
  value = static_cast<std::int32_t>(n);
  return true;
}

bool given(const char* value) { return value && *value; }

// The value as it may be shown on a terminal: bytes outside printable ASCII
// as \xNN, and at most 40 of them.
std::string shown(const char* value) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  std::size_t n = 0;
  for (const char* p = value; *p; ++p, ++n) {
    if (n == 40) return out + "...";
    auto c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

bool parseRunOptions(const char* sprites, const char* seconds, RunOptions& options, std::string& error) {
  options = RunOptions{};
  if (given(sprites) && !parseWhole(sprites, 0, kPositionCount, options.heldCount)) {
    error = "VOK_SPRITES must be a whole number from 0 to " + std::to_string(kPositionCount) + ", not \"" +
            shown(sprites) + "\"";
    return false;
  }
  if (given(seconds) && !parseWhole(seconds, 1, kMaxSeconds, options.seconds)) {
    error = "VOK_SECONDS must be a whole number of seconds from 1 to " + std::to_string(kMaxSeconds) +
            ", not \"" + shown(seconds) + "\"";
    return false;
  }
  return true;
}

bool readRunOptions(RunOptions& options, std::string& error) {
  return parseRunOptions(std::getenv("VOK_SPRITES"), std::getenv("VOK_SECONDS"), options, error);
}

}  // namespace vok::app
