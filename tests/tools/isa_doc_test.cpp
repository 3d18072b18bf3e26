// The instruction reference and the editors' syntax files: the committed
// copies are what the instruction forms and the assembler's tables give, and
// the grammars pick out our mnemonics, directives and registers in real source.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tools/as/encoder.h"
#include "tools/as/reference.h"
#include "tools/as/source.h"
#include "tools/common/files.h"

namespace tavik {

namespace {

using tavik_as::GrammarRule;

// The outcome and the error message of the read are dropped, so a caller has to judge by the text
// it gets back, as the template test does when it asserts that the text is not empty.
std::string read_source_file(const std::string& relative) {
  std::string text, error;
  tavik::read_text_file(source_path(relative), 1 << 24, text, error);
  return text;
}

// The first line where two texts part, for a short message.
std::string first_difference(const std::string& a, const std::string& b) {
  std::istringstream x(a), y(b);
  std::string la, lb;
  // Both streams advance once per round, before anything is decided, so n is the line number in
  // both texts.
  for (int n = 1;; ++n) {
    const bool more_a = static_cast<bool>(std::getline(x, la));
    const bool more_b = static_cast<bool>(std::getline(y, lb));
    // getline drops the newline, so "a" and "a\n" give equal lines and end up here: the texts can
    // still differ in their last newline.
    if (!more_a && !more_b) return "(the same lines; the ends differ)";
    if (la != lb || more_a != more_b) {
      return "line " + std::to_string(n) + ":\n  committed: " + (more_a ? la : "(end)") +
             "\n  generated: " + (more_b ? lb : "(end)");
    }
  }
}

TEST(IsaDoc, TheCommittedFilesAreWhatTheTablesGenerate) {
  for (const tavik_as::GeneratedFile& g : tavik_as::generated_files()) {
    const std::string committed = read_source_file(g.path);
    // Comparing inside EXPECT_TRUE keeps a failure to this message, where EXPECT_EQ would print
    // the texts themselves. The message is built on a mismatch only, so first_difference is not
    // run on equal texts.
    EXPECT_TRUE(committed == g.text) << g.path << " differs from what cpu/isa.h and the assembler's tables give; "
                                     << "regenerate it with `" << tavik_as::kRegenerateCommand
                                     << "` (or build/tavik-isadoc SOURCE_DIR) and commit it. First difference at "
                                     << first_difference(committed, g.text);
  }
}

// What the reference says of a form is what its handler does.
TEST(IsaDoc, TheReferenceNamesEveryMnemonicAndWhatTheHandlersDo) {
  // This relies on the order of generated_files(): the instruction reference has to stay the first
  // entry.
  const std::string doc = tavik_as::generated_files()[0].text;
  for (const std::string& m : tavik_as::mnemonics()) {
    // The opening backtick ties the name to the start of a code span. The end is left open, so
    // operands may follow, and a longer mnemonic satisfies a shorter one: "`jp.d %rd`" is enough
    // for jp.
    EXPECT_NE(doc.find("`" + m), std::string::npos) << m;
  }
  // These are substrings of the table, not whole rows: where one stops early, as after "(delayed)
  // |", the columns behind it are not checked.
  const char* const rows[] = {
      "| `add %rd, %rs` | `0010 0010 ssss dddd` | yes | allowed | N Z V C | - |",
      "| `and %rd, N` | `0111 00ii iiii dddd` | yes | allowed | N Z | - |",
      "| `ld.w %rd, %rs` | `0010 1110 ssss dddd` | no | allowed | - | - |",
      "| `ld.w %rd, [%rb+N]` | `0011 0000 bbbb dddd` | yes | faults | - | 2 |",
      "| `st.w [%sp+N], %rs`, also `ld.w [%sp+N], %rs` | `0101 11ii iiii ssss` | yes | faults | - | 4 |",
      "| `ld.w %sd, %rs` | `1010 0000 ssss --SS` | no | allowed | N Z V C | - |",
      "| `jrlt.d TARGET` (delayed) |",
      "| `jp.d %rd` (faults) |",
      "| `ld.b %rd, %rs` | `1010 0001 ssss dddd` | no | warned |",
      "| `btst [%rb+N], BIT` | `1010 1000 bbbb -iii` | yes | faults | Z | 1 |",
  };
  for (const char* row : rows) EXPECT_NE(doc.find(row), std::string::npos) << row;
  EXPECT_NE(doc.find("| 0xC00000-0xDFFFFF | up to 2 MiB | flash"), std::string::npos);
  EXPECT_NE(doc.find("sectors of 4 KiB"), std::string::npos);
}

// Blank lines are kept, so line n of the text is at index n - 1, which the callers rely on when
// they look up a statement's line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

struct CompiledRule {
  GrammarRule rule;
  std::regex re;
};

std::vector<CompiledRule> compiled_rules() {
  std::vector<CompiledRule> out;
  for (const GrammarRule& r : tavik_as::grammar_rules()) {
    // Case is set by a flag, since std::regex does not know the inline "(?i)" that the JSON
    // grammar's patterns carry. A pattern that does not compile throws here and fails the test
    // using it.
    auto flags = std::regex::ECMAScript;
    if (r.ignore_case) flags |= std::regex::icase;
    out.push_back({r, std::regex(r.regex, flags)});
  }
  return out;
}

// The text the rule `key` gives its scope on this line, "" when it does not match.
std::string scoped_text(const std::vector<CompiledRule>& rules, const std::string& key, const std::string& line) {
  for (const CompiledRule& c : rules) {
    if (c.rule.key != key) continue;
    std::smatch m;
    // Rules sharing a key are tried in order until one matches. The rule's group cuts out the
    // scoped part: "LOOP: JRNE.D loop" yields "JRNE.D" without the label. A key that no rule has
    // gives "" as well.
    if (std::regex_search(line, m, c.re)) return m[static_cast<size_t>(c.rule.group)].str();
  }
  return "";
}

// The grammar's patterns on the template: every instruction's mnemonic and
// every directive is found where it stands, a misspelt one is not, nor a
// mnemonic in a comment.
TEST(IsaDoc, TheTextMateGrammarFindsTheTemplatesMnemonicsAndDirectives) {
  const std::vector<CompiledRule> rules = compiled_rules();
  const std::string source = read_source_file("samples/template.s");
  ASSERT_FALSE(source.empty());
  const std::vector<std::string> lines = lines_of(source);
  std::vector<tavik_as::Error> errors;
  const std::vector<tavik_as::Statement> statements = tavik_as::parse_source(source, errors, false);
  const std::vector<std::string> known = tavik_as::mnemonics();
  int instructions = 0, directives = 0;
  for (const tavik_as::Statement& s : statements) {
    const std::string& line = lines[static_cast<size_t>(s.line - 1)];
    if (s.kind == tavik_as::Statement::kInstruction &&
        std::find(known.begin(), known.end(), s.name) != known.end()) {
      ++instructions;
      EXPECT_EQ(tavik_as::lower(scoped_text(rules, "mnemonic", line)), s.name) << line;
      // The same line with the mnemonic misspelt.
      const size_t at = tavik_as::lower(line).find(s.name);
      // Asserted rather than expected, because the substr calls below need a real position.
      ASSERT_NE(at, std::string::npos);
      // "    add %r1, 2" becomes "    addx %r1, 2": the pattern must refuse the whole word, not
      // settle for the known mnemonic at its start.
      const std::string wrong = line.substr(0, at + s.name.size()) + 'x' + line.substr(at + s.name.size());
      EXPECT_EQ(scoped_text(rules, "mnemonic", wrong), "") << wrong;
      for (const tavik_as::Operand& op : s.operands) {
        if (op.kind == tavik_as::Operand::kReg || op.kind == tavik_as::Operand::kSpecial) {
          // The operand's own text is searched instead of the line, as scoped_text returns the
          // first match only and would miss a second register.
          EXPECT_EQ(tavik_as::lower(scoped_text(rules, "register", op.text)), tavik_as::lower(op.text)) << line;
        }
      }
    } else if (s.kind == tavik_as::Statement::kDirective && tavik_as::lower(line).find(s.name) != std::string::npos) {
      // (NAME = EXPR is a .set written without it.)
      ++directives;
      EXPECT_EQ(tavik_as::lower(scoped_text(rules, "directive", line)), s.name) << line;
    }
  }
  // The two minimums keep the loop from passing on nothing, for instance if the parser returned no
  // statements.
  EXPECT_GT(instructions, 20);
  EXPECT_GT(directives, 5);
  const char* const never[] = {"; add %r1, 2", "    ld.ww %r1, 2", "    addx %r1, 2", "    .asciiz \"a\"",
                               "x: jrnee x", "    frame_wait"};
  for (const char* line : never) {
    // Joining both results makes a match by either rule fail the line.
    EXPECT_EQ(scoped_text(rules, "mnemonic", line) + scoped_text(rules, "directive", line), "") << line;
  }
  EXPECT_EQ(scoped_text(rules, "mnemonic", "LOOP: JRNE.D loop ; x"), "JRNE.D");
  EXPECT_EQ(scoped_text(rules, "mnemonic", "    call ld.w_helper"), "call");
  // No match at all is wanted here, not the "%r1" that begins "%r16".
  EXPECT_EQ(scoped_text(rules, "register", "ld.w %r16, 1"), "");
  EXPECT_EQ(scoped_text(rules, "comment", "    nop   // done"), "// done");
  // The escaped quote must not end the string, and the comment behind it must stay outside.
  EXPECT_EQ(scoped_text(rules, "string", ".ascii \"a\\\"b\" ; c"), "\"a\\\"b\"");
}

// The committed grammar is JSON that an editor's engine reads: node parses
// it and compiles every pattern.
TEST(IsaDoc, TheTextMateGrammarIsJsonWhosePatternsCompile) {
  if (run_command("node --version").exit_code != 0) GTEST_SKIP() << "node is not installed";
  // JavaScript gets the case flag separately, so the four characters "(?i)" are cut off first. The
  // mnemonic pattern must capture the label with its blank in group 1 and the mnemonic in group 2.
  // Any throw makes node exit with an error, which the exit code check sees.
  const std::string script =
      "const g = JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'));"
      "let n = 0;"
      "for (const [key, r] of Object.entries(g.repository)) {"
      "  const i = r.match.startsWith('(?i)');"
      "  const re = new RegExp(i ? r.match.slice(4) : r.match, i ? 'i' : '');"
      "  if (!(r.name || r.captures)) throw new Error(key + ' has no scope');"
      "  n++;"
      "}"
      "if (g.patterns.length !== n) throw new Error('patterns and repository differ');"
      "const m = new RegExp(g.repository.mnemonic.match.slice(4), 'i').exec('  start: ld.uh %r1, [%r2]+');"
      "if (!m || m[2] !== 'ld.uh' || m[1] !== 'start: ') throw new Error('mnemonic not found: ' + m);"
      "console.log('ok ' + n);";
  const CommandResult r = run_command("node -e " + shell_quote(script) + " " +
                                      shell_quote(source_path("docs/editors/tavik-asm.tmLanguage.json")));
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // rfind with position 0 matches at the start only, so the output has to begin with "ok ".
  EXPECT_EQ(r.output.rfind("ok ", 0), 0u) << r.output;
}

// Vim, given the syntax file, names the first word of each statement of the
// template as a mnemonic or a directive.
TEST(IsaDoc, TheVimSyntaxFileHighlightsTheTemplate) {
  if (run_command("vim --version").exit_code != 0) GTEST_SKIP() << "vim is not installed";
  TempDir dir;
  const std::string script =
      "source " + source_path("docs/editors/tavik-asm.vim") + "\n"
      "let out = []\n"
      "for n in range(1, line('$'))\n"
      "  let c = match(getline(n), '^\\s*\\%(\\%([[:alpha:]_.$][[:alnum:]_.$]*\\|\\d\\+\\):\\s*\\)*\\zs[.[:alpha:]]')\n"
      "  if c >= 0\n"
      "    call add(out, n . ' ' . synIDattr(synID(n, c + 1, 1), 'name'))\n"
      "  endif\n"
      "endfor\n"
      "call writefile(out, '" + dir.file("out.txt") + "')\n"
      "qa!\n";
  write_text(dir.file("check.vim"), script);
  // NONE for -u and -i keeps the user's own settings and history out of the result, -n avoids a
  // swap file beside the template, and -es runs without a screen. The script comes in by -S, once
  // the template is loaded.
  const CommandResult r = run_command("vim -Nu NONE -i NONE -n -es " + shell_quote(source_path("samples/template.s")) +
                                      " -S " + shell_quote(dir.file("check.vim")) + " < /dev/null");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string out, error;
  ASSERT_TRUE(tavik::read_text_file(dir.file("out.txt"), 1 << 20, out, error)) << error << r.output;
  std::vector<tavik_as::Error> errors;
  const std::string source = read_source_file("samples/template.s");
  const std::vector<std::string> known = tavik_as::mnemonics();
  const std::vector<std::string> lines = lines_of(source);
  int checked = 0;
  for (const tavik_as::Statement& s : tavik_as::parse_source(source, errors, false)) {
    const bool mnemonic = s.kind == tavik_as::Statement::kInstruction &&
                          std::find(known.begin(), known.end(), s.name) != known.end();
    if (!mnemonic && s.kind != tavik_as::Statement::kDirective) continue;
    const std::string& line = lines[static_cast<size_t>(s.line - 1)];
    if (tavik_as::lower(line).find(s.name) == std::string::npos) continue;  // NAME = EXPR
    const std::string expected = std::to_string(s.line) + (mnemonic ? " tavikMnemonic" : " tavikDirective");
    // The newline closes the group's name, so a longer name starting the same way does not count.
    EXPECT_NE(out.find(expected + "\n"), std::string::npos) << expected << "\n" << out;
    ++checked;
  }
  EXPECT_GT(checked, 25);
}

}  // namespace

}  // namespace tavik
