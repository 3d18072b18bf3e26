// Keeps the README and the pages in docs/ true: every relative link and
// anchor resolves, every flag of our tools they mention is one the tool
// takes, and the short examples whose output a page states give that output
// when run (the page's own text is read, so a page and its example cannot
// drift apart without a test failing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command.h"

namespace tavik {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- helpers

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// ---------------------------------------------------------------- Markdown

struct Block {
  std::string info;  // the fence's info string ("sh", "asm", "")
  std::string text;  // its lines, each ending in '\n'
  size_t line = 0;   // the line after the opening fence (1-based)
  size_t indent = 0; // the fence's own indentation, taken off every line (a block in a list item)
};

struct Page {
  fs::path path;
  std::vector<std::pair<size_t, std::string>> prose;  // lines outside fenced blocks, with their numbers
  std::vector<std::string> headings;                  // heading texts, in order
  std::vector<Block> blocks;
};

Page parse(const fs::path& path, const std::string& text) {
  Page page;
  page.path = path;
  const std::vector<std::string> lines = lines_of(text);
  static const std::regex heading(R"(^#{1,6}\s+(.*?)\s*#*\s*$)");
  Block* open = nullptr;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t first = line.find_first_not_of(' ');
    const bool fence = first != std::string::npos && line.compare(first, 3, "```") == 0;
    if (fence) {
      if (open) {
        open = nullptr;
      } else {
        page.blocks.push_back({line.substr(first + 3), "", i + 2, first});
        open = &page.blocks.back();
      }
      continue;
    }
    if (open) {
      open->text += line.substr(std::min(open->indent, first == std::string::npos ? line.size() : first));
      open->text += '\n';
      continue;
    }
    page.prose.emplace_back(i + 1, line);
    std::smatch m;
    if (std::regex_match(line, m, heading)) page.headings.push_back(m[1]);
  }
  return page;
}

Page load(const fs::path& path) { return parse(path, read_text(path)); }

// The anchor GitHub gives a heading: lower case, punctuation dropped, blanks
// become hyphens.
std::string slug(const std::string& heading) {
  std::string out;
  for (unsigned char c : heading) {
    if (c >= 0x80 || std::isalnum(c) || c == '-' || c == '_') out += static_cast<char>(std::tolower(c));
    else if (c == ' ') out += '-';
  }
  return out;
}

std::set<std::string> anchors(const Page& page) {
  std::set<std::string> out;
  std::map<std::string, int> seen;
  for (const std::string& h : page.headings) {
    const std::string s = slug(h);
    const int n = seen[s]++;
    out.insert(n == 0 ? s : s + "-" + std::to_string(n));
  }
  return out;
}

// Inline code spans, with the text inside them; links are looked for in the
// rest (a span's text stands in as "code").
std::vector<std::string> code_spans(const std::string& line) {
  std::vector<std::string> out;
  static const std::regex span("`([^`]+)`");
  for (std::sregex_iterator it(line.begin(), line.end(), span), end; it != end; ++it) out.push_back((*it)[1]);
  return out;
}

std::string without_code(const std::string& line) {
  static const std::regex span("`[^`]+`");
  return std::regex_replace(line, span, "code");
}

// Every broken relative link of a page: "file:line: target: why".
std::vector<std::string> broken_links(const Page& page) {
  std::vector<std::string> problems;
  static const std::regex link(R"(\]\(([^)\s]+)(?:\s+"[^"]*")?\))");
  const fs::path folder = page.path.parent_path();
  for (const auto& [number, line] : page.prose) {
    const std::string text = without_code(line);
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
      const std::string target = (*it)[1];
      if (std::regex_search(target, std::regex("^[a-z]+:"))) continue;  // http:, https:, mailto:
      const size_t hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const std::string anchor = hash == std::string::npos ? "" : target.substr(hash + 1);
      const std::string where = page.path.filename().string() + ":" + std::to_string(number) + ": " + target + ": ";
      const fs::path resolved = file.empty() ? page.path : folder / file;
      if (!fs::exists(resolved)) {
        problems.push_back(where + "no such file");
        continue;
      }
      if (anchor.empty()) continue;
      if (resolved.extension() != ".md") {
        problems.push_back(where + "an anchor into a file that is not Markdown");
        continue;
      }
      if (!anchors(file.empty() ? page : load(resolved)).count(anchor)) problems.push_back(where + "no such heading");
    }
  }
  return problems;
}

