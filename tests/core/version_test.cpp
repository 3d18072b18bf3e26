// The version has one source, project() in CMakeLists.txt, which the core
// reports; the hand-written info file RetroArch reads must carry the same.
#include <gtest/gtest.h>
#include <libretro.h>

#include <fstream>
#include <string>

#include "tests/support/command.h"

namespace tavik {

namespace {

TEST(Version, InfoFileCarriesTheVersionTheCoreReports) {
  retro_system_info si;
  retro_get_system_info(&si);
  ASSERT_NE(si.library_version, nullptr);

  std::ifstream in(source_path("tavik_libretro.info"));
  ASSERT_TRUE(in) << "cannot read tavik_libretro.info";
  const std::string key = "display_version = \"";
  std::string version;
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    version = line.substr(key.size(), line.size() - key.size() - 1);
    found = true;
  }
  ASSERT_TRUE(found) << "tavik_libretro.info has no display_version line";
  EXPECT_EQ(version, si.library_version) << "tavik_libretro.info and project() in CMakeLists.txt disagree";
}

}  // namespace

}  // namespace tavik
