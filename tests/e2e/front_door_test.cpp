// The program's front door, driven as a user drives it: --help and --version
// with no display, and every setting refused, as a flag and as its variable,
// with one line and status 2 before a display is looked for.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace vok::e2e {
namespace {

const std::string kProgram = std::getenv("VOK_E2E_PROGRAM") ? std::getenv("VOK_E2E_PROGRAM") : VOK_PROGRAM;

// The fields not set here keep their defaults: no limits, no closed descriptors, and standard
// error in a file, which the tests below read back.
Launch withArgs(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  Launch launch;
  launch.args = std::move(args);
  launch.env = std::move(env);
  return launch;
}

TEST(FrontDoor, HelpAndVersionNeedNoDisplay) {
  for (const char* ask : {"--help", "-h"}) {
    // An empty display name means that DISPLAY is left out altogether; the caller's own is not
    // passed on either.
    Program program(kProgram, "", withArgs({ask}));
    std::optional<int> status = program.waitForExit(15000);
    ASSERT_TRUE(status.has_value()) << ask << ": still running";
    EXPECT_EQ(*status, 0) << ask;
    std::string help = program.standardOutput();
    // rfind with position 0 looks at the start of the text alone, so this is a prefix test:
    // nothing may be printed before the usage line.
    EXPECT_EQ(help.rfind("Usage: vok [OPTION]...\n", 0), 0u) << help;
    for (const char* name :
         {"--sprites=N", "VOK_SPRITES", "--seconds=S", "VOK_SECONDS", "--present=WHICH", "VOK_PRESENT",
          "--realtime=ON_OFF", "VOK_REALTIME", "--frame-log=FILE", "VOK_FRAME_LOG", "Exit status:"}) {
      EXPECT_NE(help.find(name), std::string::npos) << name << " missing from\n" << help;
    }
    // Help that was asked for is output, not an error, so standard error must stay empty.
    EXPECT_EQ(program.standardError(), "");
  }
  Program program(kProgram, "", withArgs({"--version"}));
  // Comparing with an optional covers two failures at once: a program still running gives nullopt,
  // and a wrong status gives another number.
  ASSERT_EQ(program.waitForExit(15000), std::optional<int>(0));
  // "vok 1.2.3 (commit 0123456789ab-modified)" and "(commit unknown)" both pass. The match covers
  // the whole output, so the newline is required and nothing may follow it.
  EXPECT_TRUE(std::regex_match(program.standardOutput(),
                               std::regex(R"(vok \d+\.\d+\.\d+ \(commit ([0-9a-f]{12}(-modified)?|unknown)\)\n)")))
      << program.standardOutput();
}

TEST(FrontDoor, EveryBadSettingIsOneLineAndStatusTwo) {
  // The message names the setting the way it was given, flag or variable. The numbers sit just
  // outside their ranges: -1 below 0, 1048577 above 1048576, 0 seconds below 1. In the VOK_PRESENT
  // case the value holds a real escape byte, and the message must show it as the four characters
  // \x1b, so that a refusal cannot send control sequences to a terminal.
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* line;
  } cases[] = {
      {{"--sprites=-1"}, {}, "vok: --sprites must be a whole number from 0 to 1048576, not \"-1\""},
      {{}, {{"VOK_SPRITES", "1048577"}}, "vok: VOK_SPRITES must be a whole number from 0 to 1048576, not \"1048577\""},
      {{"--seconds", "0"}, {}, "vok: --seconds must be a whole number of seconds from 1 to 2147483647, not \"0\""},
      {{},
       {{"VOK_SECONDS", "1.5"}},
       "vok: VOK_SECONDS must be a whole number of seconds from 1 to 2147483647, not \"1.5\""},
      {{"--present=GL"}, {}, "vok: --present must be auto, gl or software, not \"GL\""},
      {{}, {{"VOK_PRESENT", "junk\x1b[2J"}}, "vok: VOK_PRESENT must be auto, gl or software, not \"junk\\x1b[2J\""},
      {{"--realtime=fast"}, {}, "vok: --realtime must be on or off, not \"fast\""},
      {{}, {{"VOK_REALTIME", "yes"}}, "vok: VOK_REALTIME must be on or off, not \"yes\""},
      {{"--sprites=1", "--frame-log="}, {}, "vok: --frame-log must be the name of a file to write, not \"\""},
      {{},
       {{"VOK_FRAME_LOG", "x"}},
       "vok: the frame log (--frame-log, VOK_FRAME_LOG) is kept only with a held count (--sprites, VOK_SPRITES)"},
      {{"--bogus"}, {}, "vok: unknown option \"--bogus\" (--help lists the settings)"},
      {{"5000"}, {}, "vok: unexpected argument \"5000\" (--help lists the settings)"},
  };
  for (const Case& c : cases) {
    // No display at all: settings are refused before one is looked for.
    Program program(kProgram, "", withArgs(c.args, c.env));
    std::optional<int> status = program.waitForExit(15000);
    ASSERT_TRUE(status.has_value()) << c.line << ": still running";
    EXPECT_EQ(*status, 2) << c.line;
    // The whole of standard error is compared, so a second line, even from a library, fails the
    // case. The newline is added here because the table leaves it out.
    EXPECT_EQ(program.standardError(), std::string(c.line) + "\n");
  }
}

// The tools have front doors of the same shape: --help and --version with
// status 0, every bad setting one line and status 2.
TEST(FrontDoor, TheToolsRefuseBadSettingsTheSameWay) {
  // Each case names its own binary, as two tools share the table. A case with status 0 expects
  // silence on standard error; one with status 2 expects its line and nothing else.
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int status;
    const char* line;  // standard error; nullptr: empty
  } cases[] = {
      {VOK_READOUT, {"--help"}, 0, nullptr},
      {VOK_READOUT, {"--version"}, 0, nullptr},
      {VOK_READOUT, {"--display="}, 2, "readout: --display must be an X display name such as :0, not \"\""},
      {VOK_READOUT, {"--nmae", "vok"}, 2, "readout: unknown option \"--nmae\" (--help lists the settings)"},
      {VOK_RECORD, {"--help"}, 0, nullptr},
      {VOK_RECORD, {"--frames=257"}, 2, "record: --frames must be a whole number from 1 to 256, not \"257\""},
      {VOK_RECORD,
       {"--interval-ms", "-5"},
       2,
       "record: --interval-ms must be a whole number of milliseconds from 1 to 100000, not \"-5\""},
      {VOK_RECORD, {"--gif"}, 2, "record: --gif needs a value (OUT.gif) (--help lists the settings)"},
      {VOK_RECORD, {}, 2, "record: no --gif OUT.gif given"},
  };
  for (const Case& c : cases) {
    // The last case has no arguments, so args[0] may be read only after the check for empty.
    std::string label = std::string(c.program) + (c.args.empty() ? "" : " " + c.args[0]);
    Program program(c.program, "", withArgs(c.args));
    std::optional<int> status = program.waitForExit(15000);
    ASSERT_TRUE(status.has_value()) << label << ": still running";
    EXPECT_EQ(*status, c.status) << label;
    // The null line is turned into an empty text first, as a std::string cannot be built from a
    // null pointer.
    EXPECT_EQ(program.standardError(), c.line ? std::string(c.line) + "\n" : "") << label;
    // Only the presence of some output is checked for the tools, not its wording.
    if (c.status == 0) {
      EXPECT_NE(program.standardOutput(), "") << label;
    }
  }
}

}  // namespace
}  // namespace vok::e2e
