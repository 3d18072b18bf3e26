// What the assembler says: the message directives, the warnings about what
// the processor will report at run time, and the hints its errors give.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/cpu_fixture.h"
#include "tools/as/assembler.h"

namespace tavik {

namespace {

using tavik_as::assemble;
using tavik_as::Options;
using tavik_as::Program;

// Sources read through the file hook, by name.
Options files(const std::map<std::string, std::string>& sources) {
  Options o;
  // The map is captured by copy, because callers pass a temporary that is gone before the returned
  // options are used.
  o.read_file = [sources](const std::string& path, std::string& bytes, std::string& error) {
    const auto it = sources.find(path);
    if (it == sources.end()) {
      error = "No such file or directory";
      return false;
    }
    bytes = it->second;
    return true;
  };
  return o;
}

// need_even 3 makes (3) & 1 equal 1 and takes the .error branch; need_even 4 gives 0 and prints
// instead. The two messages under .if 0 must leave no trace, since a branch not taken is never
// carried out.
TEST(AsmMessageDirectives, WorkInMacrosConditionalsAndIncludesWithTheirPlace) {
  const std::string main_source =
      ".macro need_even n\n"         // 1
      ".if (\\n) & 1\n"              // 2
      ".error \"odd count\"\n"       // 3
      ".else\n"                      // 4
      ".print \"even count\"\n"      // 5
      ".endif\n"                     // 6
      ".endm\n"                      // 7
      ".warning \"look here\"\n"     // 8
      "need_even 3\n"                // 9
      "need_even 4\n"                // 10
      ".if 0\n"                      // 11
      ".error \"never\"\n"           // 12
      ".warning \"never\"\n"         // 13
      ".endif\n"                     // 14
      ".include \"lib.inc\"\n"       // 15
      "nop\n";
  const Program p = assemble(main_source, 0x1000, "m.s", files({{"lib.inc", "nop\n.warning \"from the library\"\n"}}));
  EXPECT_EQ(p.error_text("m.s"), "m.s:3: odd count\n  in expansion of macro need_even at m.s:9\n");
  EXPECT_EQ(p.warning_text("m.s"),
            "m.s:8: warning: look here\n"
            "lib.inc:2: warning: from the library\n  included from m.s:15\n");
  EXPECT_EQ(p.printed, std::vector<std::string>{"even count"});

  // Without an error the program is assembled as if they were not there.
  const Program fine = assemble(".print \"a\\tb\"\nnop\n.warning \"w\"\nnop\n");
  ASSERT_TRUE(fine.ok()) << fine.error_text();
  // Comparing with two plain nops shows that .print and .warning add no bytes, even between
  // instructions.
  EXPECT_EQ(fine.image, assemble("nop\nnop\n").image);
  // The source holds a backslash and a t; what is printed holds a real tab, so escapes are
  // resolved in messages too.
  EXPECT_EQ(fine.printed, std::vector<std::string>{"a\tb"});

  // A missing message, a bare word and single quotes are each refused with the same hint.
  for (const char* bad : {".error", ".warning oops", ".print 'x'"}) {
    const Program q = assemble(bad);
    ASSERT_EQ(q.errors.size(), 1u) << bad;
    EXPECT_NE(q.errors[0].message.find("takes a message in double quotes"), std::string::npos) << bad;
  }
}

// tavik-as prints .print on standard output, warnings and errors on standard error.
TEST(AsmMessageDirectives, TavikAsPrintsMessagesOnStandardOutput) {
  TempDir dir;
  // The closing jump to itself ends the code. Without it the assembler would also warn that
  // execution runs past the end of the program, and the exact comparison of standard error below
  // would fail.
  write_text(dir.file("m.s"), "start: .print \"size ok\"\n.warning \"check me\"\nx: jp x\n");
  const std::string as = shell_quote(build_path("tavik-as")) + " " + shell_quote(dir.file("m.s")) + " -o " +
                         shell_quote(dir.file("m.pfi"));
  // The redirection inside the parentheses drops standard error, so the text compared is standard
  // output alone. The second command does the reverse.
  const CommandResult out = run_command("(" + as + " 2>/dev/null)");
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_EQ(out.output, "size ok\n");
  const CommandResult err = run_command("(" + as + " >/dev/null)");
  EXPECT_EQ(err.output, dir.file("m.s") + ":2: warning: check me\n");
  write_text(dir.file("m.s"), ".error \"stop\"\n");
  // The order of the redirections matters: standard error is first joined to the captured output,
  // and only then is standard output sent away.
  const CommandResult failed = run_command("(" + as + " 2>&1 >/dev/null)");
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_EQ(failed.output, dir.file("m.s") + ":1: stop\n");
}

TEST(AsmMessageDirectives, AssertIsCheckedOnceTheLayoutIsKnown) {
  struct Case {
    const char* source;
    const char* errors;  // error_text("a.s")
  };
  // In the first two rows each nop takes two bytes, so end - start is 4 with two of them and
  // passes, but 2 with one and fails. Without a message the failed expression itself is quoted,
  // with its value. An undefined label is reported as such and not as a failed assertion.
  const Case cases[] = {
      // labels further down are known: the check waits for the layout
      {".assert end - start == 4, \"two words\"\nstart: nop\nnop\nend:\n", ""},
      {"start: nop\nend:\n.assert end - start == 4, \"two words\"\n", "a.s:3: assertion failed: two words\n"},
      {"K = 3\n.assert K < 2\n", "a.s:2: assertion failed: 'K < 2' is 0\n"},
      {".assert nowhere\n", "a.s:1: undefined label 'nowhere'\n"},
      {".assert\n", "a.s:1: wrong number of operands for '.assert' (it is written .assert EXPR[, \"MESSAGE\"])\n"},
      {".assert 1, two\n", "a.s:1: bad string 'two' (a string is written in double quotes)\n"},
  };
  for (const Case& c : cases) {
    const Program p = assemble(c.source);
    EXPECT_EQ(p.error_text("a.s"), c.errors) << c.source;
  }
  // It takes no room.
  EXPECT_EQ(assemble("nop\n.assert 1\nnop\n").image, assemble("nop\nnop\n").image);
}

// Each warning stands where the processor, running the program, reports the
// same thing; code the processor runs quietly draws none.
TEST(AsmWarnings, AreWhatTheProcessorReportsAtRunTime) {
  struct Case {
    const char* source;
    const char* warning;  // a part of the one warning, "" for none
    const char* report;   // the id the processor reports, "" for none
    int line = 0;         // of the warning
  };
  const Case cases[] = {
      {"ld.w %r1, [%sp+3]\nhalt\n", "offset 3 is not a multiple of 4: a misaligned word access", "misalign_read32", 1},
      {"ld.uh %r1, [%sp+1]\nhalt\n", "offset 1 is not a multiple of 2: a misaligned halfword access",
       "misalign_read16", 1},
      {"st.w [%sp+6], %r1\nhalt\n", "offset 6 is not a multiple of 4", "misalign_write32", 1},
      {"ld.w %r1, [%sp+8]\nld.b %r2, [%sp+3]\nld.h %r3, [%sp+130]\nhalt\n", "", ""},
      {"jp.d x\nld.w %r1, [%r2]\nx: halt\n", "'ld.w' may not stand in the delay slot of 'jp.d'", "delay_slot_hard", 2},
      {"jrne.d x\nmlt.w %r1, %r2\nx: halt\n", "'mlt.w' may not stand in the delay slot of 'jrne.d'", "delay_slot_hard", 2},
      {"jp.d x\nld.b %r1, %r2\nx: halt\n", "'ld.b' in the delay slot of 'jp.d' is not listed as delay-slot-safe",
       "delay_slot_soft", 2},
      {"jp.d x\nadd %r1, %r2\nx: halt\n", "", ""},
      {"call.d f\nsub %sp, 4\nf: halt\n", "'sub' changes %sp in the delay slot of 'call.d'", "delay_slot_sp_clobber", 2},
      {"jp.d x\nsub %sp, 4\nx: halt\n", "", ""},
      {"ext 1\nld.w %r1, %r2\nhalt\n", "'ld.w %r1, %r2' does not take an ext prefix", "ext_incompat", 2},
      {"ext 1\nadd %r1, %r2\nhalt\n", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // A new machine for each row keeps the diagnostics of one program out of the next.
    CpuMachine m;
    const Program& p = m.load(c.source);
    if (*c.warning) {
      // Asserted before warnings[0] is read, and it also proves that one doubtful instruction
      // gives one warning and not several.
      ASSERT_EQ(p.warnings.size(), 1u) << p.warning_text();
      EXPECT_NE(p.warnings[0].message.find(c.warning), std::string::npos) << p.warnings[0].message;
      EXPECT_EQ(p.warnings[0].line, c.line);
    } else {
      EXPECT_TRUE(p.warnings.empty()) << p.warning_text();
    }
    m.run_until_halt(20);
    std::vector<std::string> ids;
    for (const Diagnostic& d : m.diags.reports) ids.emplace_back(d.id);
    if (*c.report) {
      // The named report has to be among those made; others may accompany it. The quiet rows are
      // stricter and allow none at all.
      EXPECT_NE(std::find(ids.begin(), ids.end(), c.report), ids.end()) << testing::PrintToString(ids);
    } else {
      EXPECT_TRUE(ids.empty()) << testing::PrintToString(ids);
    }
  }
}

TEST(AsmErrors, PointFromOtherAssemblersNamesAndNearMissesToOurs) {
  struct Case {
    const char* source;
    const char* message;
  };
  // Two kinds of hint are told apart. A name known from elsewhere gets "use" and the local name,
  // even where the spelling is far off, as with mov and ld.w. A slip of a letter or two gets "did
  // you mean". The first operand's label x is defined in the jump rows, so that the mnemonic is
  // the only thing wrong. PUSH is reported in lower case, as mnemonics are read without regard to
  // case.
  const Case cases[] = {
      {"mov %r1, %r2", "unknown mnemonic 'mov' (use 'ld.w')"},
      {"jmp x\nx:", "unknown mnemonic 'jmp' (use 'jp')"},
      {"PUSH %r1", "unknown mnemonic 'push' (use 'pushn')"},
      {".asciiz \"a\"", "unknown directive '.asciiz' (use '.asciz')"},
      {".db 1", "unknown directive '.db' (use '.byte')"},
      {"jrnee x\nx:", "unknown mnemonic 'jrnee' (did you mean 'jrne'?)"},
      {"ld.ww %r1, 2", "unknown mnemonic 'ld.ww' (did you mean 'ld.w'?)"},
      {"bsett [%r1], 2", "unknown mnemonic 'bsett' (did you mean 'bset'?)"},
      {".balgin 4", "unknown directive '.balgin' (did you mean '.balign'?)"},
      {".incldue \"x\"", "unknown directive '.incldue' (did you mean '.include'?)"},
      // nothing near enough: no guess
      {"frobnicate %r1", "unknown mnemonic 'frobnicate'"},
      {".section text", "unknown directive '.section'"},
  };
  for (const Case& c : cases) {
    const Program p = assemble(c.source);
    // One error per source: a bad name must not draw a second complaint about its operands.
    ASSERT_EQ(p.errors.size(), 1u) << c.source << "\n" << p.error_text();
    EXPECT_EQ(p.errors[0].message, c.message) << c.source;
  }
}

TEST(AsmErrors, ValuesOutOfRangeAndBadRegistersSayWhatIsTaken) {
  struct Case {
    const char* source;
    const char* message;
  };
  // The first two rows fall on either side of what expressions hold, which is 2^40 or about 1.1 *
  // 10^12. 100000000000 is below it, so it is read as a number and refused by the operand's range;
  // 99999999999999 is above it and refused while being read, but the range is still named. The
  // limit 67108863 is 2^26 - 1, the 26 bits that two ext prefixes of 13 bits give an offset.
  const Case cases[] = {
      {"add %r1, 100000000000", "'add %r1, 100000000000': immediate 100000000000 not in 0..4294967295"},
      // past what expressions hold: the operand's range all the same
      {"add %r1, 99999999999999", "number too large '99999999999999' ('add' takes 0..4294967295 there)"},
      {"ld.w %r1, [%r2+99999999999999]", "number too large '99999999999999' ('ld.w' takes 0..67108863 there)"},
      {"int 99999999999999", "number too large '99999999999999' ('int' takes 0..3 there)"},
      {"ld.b %r1, 300",
       "bad operand '300' for 'ld.b' (it is written ld.b %rd, [%rb+N] | ld.b [%rb+N], %rs | ld.b %rd, [%rb]+ | "
       "ld.b [%rb]+, %rs | ld.b %rd, [%sp+N] | ld.b [%sp+N], %rs | ld.b %rd, %rs); ld.w %r1, VALUE loads a value "
       "(-2147483648..4294967295)"},
      {"add %r16, 1", "unknown register '%r16' (the registers are %r0-%r15, %psr, %sp, %alr, %ahr)"},
      {"ld.w %r1, [%r20]", "unknown register '%r20' (the registers are %r0-%r15, %psr, %sp, %alr, %ahr)"},
      {"ld.w %r1, %spr", "unknown register '%spr' (the registers are %r0-%r15, %psr, %sp, %alr, %ahr)"},
  };
  for (const Case& c : cases) {
    const Program p = assemble(c.source);
    ASSERT_EQ(p.errors.size(), 1u) << c.source << "\n" << p.error_text();
    EXPECT_EQ(p.errors[0].message, c.message) << c.source;
  }
}

TEST(AsmErrors, AMissingIncludeNamesEveryFolderSearched) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("inc"));
  std::filesystem::create_directories(dir.file("more"));
  write_text(dir.file("main.s"), ".include \"lib/x.inc\"\n");
  Options o;
  // The search goes from the folder of the including file through these two in the order given,
  // and the message lists all three in that order. With include folders set, the advice to add
  // some with -I is left out.
  o.include_dirs = {dir.file("inc"), dir.file("more")};
  const Program p = assemble(".include \"lib/x.inc\"\n", 0x1000, dir.file("main.s"), o);
  EXPECT_EQ(p.error_text("main.s"), "main.s:1: 'lib/x.inc' not found (looked in '" + dir.path + "', '" +
                                        dir.file("inc") + "', '" + dir.file("more") + "')\n");
  // A file that is there but cannot be read still says why.
  const Program q = assemble(".incbin \"inc\"\n", 0x1000, dir.file("main.s"));
  // inc is found beside main.s, as the folder made above, so the search has succeeded and the
  // message gives the reason for the failed read, not the places searched.
  EXPECT_EQ(q.error_text("main.s"), "main.s:1: cannot read '" + dir.file("inc") + "': is a directory, not a file\n");
}

}  // namespace

}  // namespace tavik