std::vector<fs::path> doc_files() {
  std::vector<fs::path> files = {source_path("README.md")};
  for (const auto& entry : fs::directory_iterator(source_path("docs")))
    if (entry.path().extension() == ".md") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// ---------------------------------------------------------------- flags

// The tools whose flags the pages mention, by how the pages call them, and
// where their options are defined: the program's source folder, or the script.
const std::map<std::string, std::vector<std::string>>& tool_sources() {
  // Every tool's --help comes from the shared command-line conventions.
  static const std::map<std::string, std::vector<std::string>> tools = {
      {"tavik-run", {"tools/run", "tools/common/cli.cpp"}},
      {"tavik-as", {"tools/as", "tools/common/cli.cpp"}},
      {"tavik-conv", {"tools/conv", "tools/common/cli.cpp"}},
      {"tavik-dbg", {"tools/dbg", "tools/common/cli.cpp"}},
      {"tavik-cc", {"tools/cc", "tools/common/cli.cpp"}},
      {"tavik-isadoc", {"tools/isadoc", "tools/common/cli.cpp"}},
      {"scripts/run", {"scripts/run", "tools/run", "tools/common/cli.cpp"}},  // passes its arguments to tavik-run
      {"scripts/test", {"scripts/test"}}, {"scripts/bench", {"scripts/bench"}},
      {"scripts/fuzz", {"scripts/fuzz"}}, {"scripts/cross", {"scripts/cross"}},
      {"scripts/web", {"scripts/web"}},   {"scripts/csmith", {"scripts/csmith"}},
      {"scripts/worst-frames", {"scripts/worst-frames"}},
      {"scripts/setup", {"scripts/setup"}},
  };
  return tools;
}

// The tool a page is about: a code span that is only flags (`--frames N`)
// belongs to it. Other pages name the tool with each flag.
std::string page_tool(const std::string& file_name) {
  static const std::map<std::string, std::string> pages = {
      {"tavik-run.md", "tavik-run"}, {"assembly.md", "tavik-as"}, {"converters.md", "tavik-conv"},
      {"c.md", "tavik-cc"},          {"debugger.md", "tavik-dbg"},
  };
  const auto it = pages.find(file_name);
  return it == pages.end() ? "" : it->second;
}

using ToolFlag = std::pair<std::string, std::string>;

// The flag a word of a command line is, if it is one: `--frames`, `-o`,
// `--option` of `--option=x`, `--mask` of `[--mask]`.
std::string flag_of(std::string word) {
  while (!word.empty() && (word.front() == '[' || word.front() == '(')) word.erase(0, 1);
  static const std::regex flag("^(--?[A-Za-z][A-Za-z0-9_-]*)");
  std::smatch m;
  return std::regex_search(word, m, flag) ? std::string(m[1]) : "";
}

// The tool a word calls (`build/tavik-run`, `tavik-as.exe`, `scripts/fuzz`), or "".
std::string tool_of(std::string word) {
  if (word.size() > 4 && word.compare(word.size() - 4, 4, ".exe") == 0) word.resize(word.size() - 4);
  const size_t scripts = word.rfind("scripts/");
  if (scripts != std::string::npos && tool_sources().count(word.substr(scripts))) return word.substr(scripts);
  const std::string name = word.substr(word.rfind('/') == std::string::npos ? 0 : word.rfind('/') + 1);
  return starts_with(name, "tavik-") && tool_sources().count(name) ? name : "";
}

// The flags one command line (a code span or a line of a fenced block)
// passes to our tools; a span of flags alone goes to the page's tool.
std::vector<ToolFlag> flags_in(const std::string& command, const std::string& default_tool) {
  std::vector<ToolFlag> out;
  // Quoted words are arguments, not flags (`--opts "-O0 -O2"` passes them on).
  std::istringstream in(std::regex_replace(command, std::regex(R"("[^"]*"|'[^']*')"), "ARG"));
  std::vector<std::string> words{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
  std::string tool;
  if (!words.empty() && !flag_of(words[0]).empty()) tool = default_tool;
  bool after_flag = false;
  for (const std::string& word : words) {
    if (word == "#" || word == "|" || word == ";" || word == "&&" || word == "||" || word[0] == '#') {
      tool.clear();  // a comment or the next command
      continue;
    }
    const std::string f = flag_of(word);
    // A tool after a flag is its value (`--cc build/tavik-cc`), else a command.
    if (const std::string t = tool_of(word); !t.empty() && !(after_flag && !tool.empty())) {
      tool = t;
      after_flag = false;
      continue;
    }
    after_flag = !f.empty();
    if (!tool.empty() && !f.empty()) out.emplace_back(tool, f);
  }
  return out;
}

std::vector<ToolFlag> flags_in_page(const Page& page) {
  const std::string tool = page_tool(page.path.filename().string());
  std::vector<ToolFlag> out;
  // A code span may run on to the next line: spans are read per paragraph.
  std::vector<std::string> paragraphs(1);
  for (const auto& [number, line] : page.prose) {
    if (line.find_first_not_of(" \t") == std::string::npos) paragraphs.emplace_back();
    else paragraphs.back() += line + " ";
  }
  for (const std::string& paragraph : paragraphs)
    for (const std::string& span : code_spans(paragraph))
      for (auto& f : flags_in(span, tool)) out.push_back(f);
  for (const Block& block : page.blocks)
    for (const std::string& line : lines_of(block.text))
      for (auto& f : flags_in(line, "")) out.push_back(f);
  return out;
}

// Whether a tool's sources name the flag as a whole word ("--frames",
// "-o,--output", "  --frames N   ..." in a usage text; not "--frames-max").
bool tool_takes(const std::string& tool, const std::string& flag) {
  auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; };
  for (const std::string& place : tool_sources().at(tool)) {
    std::vector<fs::path> files;
    const fs::path p = source_path(place);
    if (fs::is_directory(p)) {
      for (const auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.push_back(p);
    }
    for (const fs::path& file : files) {
      const std::string text = read_text(file);
      for (size_t at = text.find(flag); at != std::string::npos; at = text.find(flag, at + 1)) {
        const bool left = at == 0 || !word_char(text[at - 1]);
        const bool right = at + flag.size() >= text.size() || !word_char(text[at + flag.size()]);
        if (left && right) return true;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------- examples

// The fenced block that follows the first line of a page starting with `after`.
std::vector<Block> blocks_after(const Page& page, const std::string& after) {
  size_t from = 0;
  for (const auto& [number, line] : page.prose)
    if (line.find(after) != std::string::npos) {
      from = number;
      break;
    }
  EXPECT_NE(from, 0u) << page.path << " no longer says '" << after << "'";
  std::vector<Block> out;
  for (const Block& b : page.blocks)
    if (b.line > from) out.push_back(b);
  return out;
}

// A page's shell line, made to run in a scratch folder: build/X is the build's,
// samples/ the source tree's, and scripts/run the tavik-run it passes to.
std::string runnable(std::string line) {
  line = std::regex_replace(line, std::regex(R"((^|\s)scripts/run(\s|$))"), "$1" + build_path("tavik-run") + "$2");
  line = std::regex_replace(line, std::regex(R"((^|\s)build/)"), "$1" + build_path(""));
  line = std::regex_replace(line, std::regex(R"((^|\s)samples(/|\s|$))"), "$1" + source_path("samples") + "$2");
  return line;
}

// A grey PNG (8 bits, one shade), written without a library: stored deflate
// blocks, CRC-32 and Adler-32 by hand.
void write_grey_png(const std::string& path, unsigned width, unsigned height, uint8_t shade) {
  auto crc32 = [](const std::string& bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
  };
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
  };
  std::string raw;
  for (unsigned y = 0; y < height; ++y) raw += '\0' + std::string(width, static_cast<char>(shade));
  std::string z = "\x78\x01";
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    z += static_cast<char>(at + n >= raw.size() ? 1 : 0);
    z += {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(~n), static_cast<char>(~n >> 8)};
    z += raw.substr(at, n);
  }
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  z += be32((b << 16) | a);
  const std::string header = be32(width) + be32(height) + std::string("\x08\x00\x00\x00\x00", 5);
  write_text(path, "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", z) + chunk("IEND", ""));
}

bool page_says(const Page& page, const std::string& text) {
  for (const auto& [number, line] : page.prose)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

Page doc(const std::string& name) { return load(source_path("docs/" + name)); }

// ================================================================ tests

TEST(DocsLinks, SlugsAreTheAnchorsGitHubMakes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Running images from scripts: `tavik-run`", "running-images-from-scripts-tavik-run"},
      {"Installing the core for RetroArch's \"Load Core\"", "installing-the-core-for-retroarchs-load-core"},
      {"A fixed time of day", "a-fixed-time-of-day"},
      {"fuzz_pfi and 64-bit", "fuzz_pfi-and-64-bit"},
  };
  for (const auto& [heading, anchor] : cases) EXPECT_EQ(slug(heading), anchor) << heading;

  const Page twice = parse("p.md", "# Saves\n## Saves\n```\n# not a heading\n```\n");
  EXPECT_EQ(anchors(twice), (std::set<std::string>{"saves", "saves-1"}));
}

TEST(DocsLinks, BrokenLinksAndAnchorsAreReported) {
  TempDir dir;
  write_text(dir.file("other.md"), "# Other page\n## A part\n");
  fs::create_directory(dir.file("pics"));
  write_text(dir.file("pics/x.png"), "");
  const std::string text =
      "# Here\n"
      "[fine](other.md) [fine](other.md#a-part) [fine](#here) ![fine](pics/x.png) [web](https://example.org/x)\n"
      "[gone](missing.md) [bad anchor](other.md#no-part) [bad local](#nowhere)\n"
      "`[in code](missing.md)`\n"
      "```\n[in a block](missing.md)\n```\n";
  write_text(dir.file("here.md"), text);
  const std::vector<std::string> problems = broken_links(load(dir.file("here.md")));
  EXPECT_EQ(problems, (std::vector<std::string>{"here.md:3: missing.md: no such file",
                                                "here.md:3: other.md#no-part: no such heading",
                                                "here.md:3: #nowhere: no such heading"}));
}

TEST(DocsLinks, EveryRelativeLinkAndAnchorResolves) {
  for (const fs::path& file : doc_files()) {
    const std::vector<std::string> problems = broken_links(load(file));
    for (const std::string& p : problems) ADD_FAILURE() << p;
  }
}

TEST(DocsLinks, EveryPageIsLinkedFromTheReadme) {
  const std::string readme = read_text(source_path("README.md"));
  for (const fs::path& file : doc_files()) {
    if (file.filename() == "README.md") continue;
    EXPECT_NE(readme.find("](docs/" + file.filename().string()), std::string::npos)
        << file.filename() << " is not linked from the README";
  }
}

TEST(DocsFlags, CommandLinesGiveTheirFlagsToTheRightTool) {
  const std::vector<std::tuple<std::string, std::string, std::vector<ToolFlag>>> cases = {
      {"build/tavik-run demo.pfi --frames 300 --screenshot shot.png", "",
       {{"tavik-run", "--frames"}, {"tavik-run", "--screenshot"}}},
      {"tavik-as prog.s [-o prog.pfi] [--map prog.map] [-I DIR]...", "",
       {{"tavik-as", "-o"}, {"tavik-as", "--map"}, {"tavik-as", "-I"}}},
      {"--option KEY=VALUE", "tavik-run", {{"tavik-run", "--option"}}},
      {"--option KEY=VALUE", "", {}},  // a page about no one tool
      {"scripts/run --save demo.srm", "", {{"scripts/run", "--save"}}},
      {"tavik-cc hello.c -o h.pfi   # -O2 by default; -O0 -g", "", {{"tavik-cc", "-o"}}},
      {"tavik-run: 600 frames, -5 x", "", {}},
      {"retroarch -L core.so x.pfi", "", {}},
      {"tavik-cc --run IMAGE [--frames N]", "", {{"tavik-cc", "--run"}, {"tavik-cc", "--frames"}}},
      {"build-windows/tavik-run.exe --hash", "", {{"tavik-run", "--hash"}}},
      {"scripts/csmith --opts \"-O0 -O2\" --jobs J", "", {{"scripts/csmith", "--opts"}, {"scripts/csmith", "--jobs"}}},
      {"scripts/csmith --cc build/tavik-cc --out DIR", "", {{"scripts/csmith", "--cc"}, {"scripts/csmith", "--out"}}},
      {"build/tavik-as count.s --map count.map build/tavik-dbg count.pfi --batch", "",
       {{"tavik-as", "--map"}, {"tavik-dbg", "--batch"}}},
  };
  for (const auto& [command, tool, expected] : cases) EXPECT_EQ(flags_in(command, tool), expected) << command;
}

TEST(DocsFlags, TheSourceCheckTellsATakenFlagFromAnother) {
  EXPECT_TRUE(tool_takes("tavik-run", "--frames"));
  EXPECT_TRUE(tool_takes("tavik-run", "--save-fresh"));
  EXPECT_FALSE(tool_takes("tavik-run", "--no-such-flag"));
  EXPECT_FALSE(tool_takes("tavik-run", "--save-fres"));  // a prefix of a flag is not one
  EXPECT_TRUE(tool_takes("tavik-dbg", "-x"));
}

TEST(DocsFlags, EveryFlagOfOurToolsInThePagesIsOneTheToolTakes) {
  size_t checked = 0;
  for (const fs::path& file : doc_files()) {
    for (const auto& [tool, flag] : flags_in_page(load(file))) {
      ++checked;
      EXPECT_TRUE(tool_takes(tool, flag)) << file.filename().string() << ": " << tool << " takes no " << flag;
    }
  }
  EXPECT_GT(checked, 0u);  // the pages' commands were found at all
}

// tavik-run.md: the summary line, the default of 600 frames, exit statuses.
TEST(DocsExamples, TavikRunPrintsTheSummaryLineThePageShows) {
  const Page page = doc("tavik-run.md");
  const std::vector<Block> after = blocks_after(page, "prints one summary line");
  ASSERT_FALSE(after.empty());
  const std::string shown = lines_of(after[0].text).at(0);
  // The figures of wall time and speed are the machine's; the rest is fixed.
  const std::string pattern =
      std::regex_replace(shown, std::regex(R"([0-9.]+ s wall, [0-9.]+x real time)"), "WALL");
  ASSERT_NE(pattern, shown) << shown;
  const std::string prefix = pattern.substr(0, pattern.find("WALL"));
  EXPECT_TRUE(page_says(page, "frames to run (default 600"));

  const CommandResult r = run_command("TAVIK_FIXED_TIME=2024-02-29T23:59:30 " + shell_quote(build_path("tavik-run")) + " " +
                       shell_quote(build_path("samples/demo.pfi")));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.output, m, std::regex("tavik-run: [^\n]*"))) << r.output;
  EXPECT_TRUE(starts_with(m[0], prefix)) << m[0] << "\nthe page: " << shown;
  EXPECT_TRUE(std::regex_search(std::string(m[0]), std::regex(R"([0-9.]+ s wall, [0-9.]+x real time$)"))) << m[0];

  // "1 when tavik-run could not do its part (an unreadable file ...); 2 for bad arguments"
  ASSERT_TRUE(page_says(page, "1 when tavik-run could") && page_says(page, "2 for bad arguments"));
  EXPECT_EQ(run_command(shell_quote(build_path("tavik-run")) + " /nonexistent/x.pfi").exit_code, 1);
  EXPECT_EQ(run_command(shell_quote(build_path("tavik-run")) + " " + shell_quote(build_path("samples/demo.pfi")) +
                " --no-such-flag")
                .exit_code,
            2);
}

// README.md: the picture is the demo's after `scripts/run`'s ten seconds,
// at the time of day the tests pin.
TEST(DocsExamples, TheReadmePictureIsTheDemos) {
  ASSERT_NE(read_text(source_path("README.md")).find("](docs/demo.png)"), std::string::npos);
  TempDir dir;
  const std::string shot = dir.file("demo.png");
  const CommandResult r = run_command("TAVIK_FIXED_TIME=2024-02-29T23:59:30 " + shell_quote(build_path("tavik-run")) + " " +
                       shell_quote(build_path("samples/demo.pfi")) + " --quiet --scale 3 --screenshot " +
                       shell_quote(shot));
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(read_text(shot), read_text(source_path("docs/demo.png")))
      << "docs/demo.png is no longer the demo's picture; make it again with\n"
         "TAVIK_FIXED_TIME=2024-02-29T23:59:30 build/tavik-run build/samples/demo.pfi --scale 3 --screenshot docs/demo.png";
}

// assembly.md: the walk-through's steps, run as written, give the messages
// and the picture the page shows.
TEST(DocsExamples, TheWalkThroughGivesWhatThePageShows) {
  if (!fs::exists(build_path("tavik-conv"))) GTEST_SKIP() << "tavik-conv is not built here (scripts/setup conv)";
  const Page page = doc("assembly.md");
  std::vector<std::string> commands;
  for (const Block& b : blocks_after(page, "From the template to a moving sprite"))
    if (b.info == "sh")
      for (const std::string& line : lines_of(b.text)) commands.push_back(line);
  ASSERT_GE(commands.size(), 5u);
  TempDir dir;
  std::string outputs;
  for (const std::string& c : commands) {
    const CommandResult r = run_command("cd " + shell_quote(dir.path) + " && TAVIK_FIXED_TIME=2024-02-29T23:59:30 " +
                         runnable(c));
    ASSERT_EQ(r.exit_code, 0) << c << "\n" << r.output;
    outputs += r.output;
    if (c.find("--screenshot shot.png") != std::string::npos) break;
  }
  // Step 2's message, quoted in the page.
  std::smatch m;
  const std::string prose = read_text(source_path("docs/assembly.md"));
  ASSERT_TRUE(std::regex_search(prose, m, std::regex(R"(\(`(tavik-conv: wrote zap\.bin:[^`]*)`\))")));
  EXPECT_NE(outputs.find(std::string(m[1])), std::string::npos) << outputs << "\nthe page: " << m[1];
  // Step 1's source.
  const std::string ship = read_text(dir.file("ship.s"));
  for (const char* part : {"ship:", ".incbin \"ship.bin\"", "ship_width, 16", "ship_height"})
    EXPECT_NE(ship.find(part), std::string::npos) << part << "\n" << ship;
  // The picture after step 4 is the page's.
  ASSERT_TRUE(page_says(page, "](walk.png)"));
  EXPECT_EQ(read_text(dir.file("shot.png")), read_text(source_path("docs/walk.png")))
      << "docs/walk.png is not what the walk-through's step 4 gives";
}

// converters.md: the commands at the top, on pictures of the sizes the page
// names: the source --asm writes, and the one-line error for a wrong size.
TEST(DocsExamples, TheConverterWritesWhatThePageShows) {
  if (!fs::exists(build_path("tavik-conv"))) GTEST_SKIP() << "tavik-conv is not built here (scripts/setup conv)";
  const Page page = doc("converters.md");
  ASSERT_FALSE(page.blocks.empty());
  std::string hero_command, title_command;
  for (const std::string& line : lines_of(page.blocks[0].text)) {
    if (line.find(" hero.png ") != std::string::npos) hero_command = line;
    if (line.find(" title.png ") != std::string::npos) title_command = line;
  }
  ASSERT_FALSE(hero_command.empty() || title_command.empty()) << page.blocks[0].text;
  const std::vector<Block> source = blocks_after(page, "**`--asm OUT.s --label NAME`**");
  ASSERT_FALSE(source.empty());
  std::smatch m;
  const std::string prose = read_text(source_path("docs/converters.md"));
  ASSERT_TRUE(std::regex_search(prose, m, std::regex(R"(`(tavik-conv: 'title\.png' is ([0-9]+)x([0-9]+); [^`]*)`)")));
  const std::string error = m[1];

  TempDir dir;
  const std::string cd = "cd " + shell_quote(dir.path) + " && ";
  write_grey_png(dir.file("hero.png"), 12, 5, 0);  // the size the page's source names
  const CommandResult hero = run_command(cd + runnable(hero_command));
  ASSERT_EQ(hero.exit_code, 0) << hero.output;
  EXPECT_EQ(read_text(dir.file("hero.s")), source[0].text);

  write_grey_png(dir.file("title.png"), std::stoul(m[2]), std::stoul(m[3]), 0);
  const CommandResult title = run_command(cd + runnable(title_command));
  EXPECT_EQ(title.exit_code, 1);  // "with exit status 1"
  EXPECT_EQ(title.output, error + "\n");
  EXPECT_FALSE(fs::exists(dir.file("title.bin")) || fs::exists(dir.file("title.s")));  // "Nothing is written then"
}

// assembly.md: error messages the page quotes, from tavik-as.
TEST(DocsExamples, TheAssemblerSaysWhatThePageQuotes) {
  const Page page = doc("assembly.md");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {".word 0x100000000", "'.word' value 4294967296 not in -2147483648..4294967295"},
      {"sub %r1, -5", "'sub %r1, -5': immediate -5 not in 0..4294967295 (use add %r1, 5)"},
  };
  for (const auto& [source, message] : cases) {
    ASSERT_TRUE(page_says(page, message)) << "the page no longer quotes: " << message;
    const CommandResult r = run_command("printf 'start:\\n    %s\\n' " + shell_quote(source) + " | " +
                         shell_quote(build_path("tavik-as")) + " - -o /dev/null");
    EXPECT_EQ(r.exit_code, 1) << r.output;  // "The exit status is 1 for errors in the source"
    EXPECT_NE(r.output.find(":2: " + message), std::string::npos) << r.output;
  }
  // "An unknown mnemonic or directive names ours when it is another assembler's ... or a near miss"
  const std::vector<std::pair<std::string, std::string>> hints = {
      {"mov", "ld.w"}, {"jmp", "jp"}, {".asciiz", ".asciz"}, {"jrnee", "jrne"}};
  for (const auto& [theirs, ours] : hints) {
    ASSERT_TRUE(page_says(page, "`" + theirs + "` → `" + ours + "`"));
    const CommandResult r = run_command("printf 'start:\\n    %s %%r1, %%r2\\n' " + shell_quote(theirs) + " | " +
                         shell_quote(build_path("tavik-as")) + " - -o /dev/null");
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find(ours), std::string::npos) << theirs << ": " << r.output;
  }
}

// debugger.md: the session, replayed command by command, prints the page's
// transcript; the map it reads starts with the header assembly.md shows.
TEST(DocsExamples, TheDebuggerSessionIsWhatThePageShows) {
  const Page page = doc("debugger.md");
  const std::vector<Block> after = blocks_after(page, "A session on this program");
  ASSERT_GE(after.size(), 2u);
  const std::string source = after[0].text;
  const std::string transcript = after[1].text;
  std::string commands;
  for (const std::string& line : lines_of(transcript))
    if (starts_with(line, "(tavik-dbg) ")) commands += line.substr(12) + "\n";
  ASSERT_FALSE(commands.empty());

  TempDir dir;
  write_text(dir.file("count.s"), source);
  write_text(dir.file("commands.txt"), commands);
  const std::string cd = "cd " + shell_quote(dir.path) + " && ";
  // As the page's commands: `tavik-as count.s --map count.map`, then tavik-dbg.
  const CommandResult as = run_command(cd + runnable("build/tavik-as count.s --map count.map"));
  ASSERT_EQ(as.exit_code, 0) << as.output;
  const CommandResult dbg = run_command(cd + runnable("build/tavik-dbg count.pfi --map count.map") + " < commands.txt");
  EXPECT_EQ(dbg.output, transcript);

  const Page assembly = doc("assembly.md");
  const std::vector<Block> format = blocks_after(assembly, "`tavik-as --map` writes a text file");
  ASSERT_FALSE(format.empty());
  const std::string header = lines_of(format[0].text).at(0);
  const std::vector<std::string> map = lines_of(read_text(dir.file("count.map")));
  ASSERT_FALSE(map.empty());
  EXPECT_EQ(map[0], header);
  for (size_t i = 1; i < map.size(); ++i)
    EXPECT_TRUE(std::regex_match(map[i], std::regex(R"(label \S+ 0x[0-9A-Fa-f]+|line 0x[0-9A-Fa-f]+ .+:[0-9]+|equ \S+ -?[0-9]+)")))
        << map[i];
}

// c.md: the first example, where the C toolchain is installed (scripts/setup c).
TEST(DocsExamples, TheHelloProgramInCPrintsItsLine) {
  if (run_command("command -v clang-19").exit_code != 0) GTEST_SKIP() << "no clang-19 (scripts/setup c)";
  const Page page = doc("c.md");
  const Block* hello = nullptr;
  for (const Block& b : page.blocks)
    if (b.info == "c") {
      hello = &b;
      break;
    }
  ASSERT_NE(hello, nullptr);
  TempDir dir;
  write_text(dir.file("hello.c"), hello->text);
  const std::string cd = "cd " + shell_quote(dir.path) + " && ";
  const CommandResult cc = run_command(cd + runnable("build/tavik-cc hello.c -o hello.pfi --map hello.map"));
  ASSERT_EQ(cc.exit_code, 0) << cc.output;
  const CommandResult r = run_command(cd + runnable("build/tavik-dbg hello.pfi --run 600"));
  EXPECT_EQ(r.exit_code, 0) << r.output;  // main returns 0
  EXPECT_NE(r.output.find("Hello from C, 2 + 3 = 5\n"), std::string::npos) << r.output;
}

}  // namespace

}  // namespace tavik
