// The assembler's line-level directives (macros, repetition, conditionals,
// .include and .incbin), error context, listings and the command's options.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tools/as/assembler.h"

namespace tavik {

namespace {

using tavik_as::Program;

// Sources and binaries by path, read through the assembler's file hook: the
// tests never touch the file system.
struct Files {
  // Keys are paths as the assembler builds them: an include of lib/util.inc from src/main.s asks
  // for src/lib/util.inc.
  std::map<std::string, std::string> files;
  tavik_as::Options options() const {
    tavik_as::Options o;
    // The hook keeps a pointer to this object, so the options must not outlive it. Entries added
    // to files after options() was called are still found.
    o.read_file = [this](const std::string& path, std::string& bytes, std::string& error) {
      const auto it = files.find(path);
      if (it == files.end()) {
        error = "No such file or directory";
        return false;
      }
      bytes = it->second;
      return true;
    };
    return o;
  }
  // The main source is passed as text but named src/main.s, which makes src the first folder
  // searched for its includes. Addresses start at 0xC00000, the base that the expected words and
  // differences below rely on.
  Program assemble(const std::string& main, const tavik_as::Options& o) const {
    return tavik_as::assemble(main, 0xC00000, "src/main.s", o);
  }
  Program assemble(const std::string& main) const { return assemble(main, options()); }
};

// Taking ints lets callers write 0xFF and plain decimals side by side without a cast at each
// value.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// The image of each source, little-endian, as bytes.
struct ExpansionCase {
  const char* source;
  std::vector<uint8_t> image;
};

TEST(AssemblerExpansion, MacrosRepetitionAndConditionals) {
  // The low byte of ld.w with a small value holds the value in its upper four bits and the
  // register below: value 5 into %r1 gives 0x6C51, stored as 51 6C. In the spin row each expansion
  // jumps to itself, 0x1E00, and its label is numbered from 0, so w0 is 0xC00000 and w1 is
  // 0xC00002. .exitm leaves macro two after one has placed its byte, so the 9 is never reached,
  // and x, in front of the invocation, has the address where the expansion begins.
  const ExpansionCase cases[] = {
      // named parameters, a default, keyword arguments
      {".macro set r, v=5\nld.w \\r, \\v\n.endm\nset %r1\nset %r2, 7\nset v=3, r=%r4\n",
       bytes({0x51, 0x6C, 0x72, 0x6C, 0x34, 0x6C})},
      // \@ makes labels unique per expansion; \() joins
      {".macro spin\nw\\@: jp w\\@\n.endm\nspin\nspin\n.word w0, w1\n",
       bytes({0x00, 0x1E, 0x00, 0x1E, 0x00, 0x00, 0xC0, 0x00, 0x02, 0x00, 0xC0, 0x00})},
      // a macro invoking a macro; a label in front of an invocation; .exitm
      {".macro one\n.byte 1\n.endm\n.macro two\none\n.exitm\n.byte 9\n.endm\nx: two\n.byte x - 0xC00000\n",
       bytes({1, 0})},
      // .rept with a counter kept in a constant
      {"N = 0\n.rept 3\n.byte N\nN = N + 1\n.endr\n", bytes({0, 1, 2})},
      {".rept 0\n.byte 1\n.endr\n", bytes({})},
      {".irp v, 1, 2, 3\n.byte \\v * 2\n.endr\n", bytes({2, 4, 6})},
      // nesting, .else, .elseif
      {"X = 1\n.if X\n.byte 1\n.if X - 1\n.byte 2\n.else\n.byte 3\n.endif\n.else\n.byte 4\n.endif\n",
       bytes({1, 3})},
      {"X = 2\n.if X == 1\n.byte 1\n.elseif X == 2\n.byte 2\n.elseif X > 1\n.byte 3\n.else\n.byte 4\n.endif\n",
       bytes({2})},
      {"X = 1\n.ifdef X\n.byte 1\n.endif\n.ifndef Y\n.byte 2\n.endif\n.ifdef Y\n.byte 9\n.endif\n",
       bytes({1, 2})},
      // what a false branch holds is skipped whole: its macros are not defined, its .if not counted
      {".if 0\n.macro m\n.byte 9\n.endm\n.if 1\n.endif\n.rept 2\n.endr\n.endif\n.macro m\n.byte 5\n.endm\nm\n",
       bytes({5})},
  };
  const Files none;
  for (const ExpansionCase& c : cases) {
    const Program p = none.assemble(c.source);
    // Success is asserted first so that a refused source shows its error text and not just an
    // image that differs.
    ASSERT_TRUE(p.ok()) << c.source << "\n" << p.error_text("main.s");
    EXPECT_EQ(p.image, c.image) << c.source;
  }
}

struct ErrorTextCase {
  const char* source;
  const char* text;  // error_text("main.s")
};

TEST(AssemblerExpansion, ErrorsNameTheLineAndHowItWasReached) {
  Files f;
  f.files["src/lib/util.inc"] = ".macro addk r, k\nadd \\r, \\k\nadd \\r, \\k\n.endm\n";
  f.files["src/main.s"] = "; read only to find the cycle\n";
  f.files["src/lib/bad.inc"] = "nop\nfoo %r1\n";
  // bad.inc is looked for beside outer.inc, in src/lib, and not beside the main source.
  f.files["src/lib/outer.inc"] = ".include \"bad.inc\"\n";
  // The text starts at the innermost place and works outwards, one indented line for each macro or
  // include on the way. A macro with the same mistake on two lines gives two errors, each with the
  // full trail. The main source goes by the name given to error_text, while included files keep
  // their full path. Macro names ignore case, so M repeats m. The nested .rept row would make 512
  // * 512 * 2 = 524288 lines, twice the limit of 262144, and stops with one error.
  const ErrorTextCase cases[] = {
      {".macro bad\nfoo %r1\n.endm\nnop\nbad\n",
       "main.s:2: unknown mnemonic 'foo'\n  in expansion of macro bad at main.s:5\n"},
      {".include \"lib/util.inc\"\naddk %r1, -1\n",
       "src/lib/util.inc:2: 'add %r1, -1': immediate -1 not in 0..4294967295 (use sub %r1, 1)\n"
       "  in expansion of macro addk at main.s:2\n"
       "src/lib/util.inc:3: 'add %r1, -1': immediate -1 not in 0..4294967295 (use sub %r1, 1)\n"
       "  in expansion of macro addk at main.s:2\n"},
      {".include \"lib/util.inc\"\n.macro outer\naddk %r2, 1 +\n.endm\nouter\n",
       "src/lib/util.inc:2: bad expression '1 +'\n  in expansion of macro addk at main.s:3\n"
       "  in expansion of macro outer at main.s:5\n"
       "src/lib/util.inc:3: bad expression '1 +'\n  in expansion of macro addk at main.s:3\n"
       "  in expansion of macro outer at main.s:5\n"},
      {".include \"lib/outer.inc\"\n",
       "src/lib/bad.inc:2: unknown mnemonic 'foo'\n  included from src/lib/outer.inc:1\n  included from main.s:1\n"},
      // one operand is named, not the instruction
      {"ld.w %r1, [%r2+(3]\nadd %r1, 1 +\n", "main.s:1: bad expression '(3'\nmain.s:2: bad expression '1 +'\n"},
      {".macro m\nnop\n", "main.s:1: '.macro' without '.endm'\n"},
      {".endm\n.endr\n", "main.s:1: '.endm' without '.macro'\nmain.s:2: '.endr' without '.rept' or '.irp'\n"},
      {".if 1\nnop\n", "main.s:1: '.if' without '.endif'\n"},
      {".else\n.endif\n", "main.s:1: '.else' without '.if'\nmain.s:2: '.endif' without '.if'\n"},
      {".if 1\n.else\n.else\n.endif\n", "main.s:3: '.else' without '.if'\n"},
      {".rept -1\n.endr\n", "main.s:1: '.rept' count -1 not in 0..1048576\n"},
      {".if x\n.endif\nx = 1\n", "main.s:1: 'x' is not defined above this line\n"},
      {"l: nop\n.if l\n.endif\n", "main.s:2: 'l' is a label; a value needed here takes constants only\n"},
      {".ifdef 1x\n.endif\n", "main.s:1: '.ifdef' takes one name\n"},
      {".macro m\n.endm\nm 1\n", "main.s:3: too many arguments for macro 'm' (0 parameters)\n"},
      {".macro m a\n.endm\nm b=1\n", "main.s:3: macro 'm' has no parameter 'b'\n"},
      {".macro m\n.endm\n.macro M\n.endm\n", "main.s:3: macro 'm' defined twice\n"},
      {".macro 9x\n.endm\n", "main.s:1: bad macro name '9x'\n"},
      {".exitm\n", "main.s:1: '.exitm' outside a macro\n"},
      {".rept 512\n.rept 512\n.rept 2\nnop\n.endr\n.endr\n.endr\n",
       "main.s:3: expansions make more than 262144 lines\n"},
      {".include \"lib/none.inc\"\n", "main.s:1: cannot read 'src/lib/none.inc': No such file or directory\n"},
      {".include \"main.s\"\n", "main.s:1: include cycle: 'src/main.s' is already being included\n"},
      {".incbin \"lib/none.bin\"\n", "main.s:1: cannot read 'src/lib/none.bin': No such file or directory\n"},
      {".incbin lib\n", "main.s:1: '.incbin' takes a file name in double quotes\n"},
  };
  for (const ErrorTextCase& c : cases) {
    const Program p = f.assemble(c.source);
    EXPECT_EQ(p.error_text("main.s"), c.text) << c.source;
  }
  // Endless recursion stops at a fixed depth with one error.
  const Program deep = f.assemble(".macro r\nr\n.endm\nr\n");
  // A single error is expected even though 64 levels are open when the limit is met.
  ASSERT_EQ(deep.errors.size(), 1u);
  EXPECT_EQ(deep.errors[0].message, "includes and expansions nested more than 64 deep");
}

TEST(AssemblerExpansion, ManyErrorsStopAtTwenty) {
  std::string source;
  for (int i = 0; i < 30; ++i) source += "foo\n";
  const Program p = tavik_as::assemble(source);
  ASSERT_EQ(p.errors.size(), 21u);
  EXPECT_EQ(p.errors[19].line, 20);
  EXPECT_EQ(p.errors[20].message, "10 more errors not shown");
  // Past the errors kept in full the rest are still counted.
  const Program many = tavik_as::assemble(".rept 500\nfoo\n.endr\n");
  ASSERT_EQ(many.errors.size(), 21u);
  EXPECT_EQ(many.errors[20].message, "480 more errors not shown");
}

TEST(AssemblerInclude, SearchesTheIncludingDirectoryThenEachIncludeDirectory) {
  Files f;
  f.files["src/a.inc"] = ".byte 1\n.include \"b.inc\"\n";  // b.inc: next to a.inc first
  f.files["src/b.inc"] = ".byte 2\n";
  f.files["inc1/b.inc"] = ".byte 3\n";
  f.files["inc1/c.inc"] = ".byte 4\n.include \"d.inc\"\n";  // d.inc: only in inc2
  f.files["inc2/c.inc"] = ".byte 5\n";
  f.files["inc2/d.inc"] = ".byte 6\n";
  tavik_as::Options o = f.options();
  o.include_dirs = {"inc1", "inc2"};
  const Program p = f.assemble(".include \"a.inc\"\n.include \"c.inc\"\n", o);
  ASSERT_TRUE(p.ok()) << p.error_text("main.s");
  // 1 comes from src/a.inc and 2 from the b.inc beside it, which wins over the one in inc1. c.inc
  // is not in src, so inc1 supplies it with 4 before inc2 is asked. Its own d.inc is missing from
  // inc1 and is found last, in inc2, as 6.
  EXPECT_EQ(p.image, bytes({1, 2, 4, 6}));
}

TEST(AssemblerInclude, IncbinTakesAWholeFileOrAPart) {
  Files f;
  // The length is given because the data begins with a zero byte, where a plain C string would
  // end.
  f.files["src/data.bin"] = std::string("\x00\x01\x02\x03\xFF", 5);
  // Offset and length count bytes. An offset without a length takes the rest, so 3 leaves two
  // bytes, and an offset equal to the size, 5, is allowed and takes nothing. The label in the last
  // row has the address of the first byte taken, so tab - 0xC00000 is 0 and the byte after it is
  // 7.
  const ExpansionCase cases[] = {
      {".incbin \"data.bin\"\n", bytes({0, 1, 2, 3, 0xFF})},
      {".incbin \"data.bin\", 3\n", bytes({3, 0xFF})},
      {"SKIP = 1\n.incbin \"data.bin\", SKIP, 2\n", bytes({1, 2})},
      {".incbin \"data.bin\", 5\n", bytes({})},
      {"tab: .incbin \"data.bin\", 4, 1\n.byte tab - 0xC00000 + 7\n", bytes({0xFF, 7})},
  };
  for (const ExpansionCase& c : cases) {
    const Program p = f.assemble(c.source);
    ASSERT_TRUE(p.ok()) << c.source << p.error_text("main.s");
    EXPECT_EQ(p.image, c.image) << c.source;
  }
  // Bytes 2 to 5 would be needed and the last one is at offset 4: the part is refused, not cut
  // short.
  EXPECT_EQ(f.assemble(".incbin \"data.bin\", 2, 4\n").error_text("main.s"),
            "main.s:1: '.incbin' of 4 bytes from offset 2 of 'src/data.bin', which has 5\n");
  EXPECT_EQ(f.assemble(".incbin \"data.bin\", 1, -2\n").error_text("main.s"),
            "main.s:1: '.incbin' takes an offset and a length of 0 or more, not -2\n");
}

TEST(AssemblerInclude, ABinaryFileGivesOneCleanError) {
  Files f;
  f.files["src/image.bin"] = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  EXPECT_EQ(f.assemble("nop\n.include \"image.bin\"\n").error_text("main.s"),
            "main.s:2: cannot include 'src/image.bin': not a text file (byte 0x1A on line 2)\n");
  // Given as the main source, the same bytes are an error of the file as a whole, so no line
  // number follows the name.
  EXPECT_EQ(tavik_as::assemble(f.files["src/image.bin"]).error_text("x.pfi"),
            "x.pfi: not a text file (byte 0x1A on line 2)\n");
}

// The map gives a macro's lines the invocation's line; the listing shows the
// expansion under it, marked.
TEST(AssemblerOutputs, MapAndListingOfExpandedLines) {
  const std::string source =
      ".macro pair a\n"
      "  ld.w %r1, \\a\n"
      "  ld.w %r2, \\a\n"
      ".endm\n"
      "start: pair 1   ; two words\n"
      "1:     .word 0x12345678\n";
  tavik_as::Options o;
  o.listing = true;
  o.file_name = "m.s";
  const Program p = tavik_as::assemble(source, 0xC00000, "", o);
  ASSERT_TRUE(p.ok()) << p.error_text();
  EXPECT_EQ(tavik_as::map_text(p, "m.s"),
            "# tavik-as map 1\n"
            "label start 0xC00000\n"
            "label 1@6 0xC00004\n"
            "line 0xC00000 m.s:5\n"
            "line 0xC00002 m.s:5\n");
  // Instructions are shown as one 16-bit word and data as separate bytes in memory order, so
  // 0x12345678 reads 78 56 34 12. Expanded lines carry a plus sign, the line number of the macro
  // body and the text with its arguments filled in. The body itself is not repeated where the
  // macro is defined.
  EXPECT_EQ(p.listing,
            "; tavik-as listing of m.s\n"
            "                                         1  .macro pair a\n"
            "                                         5  start: pair 1   ; two words\n"
            "C00000  6C11                     +       2    ld.w %r1, 1\n"
            "C00002  6C12                     +       3    ld.w %r2, 1\n"
            "C00004  78 56 34 12                      6  1:     .word 0x12345678\n"
            "                                         7\n");
}

TEST(TavikAsCommand, IncludeDirectoriesListingDisasmSyntaxAndBinaryInput) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("inc"));
  write_text(dir.file("inc/k.inc"), "K = 7\n");
  write_text(dir.file("prog.s"), ".include \"k.inc\"\nstart: ld.w %r1, K\nloop: jp loop\n");
  const std::string as = shell_quote(build_path("tavik-as"));
  // k.inc is not beside prog.s, so the source assembles only if -I is passed on to the search.
  CommandResult r = run_command(as + " " + shell_quote(dir.file("prog.s")) + " -I " + shell_quote(dir.file("inc")) +
                                " -l " + shell_quote(dir.file("prog.lst")));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  const std::vector<uint8_t> listing = read_file(dir.file("prog.lst"));
  const std::string text(listing.begin(), listing.end());
  // The first instruction stands at C00004 because the reset vector takes the four bytes before
  // it, and the 7 in 6C71 is K from the included file.
  EXPECT_NE(text.find("C00004  6C71"), std::string::npos) << text;

  // The disassembler's text only with the option.
  write_text(dir.file("dis.s"), "add %r1, -1\n");
  // -1 is outside the range of add in the normal syntax. With the option below it names the
  // six-bit field value 63, which gives 0x63F1, stored as F1 63. No output name is given, so the
  // raw bytes go to dis.bin beside the source.
  r = run_command(as + " --raw " + shell_quote(dir.file("dis.s")));
  EXPECT_EQ(r.exit_code, 1) << r.output;
  r = run_command(as + " --disasm-syntax --raw " + shell_quote(dir.file("dis.s")));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_file(dir.file("dis.bin")), (std::vector<uint8_t>{0xF1, 0x63}));

  // The first byte already rules the file out as text, and the message gives its value and line.
  write_file(dir.file("junk.s"), {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0});
  r = run_command(as + " " + shell_quote(dir.file("junk.s")));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, dir.file("junk.s") + ": not a text file (byte 0x7F on line 1)\n");
}

}  // namespace

}  // namespace tavik
