// vok's settings table: every setting as a flag and as its variable, the
// values each takes and refuses, and the help that lists them.
#include "program/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vok::program {
namespace {

using platform::PresentRequest;

// One command line, without the program's name, and one environment. The arguments are bare
// pointers, so their text must outlive this struct.
struct Given {
  std::vector<const char*> args;
  std::map<std::string, std::string> env;
};

// Reads the settings with the map in place of the process's environment, so variables set on the
// test machine cannot change a result. A name not in the map gives nullptr, as getenv does for an
// unset variable.
cli::ReadOutcome read(const Given& given, Settings& settings) {
  auto lookup = [&](const char* name) -> const char* {
    auto found = given.env.find(name);
    return found == given.env.end() ? nullptr : found->second.c_str();
  };
  return readVokSettings(given.args, lookup, settings);
}

// Names a case in failure messages, variables first, such as: VOK_PRESENT=gl --present auto
std::string label(const Given& given) {
  std::string out;
  for (const auto& [name, value] : given.env) out += name + "=" + value + " ";
  for (const char* arg : given.args) out += std::string(arg) + " ";
  return out.empty() ? "(nothing)" : out;
}

TEST(Settings, NothingGivenIsTheBenchmarkAsItIs) {
  Settings settings;
  // A value that is not the default, to show that reading sets every field it checks afresh. With
  // nothing given it must return to -1, which means no held count.
  settings.sprites = 7;
  ASSERT_EQ(read({}, settings).kind, cli::ReadKind::run);
  EXPECT_EQ(settings.sprites, -1);
  EXPECT_EQ(settings.seconds, 0);
  EXPECT_EQ(settings.frameLog, "");
  EXPECT_EQ(settings.platform.present, PresentRequest::automatic);
  EXPECT_TRUE(settings.platform.realtime);
}

TEST(Settings, EachSettingAsAFlagOrItsVariable) {
  struct Case {
    Given given;
    // The expected values after reading. A setting that a case does not give must keep its
    // default: -1 sprites, 0 seconds, automatic present, real-time on, no frame log.
    std::int32_t sprites, seconds;
    PresentRequest present;
    bool realtime;
    const char* frameLog;
  } cases[] = {
      {{{"--sprites", "0"}, {}}, 0, 0, PresentRequest::automatic, true, ""},
      {{{"--sprites=1048576"}, {}}, 1048576, 0, PresentRequest::automatic, true, ""},
      {{{}, {{"VOK_SPRITES", "007"}}}, 7, 0, PresentRequest::automatic, true, ""},
      {{{"--seconds", "2147483647"}, {}}, -1, 2147483647, PresentRequest::automatic, true, ""},
      {{{}, {{"VOK_SECONDS", "1"}}}, -1, 1, PresentRequest::automatic, true, ""},
      {{{"--present=gl"}, {}}, -1, 0, PresentRequest::gl, true, ""},
      {{{}, {{"VOK_PRESENT", "software"}}}, -1, 0, PresentRequest::software, true, ""},
      {{{"--present", "auto"}, {{"VOK_PRESENT", "gl"}}}, -1, 0, PresentRequest::automatic, true, ""},
      {{{"--realtime", "off"}, {}}, -1, 0, PresentRequest::automatic, false, ""},
      {{{}, {{"VOK_REALTIME", "on"}}}, -1, 0, PresentRequest::automatic, true, ""},
      {{{"--sprites", "5", "--frame-log", "refreshes.csv"}, {}},
       5,
       0,
       PresentRequest::automatic,
       true,
       "refreshes.csv"},
      {{{}, {{"VOK_SPRITES", "5"}, {"VOK_FRAME_LOG", "/tmp/x"}}}, 5, 0, PresentRequest::automatic, true, "/tmp/x"},
      // The flag wins over its variable, even over a variable it would refuse.
      {{{"--sprites=9"}, {{"VOK_SPRITES", "junk"}}}, 9, 0, PresentRequest::automatic, true, ""},
      // An empty variable is unset; the last of two flags wins.
      {{{}, {{"VOK_SPRITES", ""}, {"VOK_SECONDS", ""}, {"VOK_PRESENT", ""}, {"VOK_REALTIME", ""}}},
       -1,
       0,
       PresentRequest::automatic,
       true,
       ""},
      {{{"--seconds=3", "--seconds=4"}, {}}, -1, 4, PresentRequest::automatic, true, ""},
  };
  for (const Case& c : cases) {
    Settings settings;
    cli::ReadOutcome outcome = read(c.given, settings);
    // Stops at a refusal, because the fields compared below mean something only after a successful
    // read.
    ASSERT_EQ(outcome.kind, cli::ReadKind::run) << label(c.given) << ": " << outcome.refusal;
    EXPECT_EQ(settings.sprites, c.sprites) << label(c.given);
    EXPECT_EQ(settings.seconds, c.seconds) << label(c.given);
    EXPECT_EQ(settings.platform.present, c.present) << label(c.given);
    EXPECT_EQ(settings.platform.realtime, c.realtime) << label(c.given);
    EXPECT_EQ(settings.frameLog, c.frameLog) << label(c.given);
  }
}

// Every row, as a flag and as its variable, refuses the same values with the
// same words: the name as given, what it takes, the value quoted.
TEST(Settings, EveryRowRefusesBadValuesWithOneLine) {
  // Keyed by flag, with an entry for each row of the table. Several values sit just past a limit:
  // 1048577 is one above the largest sprite count accepted, and 2147483648 one above the largest
  // 32-bit signed number. The twenty nines do not fit in 64 bits either.
  const std::map<std::string, std::vector<std::string>> bad = {
      {"--sprites", {"-1", "+5", " 5", "5 ", "1048577", "0x10", "1e5", "99999999999999999999", "many", ""}},
      {"--seconds", {"0", "-3", "2.5", "2147483648", "ten", ""}},
      {"--present", {"GL", "soft", "software ", "-1", ""}},
      {"--realtime", {"OFF", "1", "yes", "on ", ""}},
      {"--frame-log", {""}},
  };
  for (const cli::SettingRow& row : vokSettingRows()) {
    auto values = bad.find(std::string(row.flag));
    // A setting added to the table without bad values here fails the test, so new rows cannot go
    // unchecked.
    ASSERT_NE(values, bad.end()) << row.flag << " has no bad values in this test";
    for (const std::string& value : values->second) {
      for (bool asFlag : {true, false}) {
        if (!asFlag && value.empty()) continue;  // an empty variable is unset
        Given given;
        // Declared outside the branch because given.args keeps only a pointer into it. The string
        // has to live until the last use of label() below.
        std::string flag = std::string(row.flag) + "=" + value;
        if (asFlag)
          given.args = {flag.c_str()};
        else
          given.env[std::string(row.variable)] = value;
        // A frame log without a held sprite count is refused for that reason alone. Giving a count
        // leaves the bad value as the only thing to refuse.
        if (row.flag == "--frame-log") given.args.insert(given.args.begin(), "--sprites=1");
        Settings settings;
        cli::ReadOutcome outcome = read(given, settings);
        ASSERT_EQ(outcome.kind, cli::ReadKind::refused) << label(given);
        // The message names whichever form was used. The value junk in VOK_SPRITES is reported
        // under VOK_SPRITES, and given as a flag under --sprites.
        std::string want = std::string(asFlag ? row.flag : row.variable) + " must be " + std::string(row.takes) +
                           ", not " + cli::quoted(value);
        EXPECT_EQ(outcome.refusal, want) << label(given);
      }
    }
  }
}

// Covers refusals that are not about a bad value: an unknown option, a stray argument, a missing
// value, and a frame log without a held count. An unknown option is reported without the part
// after its equals sign, so --spirtes=5 is named as --spirtes.
TEST(Settings, CommandLinesThatAreNotSettings) {
  struct Case {
    Given given;
    const char* refusal;
  } cases[] = {
      {{{"--spirtes=5"}, {}}, "unknown option \"--spirtes\" (--help lists the settings)"},
      {{{"-s"}, {}}, "unexpected argument \"-s\" (--help lists the settings)"},
      {{{"5000"}, {}}, "unexpected argument \"5000\" (--help lists the settings)"},
      {{{"--sprites"}, {}}, "--sprites needs a value (N) (--help lists the settings)"},
      {{{"--frame-log=x"}, {}},
       "the frame log (--frame-log, VOK_FRAME_LOG) is kept only with a held count (--sprites, VOK_SPRITES)"},
      {{{}, {{"VOK_FRAME_LOG", "x"}}},
       "the frame log (--frame-log, VOK_FRAME_LOG) is kept only with a held count (--sprites, VOK_SPRITES)"},
  };
  for (const Case& c : cases) {
    Settings settings;
    cli::ReadOutcome outcome = read(c.given, settings);
    ASSERT_EQ(outcome.kind, cli::ReadKind::refused) << label(c.given);
    EXPECT_EQ(outcome.refusal, c.refusal) << label(c.given);
  }
  Settings settings;
  // Help and the version, asked for, are given whatever else is wrong.
  EXPECT_EQ(read({{"--bogus", "--sprites=junk", "--help"}, {}}, settings).kind, cli::ReadKind::help);
  // A bad variable does not get in the way of help either.
  EXPECT_EQ(read({{"-h"}, {{"VOK_SPRITES", "junk"}}}, settings).kind, cli::ReadKind::help);
  EXPECT_EQ(read({{"--version", "--bogus"}, {}}, settings).kind, cli::ReadKind::version);
  // Help wins over the version even when it comes second.
  EXPECT_EQ(read({{"--version", "--help"}, {}}, settings).kind, cli::ReadKind::help);
}

// Quotes, backslashes and bytes outside printable ASCII are shown as \x and two hex digits, so an
// escape sequence in a value is printed and not acted on by the terminal. The two bytes of a UTF-8
// letter become two such escapes. Forty characters are shown whole; from the forty-first on, three
// dots take their place.
TEST(Settings, ValuesAreShownAsGivenButSafeForATerminal) {
  struct Case {
    std::string value;
    const char* shown;
  } cases[] = {
      {"abc", "\"abc\""},
      {"\x1b[2J", "\"\\x1b[2J\""},
      {"say \"hi\"\\", "\"say \\x22hi\\x22\\x5c\""},
      {"\xc3\xa9", "\"\\xc3\\xa9\""},
      {std::string(41, 'x'), "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\""},
      {std::string(40, 'x'), "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\""},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::quoted(c.value), c.shown) << c.value;
}

TEST(Settings, HelpListsEverySettingItsVariableAndEveryExitStatus) {
  std::string help = vokHelp();
  // Finding the text at position 0 means that the help starts with it.
  EXPECT_EQ(help.rfind("Usage: vok [OPTION]...\n", 0), 0u) << help;
  for (const cli::SettingRow& row : vokSettingRows()) {
    EXPECT_NE(help.find(std::string(row.flag) + "=" + std::string(row.valueName)), std::string::npos) << row.flag;
    EXPECT_NE(help.find(std::string(row.variable)), std::string::npos) << row.variable;
  }
  for (const cli::ExitStatusRow& row : vokExitStatuses()) {
    // The line break and the two spaces on each side tie the number to the start of a line in the
    // list, so a 1 inside some other number or sentence does not count.
    EXPECT_NE(help.find("\n  " + std::to_string(row.status) + "  "), std::string::npos) << row.status;
  }
  // Each line must fit in 79 columns, not counting its line break. Text after the last line break
  // is not measured.
  for (std::size_t start = 0, end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
  }
  EXPECT_EQ(vokVersion().rfind("vok ", 0), 0u);
}

}  // namespace
}  // namespace vok::program
