// The debugger's command parser and the map reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/dbg/command_line.h"
#include "tools/dbg/symbol_map.h"

namespace tavik {

namespace {

TEST(CommandLine, CompletionOffersTheTablesCommandNames) {
  using Names = std::vector<std::string>;
  // Completion matches the full names by prefix, so c lists three commands, although the parser
  // takes c alone as continue.
  EXPECT_EQ(complete_command("c"), (Names{"checkpoint", "checkpoints", "continue"}));
  EXPECT_EQ(complete_command("wa"), (Names{"watch"}));
  EXPECT_EQ(complete_command("in"), (Names{"info"}));
  EXPECT_EQ(complete_command("zz"), Names{});
  // Every command the parser knows by name is offered, and only those.
  const Names all = complete_command("");
  for (const std::string& name : all) {
    ParsedCommand c;
    std::string error;
    // A bare info is an error to parse_command, so it is tried with a subcommand. The other names
    // must parse with no arguments, which leaves a missing argument for the command itself to
    // report.
    EXPECT_TRUE(parse_command(name == "info" ? "info io" : name, c, error)) << name << ": " << error;
  }
  // The loop would still pass if a name were left out of the completions; the count catches that.
  EXPECT_EQ(all.size(), command_table().size() + 1);
}

TEST(CommandLine, CompletionAfterTheCommandOffersItsSubcommandsOrFileNames) {
  using Names = std::vector<std::string>;
  struct Case {
    Names before;
    const char* prefix;
    Names words;
    bool file;
  };
  // The words before the prefix choose what is offered: ch counts as checkpoint, and once save or
  // load is given the word list is empty and file is set instead. A command without such arguments
  // and an unknown one both give neither.
  const Case cases[] = {
      {{"checkpoint"}, "", {"load", "save"}, false},
      {{"ch"}, "s", {"save"}, false},
      {{"checkpoint", "save"}, "de", {}, true},
      {{"checkpoint", "load"}, "", {}, true},
      {{"info"}, "c", {"checkpoints"}, false},
      {{"trace"}, "", {}, true},
      {{"step"}, "", {}, false},
      {{"bogus"}, "", {}, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so the check fails if complete_argument leaves
    // the flag unset.
    bool file = !c.file;
    EXPECT_EQ(complete_argument(c.before, c.prefix, file), c.words) << c.before[0] << " " << c.prefix;
    EXPECT_EQ(file, c.file) << c.before[0] << " " << c.prefix;
  }
}

TEST(CommandLine, ShortFormsAndInfoSubcommandsBecomeCanonicalNames) {
  struct Case {
    const char* line;
    const char* name;
    std::vector<std::string> args;
  };
  // An info subcommand turns into a command name of its own, so i r and info registers both arrive
  // as regs with no arguments left. An empty line and a comment parse successfully with an empty
  // name, which callers must take as nothing to do.
  const Case cases[] = {
      {"b loop", "break", {"loop"}},
      {"  break   prog.s:12  ", "break", {"prog.s:12"}},
      {"s", "step", {}},
      {"si 5", "stepi", {"5"}},
      {"n", "next", {}},
      {"c", "continue", {}},
      {"fin", "finish", {}},
      {"info registers", "regs", {}},
      {"i r", "regs", {}},
      {"info breakpoints", "breakpoints", {}},
      {"info line", "where", {}},
      {"info frame", "frame", {}},
      {"bt 3", "backtrace", {"3"}},
      {"disas start 4", "disassemble", {"start", "4"}},
      {"set $r1 = 0x10", "set", {"$r1", "=", "0x10"}},
      {"rs 3", "back", {"3"}},
      {"q", "quit", {}},
      {"", "", {}},
      {"# a comment", "", {}},
  };
  for (const Case& c : cases) {
    ParsedCommand p;
    std::string error;
    ASSERT_TRUE(parse_command(c.line, p, error)) << c.line << ": " << error;
    EXPECT_EQ(p.name, c.name) << c.line;
    EXPECT_EQ(p.args, c.args) << c.line;
  }
}

TEST(CommandLine, ExamineTakesCountAndUnit) {
  struct Case {
    const char* line;
    unsigned count;
    char unit;
  };
  // Count and unit default separately, to 1 and w: x/h keeps the count 1, x/3 keeps the unit w.
  // The suffix is not an argument, so only the address is left in args.
  const Case cases[] = {{"x 0x100", 1, 'w'}, {"x/16b 0", 16, 'b'}, {"x/h buffer", 1, 'h'}, {"x/3 0", 3, 'w'}};
  for (const Case& c : cases) {
    ParsedCommand p;
    std::string error;
    ASSERT_TRUE(parse_command(c.line, p, error)) << c.line << ": " << error;
    EXPECT_EQ(p.name, "x");
    EXPECT_EQ(p.count, c.count) << c.line;
    EXPECT_EQ(p.unit, c.unit) << c.line;
    EXPECT_EQ(p.args.size(), 1u) << c.line;
  }
}

TEST(CommandLine, UnknownCommandsAndBadFormsAreOneClearLine) {
  struct Case {
    const char* line;
    const char* error;
  };
  // 18446744073709551617 is 2^64 + 1, which would wrap to a valid count of 1 in 64-bit arithmetic,
  // so the overflow itself must be refused.
  const Case cases[] = {
      {"jump 0x100", "unknown command 'jump' (help lists them)"},
      {"x/0b 0", "bad count in 'x/0b' (1 to 65536)"},
      {"x/4q 0", "bad format 'x/4q' (expected x/<count><b|h|w>, e.g. x/16b)"},
      {"x/65537w 0", "bad count in 'x/65537w' (1 to 65536)"},
      {"x/18446744073709551617b 0", "bad count in 'x/18446744073709551617b' (1 to 65536)"},
      {"info", "info what? (registers, breakpoints, checkpoints, io, line, frame)"},
      {"info framez", "unknown info subcommand 'framez' (registers, breakpoints, checkpoints, io, line, frame)"},
  };
  for (const Case& c : cases) {
    ParsedCommand p;
    std::string error;
    EXPECT_FALSE(parse_command(c.line, p, error)) << c.line;
    // The parser's text has no "error: " in front; that prefix appears only in the debugger's
    // output.
    EXPECT_EQ(error, c.error) << c.line;
  }
}

TEST(SymbolMap, ReadsLabelsAndLinesAndAnswersLookups) {
  SymbolMap map;
  std::string error;
  // The file name holds a space, so everything after the address up to the final colon belongs to
  // it. The blank line, the comment and the carriage return at the end must not disturb the
  // entries.
  ASSERT_TRUE(map.parse("# tavik-as map 1\n"
                        "label start 0xC00004\n"
                        "label loop 0xC00010\n"
                        "label again 0xC00010\n"
                        "\n"
                        "line 0xC00004 src/my prog.s:3\n"
                        "line 0xC00006 src/my prog.s:3\n"
                        "line 0xC00010 src/my prog.s:8\r\n",
                        error))
      << error;
  EXPECT_EQ(map.label("loop"), 0xC00010u);
  EXPECT_FALSE(map.label("nope"));
  // The nearest label at or below an address names it: 0xC00012 - 0xC00010 gives +0x2. Below the
  // first label the result is an empty string.
  EXPECT_EQ(map.describe(0xC00012), "loop+0x2");  // the first name listed at an address
  EXPECT_EQ(map.describe(0xC00004), "start");
  EXPECT_EQ(map.describe(0xC00002), "");
  ASSERT_NE(map.location(0xC00006), nullptr);
  EXPECT_EQ(map.location(0xC00006)->file, "src/my prog.s");
  EXPECT_EQ(map.location(0xC00006)->line, 3);
  EXPECT_EQ(map.line_address("src/my prog.s", 3), 0xC00004u);  // the lowest address of the line
  EXPECT_EQ(map.line_address("my prog.s", 8), 0xC00010u);      // by the file's own name too
  EXPECT_FALSE(map.line_address("my prog.s", 4));
}

TEST(SymbolMap, BadFilesGiveTheLineAndLeaveTheMapEmpty) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The third text has a good label before its bad line, so a parser that kept what it had read so
  // far would fail the check for an empty map. 0x100000000 is 2^32, one past the largest 32-bit
  // address, and source lines count from 1.
  const Case cases[] = {
      {"label start\n", "line 1: expected 'label NAME ADDRESS'"},
      {"label start 0xZZ\n", "line 1: bad address '0xZZ'"},
      {"label a 0x1\nline 0x10 prog.s\n", "line 2: expected FILE:LINE, not 'prog.s'"},
      {"line 0x10 prog.s:0\n", "line 1: expected FILE:LINE, not 'prog.s:0'"},
      {"line 0x100000000 a.s:1\n", "line 1: bad address '0x100000000'"},
      {"symbol x 0x10\n", "line 1: unknown entry 'symbol' (expected label, line, equ, var, field or frame)"},
      {"\x7F" "ELF\x02\x01", "line 1: not a map (control characters)"},
  };
  for (const Case& c : cases) {
    SymbolMap map;
    std::string error;
    EXPECT_FALSE(map.parse(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_TRUE(map.empty());
  }
}

}  // namespace

}  // namespace tavik
