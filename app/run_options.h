// The benchmark's run options, read from the environment at start-up.
//
// VOK_SPRITES=N (a whole number from 0 to kPositionCount) holds the sprite
// count at N for the whole run: the controller does not run, and on exit the
// host reports the frame times. VOK_SECONDS=S (a whole number from 1 up) ends
// the run by itself after S seconds with status 0. A variable that is unset
// or empty leaves the benchmark as it is without it. Digits only: a sign,
// blanks, any other character or a value out of range is an error.
//
// parseRunOptions is pure (any thread); startBenchmark calls it on the main
// thread. On error it returns false and *error holds one line naming the
// variable, what it takes and the value given.
#pragma once

#include <cstdint>
#include <string>

namespace vok::app {

constexpr std::int32_t kMaxSeconds = 2147483647;

struct RunOptions {
  std::int32_t heldCount = -1;  // -1: the controller finds the count
  std::int32_t seconds = 0;     // 0: runs until asked to stop
};

// sprites, seconds: the variables' values, nullptr when unset.
bool parseRunOptions(const char* sprites, const char* seconds, RunOptions& options, std::string& error);
// The same for the process environment.
bool readRunOptions(RunOptions& options, std::string& error);

}  // namespace vok::app
