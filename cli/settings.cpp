// Reading a table of settings (contract in settings.h).
#include "cli/settings.h"

#include <optional>
#include <vector>

namespace vok::cli {
namespace {

// Turns a command line and an environment into calls of apply, and renders the help from the same
// kind of rows. readSettings looks for help and version first, then collects the flag values, and
// only then walks the rows, taking a flag's value or else the variable's. The first problem met
// ends the reading with a refusal. helpText lays out its entries through appendEntry, which leaves
// the wrapping to appendWrapped.
constexpr std::size_t kHelpWidth = 79;
constexpr std::size_t kHelpIndent = 24;
constexpr std::size_t kStatusIndent = 5;

std::string helpHint() { return " (--help lists the settings)"; }

// index is written only on a match; rows without a flag are passed over.
const SettingRow* rowOfFlag(std::span<const SettingRow> rows, std::string_view flag, std::size_t& index) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].flag.empty() && rows[i].flag == flag) {
      index = i;
      return &rows[i];
    }
  }
  return nullptr;
}

ReadOutcome refused(std::string line) { return {ReadKind::refused, std::move(line)}; }

// Words of text wrapped to the help's width from column on, every line after
// the first indented by indent.
void appendWrapped(std::string& out, std::string_view text, std::size_t column, std::size_t indent) {
  std::size_t at = column;
  bool first = true;
  while (!text.empty()) {
    std::size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
    // The 1 is the blank before the word. From column 70 a word of 8 ends at 79 and stays; one of
    // 9 wraps. The first word is placed without this test, however long it is.
    if (!first && at + 1 + word.size() > kHelpWidth) {
      out += '\n';
      out.append(indent, ' ');
      at = indent;
    } else if (!first) {
      out += ' ';
      ++at;
    }
    out += word;
    at += word.size();
    first = false;
  }
  out += '\n';
}

void appendEntry(std::string& out, std::string_view left, std::string_view text, std::size_t column = kHelpIndent) {
  std::string head = "  " + std::string(left);
  out += head;
  // Keeps at least two blanks between the columns: with column 24, a head of 22 is padded by 2,
  // while one of 23 sends the text to the next line.
  if (head.size() + 1 >= column) {
    out += '\n';
    out.append(column, ' ');
  } else {
    out.append(column - head.size(), ' ');
  }
  appendWrapped(out, text, column, column);
}

}  // namespace

std::string quoted(std::string_view value) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Counts bytes of the value, not of the output: 40 bytes are shown whole, and a 41st turns
    // into the dots.
    if (i == kShownBytes) {
      out += "...";
      break;
    }
    // A plain char may be negative, which would make the shift below index kHex out of range. Byte
    // 0xE9 comes out as \xe9.
    auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + "\"";
}

std::string mustBe(std::string_view name, std::string_view takes, std::string_view value) {
  return std::string(name) + " must be " + std::string(takes) + ", not " + quoted(value);
}

bool parseWhole(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& value) {
  if (text.empty()) return false;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    if (n > high) return false;
  }
  // low can be tested only after the last digit, since with low 10 the text "12" passes through 1.
  // On every false return value keeps what it held.
  if (n < low) return false;
  value = n;
  return true;
}

ReadOutcome readSettings(std::span<const SettingRow> rows, std::span<const char* const> args, const Lookup& environment,
                         const Apply& apply) {
  // Asking for help gets it, whatever else the command line holds.
  for (const char* arg : args) {
    if (arg && (std::string_view(arg) == "--help" || std::string_view(arg) == "-h")) return {ReadKind::help, {}};
  }
  for (const char* arg : args) {
    if (arg && std::string_view(arg) == "--version") return {ReadKind::version, {}};
  }
  // An empty optional means not given, while "--sprites=" gives an empty value that still goes to
  // apply and beats the variable. A repeated flag keeps its last value.
  std::vector<std::optional<std::string_view>> given(rows.size());
  for (std::size_t a = 0; a < args.size(); ++a) {
    std::string_view arg = args[a] ? args[a] : "";
    if (arg.size() < 3 || arg.substr(0, 2) != "--") {
      return refused("unexpected argument " + quoted(arg) + helpHint());
    }
    std::size_t equals = arg.find('=');
    std::string_view flag = arg.substr(0, equals);
    std::size_t index = 0;
    const SettingRow* row = rowOfFlag(rows, flag, index);
    if (!row) return refused("unknown option " + quoted(flag) + helpHint());
    if (equals != std::string_view::npos) {
      given[index] = arg.substr(equals + 1);
    } else if (a + 1 < args.size() && args[a + 1]) {
      // Takes the next argument whatever it looks like, even one starting with "--", and steps
      // over it so that it is not read as a flag.
      given[index] = std::string_view(args[++a]);
    } else {
      return refused(std::string(flag) + " needs a value (" + std::string(row->valueName) + ")" + helpHint());
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (given[i]) {
      // Values are applied in row order, not command line order, so earlier rows may already have
      // been applied when a later one is refused.
      if (!apply(i, *given[i])) return refused(mustBe(rows[i].flag, rows[i].takes, *given[i]));
      continue;
    }
    if (rows[i].variable.empty()) continue;
    const char* value = environment(std::string(rows[i].variable).c_str());
    if (!value || !*value) continue;
    if (!apply(i, value)) return refused(mustBe(rows[i].variable, rows[i].takes, value));
  }
  return {};
}

std::string helpText(std::string_view program, std::string_view summary, std::span<const SettingRow> rows,
                     std::span<const ExitStatusRow> statuses) {
  std::string out = "Usage: " + std::string(program) + " [OPTION]...\n";
  appendWrapped(out, summary, 0, 0);
  bool variables = false;
  for (const SettingRow& row : rows) variables = variables || !row.variable.empty();
  out += "\n";
  if (variables) {
    out +=
        "Each setting is a flag or an environment variable; the flag wins, and an\n"
        "empty variable counts as unset.\n\n";
  }
  for (const SettingRow& row : rows) {
    std::string left = std::string(row.flag);
    if (!row.valueName.empty()) left += "=" + std::string(row.valueName);
    std::string text = std::string(row.help);
    if (!row.variable.empty()) text += " Environment: " + std::string(row.variable) + ".";
    if (!row.byDefault.empty()) text += " Default: " + std::string(row.byDefault) + ".";
    appendEntry(out, left, text);
  }
  appendEntry(out, "-h, --help", "print this help and exit");
  // The four blanks stand in for "-h, " and line up the two long names.
  appendEntry(out, "    --version", "print the version and exit");
  out += "\nExit status:\n";
  for (const ExitStatusRow& row : statuses) {
    appendEntry(out, std::to_string(row.status), row.meaning, kStatusIndent);
  }
  return out;
}

}  // namespace vok::cli
