// The version has one source, project() in CMakeLists.txt, which the core
// reports; the hand-written info file RetroArch reads must carry the same.
#include <gtest/gtest.h>
#include <libretro.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/support/command.h"

namespace {

TEST(Version, InfoFileCarriesTheVersionTheCoreReports) {
  retro_system_info si;
  retro_get_system_info(&si);
  ASSERT_NE(si.library_version, nullptr);

  std::ifstream in(source_path("tavik_libretro.info"));
  ASSERT_TRUE(in) << "cannot read tavik_libretro.info";
  std::stringstream text;
  text << in.rdbuf();
  const std::string info = text.str();
  std::smatch m;
  const std::regex line("(^|\n)display_version = \"([^\"]*)\"");
  ASSERT_TRUE(std::regex_search(info, m, line)) << "tavik_libretro.info has no display_version line";
  EXPECT_EQ(m[2].str(), si.library_version) << "tavik_libretro.info and project() in CMakeLists.txt disagree";
}

}  // namespace
