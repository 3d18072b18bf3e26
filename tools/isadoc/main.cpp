// tavik-isadoc: writes the instruction reference (docs/isa.md) and the
// editors' syntax files (docs/editors/) generated from the instruction forms
// and the assembler's tables into the source tree.
//
//   tavik-isadoc SOURCE_DIR            write them
//   tavik-isadoc --check SOURCE_DIR    exit 1 naming each file that differs
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/as/reference.h"
#include "tools/common/cli.h"
#include "tools/common/files.h"

using namespace tavik;

// Both modes work from the same generated list, with each path taken relative to the source
// folder. Checking compares and writes nothing; otherwise the files are written and then named.
// The exit code is 0 when all files match or were written, and 1 for a difference or a failed
// write.
int main(int argc, char** argv) {
  bool check = false;
  // A list rather than one string, so that a second folder can be noticed and refused with its own
  // message.
  std::vector<std::string> roots;
  const auto app = tavik::cli::make_app(
      "tavik-isadoc",
      "tavik-isadoc: writes the instruction reference (docs/isa.md) and the editors' syntax files (docs/editors/), "
      "generated from the instruction forms and the assembler's tables, into the source tree.",
      "usage: tavik-isadoc [--check] SOURCE_DIR",
      "Examples:\n"
      "  tavik-isadoc .            write them (cmake --build build --target isadoc does)\n"
      "  tavik-isadoc --check .    exit 1 naming each file that differs");
  app->add_option("SOURCE_DIR", roots, "the source tree");
  app->add_flag("--check", check, "write nothing: exit 1 naming each file that differs from what it would write");
  const tavik::cli::Parsed parsed = tavik::cli::parse(*app, argc, argv);
  // Parsing can settle the run by itself; its status is then the exit code.
  if (!parsed.go_on) return parsed.status;
  if (const std::string extra = tavik::cli::first_extra(*app); !extra.empty())
    return tavik::cli::usage_error(*app, "unknown option '" + extra + "'");
  if (roots.size() != 1)
    return tavik::cli::usage_error(*app, roots.empty() ? "no source folder given" : "one source folder at a time");
  const std::string& root = roots[0];
  const std::vector<tavik_as::GeneratedFile> generated = tavik_as::generated_files();
  if (check) {
    int status = 0;
    // The loop goes on after a mismatch so that one run names every file that differs.
    for (const tavik_as::GeneratedFile& g : generated) {
      std::string text, error;
      const std::string path = (std::filesystem::path(root) / g.path).string();
      // A file that cannot be read counts as differing, so a missing one fails the check too.
      if (!tavik::read_text_file(path, 1 << 24, text, error) || text != g.text) {
        std::fprintf(stderr, "tavik-isadoc: %s differs from what the instruction forms give (run %s)\n",
                     g.path.c_str(), tavik_as::kRegenerateCommand);
        status = 1;
      }
    }
    return status;
  }
  std::vector<tavik::OutputFile> files;
  for (const tavik_as::GeneratedFile& g : generated) {
    const std::filesystem::path path = std::filesystem::path(root) / g.path;
    std::error_code ec;
    // The overload with an error code does not throw. The code is not looked at, since a folder
    // that could not be made shows up when write_files() fails.
    std::filesystem::create_directories(path.parent_path(), ec);
    files.push_back({path.string(), g.text});
  }
  std::string error;
  if (!tavik::write_files(files, error)) {
    std::fprintf(stderr, "tavik-isadoc: %s\n", error.c_str());
    return 1;
  }
  // Names are printed only after the whole write has succeeded.
  for (const tavik_as::GeneratedFile& g : generated) std::printf("wrote %s\n", g.path.c_str());
  return 0;
}
