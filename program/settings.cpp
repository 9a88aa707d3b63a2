// vok's settings table (contract in settings.h).
#include "program/settings.h"

#include <array>
#include <string_view>

#include "app/bench_state.h"
#include "cli/version.h"
#include "platform/process/failure.h"

namespace vok::program {
namespace {

using platform::PresentRequest;

// The order must match kRowsTable, since apply takes the row index it is given as one of these
// names. kRows comes last, so it is the number of rows and sizes the table.
enum Row : std::size_t { kSprites, kSeconds, kPresent, kRealtime, kFrameLog, kRows };

// The sprites row's text names the ceiling; this keeps it true.
static_assert(app::kPositionCount == 1048576);

// The ranges and defaults here are only text for the reader. The checks are made in apply and the
// defaults are the initializers in Settings, so a change there needs the same change here.
constexpr std::array<cli::SettingRow, kRows> kRowsTable = {{
    {"--sprites", "VOK_SPRITES", "N", "a whole number from 0 to 1048576",
     "none (the count controller finds it, as the readout shows)",
     "Hold the sprite count at N for the whole run: the controller does not run, and on exit vok writes "
     "one line of frame statistics (frames=... windows_below_best=...) to standard error."},
    {"--seconds", "VOK_SECONDS", "S", "a whole number of seconds from 1 to 2147483647",
     "none (the run goes on until the window closes or Quit)", "End the run by itself after S seconds, with status 0."},
    {"--present", "VOK_PRESENT", "WHICH", "auto, gl or software",
     "auto (OpenGL where a hardware renderer exists, else vok's software present)",
     "Which present shows the frame: gl (the system's OpenGL), software (vok's own, over XShm) or auto."},
    {"--realtime", "VOK_REALTIME", "ON_OFF", "on or off", "on",
     "Whether the display link's thread asks for real-time scheduling (SCHED_FIFO, else SCHED_RR, else "
     "nice -10); off measures without."},
    {"--frame-log", "VOK_FRAME_LOG", "FILE", "the name of a file to write", "none (no record)",
     "With a held count, write one line per refresh to FILE: when it was due, when the display link woke, "
     "when the update, the render and the present ended, and the refreshes it skipped."},
}};

constexpr std::array<cli::ExitStatusRow, 3> kStatuses = {{
    {static_cast<int>(platform::ExitStatus::ran),
     "ran and ended: the window closed, Quit, or the run's seconds were up"},
    {static_cast<int>(platform::ExitStatus::environment),
     "the environment failed: no display, the X server lost, no memory, no threads, a file that cannot be "
     "written; one line says which"},
    {static_cast<int>(platform::ExitStatus::badSetting),
     "a bad setting: an unknown flag or a value out of range; one line names it as given"},
}};

// Parses in 64 bits and narrows only after the range check, so low and high must themselves fit in
// 32 bits, as both callers' bounds do. On failure into keeps its old value.
bool takeWhole(std::string_view text, std::int64_t low, std::int64_t high, std::int32_t& into) {
  std::int64_t value = 0;
  if (!cli::parseWhole(text, low, high, value)) return false;
  into = static_cast<std::int32_t>(value);
  return true;
}

// Matches whole words in lower case only: "GL" is refused and leaves into as it was.
bool takePresent(std::string_view text, PresentRequest& into) {
  if (text == "auto")
    into = PresentRequest::automatic;
  else if (text == "gl")
    into = PresentRequest::gl;
  else if (text == "software")
    into = PresentRequest::software;
  else
    return false;
  return true;
}

bool takeOnOff(std::string_view text, bool& into) {
  if (text != "on" && text != "off") return false;
  into = text == "on";
  return true;
}

// Checks and stores one value; false means that the value is refused, as does a row outside the
// table.
bool apply(std::size_t row, std::string_view value, Settings& settings) {
  switch (row) {
    case kSprites:
      return takeWhole(value, 0, app::kPositionCount, settings.sprites);
    // 0 is a real held count, distinct from the default -1 that leaves the count to the
    // controller.
    case kSeconds:
      // The range starts at 1 because 0 in Settings stands for a run without an end.
      return takeWhole(value, 1, kMaxSeconds, settings.seconds);
    case kPresent:
      return takePresent(value, settings.platform.present);
    case kRealtime:
      return takeOnOff(value, settings.platform.realtime);
    case kFrameLog:
      // Copied into a string of its own, so the name does not depend on how long the viewed text
      // lives. An empty name is refused, since empty already means no log.
      settings.frameLog = std::string(value);
      return !value.empty();
  }
  return false;
}

}  // namespace

std::span<const cli::SettingRow> vokSettingRows() { return kRowsTable; }
std::span<const cli::ExitStatusRow> vokExitStatuses() { return kStatuses; }

cli::ReadOutcome readVokSettings(std::span<const char* const> args, const cli::Lookup& environment,
                                 Settings& settings) {
  // Start from the defaults, so that nothing from an earlier use of the caller's object survives.
  settings = Settings{};
  cli::ReadOutcome outcome =
      cli::readSettings(kRowsTable, args, environment,
                        [&](std::size_t row, std::string_view value) { return apply(row, value, settings); });
  // This rule joins two settings, so it waits until all are read, whatever their order. A frame
  // log alone leaves sprites at -1 and is refused; with a count of 0 it passes. Outcomes other
  // than run are kept as they are.
  if (outcome.kind == cli::ReadKind::run && !settings.frameLog.empty() && settings.sprites < 0) {
    outcome = {cli::ReadKind::refused,
               "the frame log (--frame-log, VOK_FRAME_LOG) is kept only with a held count (--sprites, VOK_SPRITES)"};
  }
  return outcome;
}

// Built from the same kRowsTable that readVokSettings parses with, so the flags listed are the
// flags read.
std::string vokHelp() {
  return cli::helpText("vok",
                       "Measures how many sprites this machine draws while its display keeps its best refresh "
                       "rate: a window shows a 320 x 180 frame at the largest whole scale that fits the screen, "
                       "and the gold readout is the sprite count the controller has reached.",
                       kRowsTable, kStatuses);
}

std::string vokVersion() {
  return std::string("vok ") + cli::versionNumber() + " (commit " + cli::versionCommit() + ")";
}

}  // namespace vok::program
