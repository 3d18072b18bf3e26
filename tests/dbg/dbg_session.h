// A debugger driven in-process as a --batch script drives it, for the tests
// of backtraces and profiles: programs in our assembly, or C built by
// tavik-cc (where clang-19 is installed).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tools/as/assembler.h"
#include "tools/dbg/debugger.h"
#if TAVIK_DBG_TEST_CC
#include "tools/cc/build.h"
#endif

namespace tavik::dbg_test {

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Session {
 public:
  Session() : stream_(open_memstream(&buffer_, &size_)), dbg_(stream_, stream_) {}
  ~Session() {
    std::fclose(stream_);
    std::free(buffer_);
  }

  void load_source(const std::string& source) {
    const tavik_as::Program program = tavik_as::assemble_image(source);
    ASSERT_TRUE(program.ok()) << program.error_text("prog.s");
    load(tavik_as::make_pfi(program), tavik_as::map_text(program, "prog.s"));
  }
  void load(const std::vector<uint8_t>& image, const std::string& map) {
    testing::internal::CaptureStderr();
    const bool ok = dbg_.load_image(image);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ok);
    std::tm at{};
    at.tm_year = 126;
    dbg_.pin_clock(at);
    std::string error;
    ASSERT_TRUE(dbg_.load_map(map, ".", error)) << error;
  }
#if TAVIK_DBG_TEST_CC
  // Builds C source (written as `name` in a temporary folder) with tavik-cc
  // at `optimize`, with -g, and loads it. False (a skip) without clang-19.
  bool load_c(const std::string& name, const std::string& source, const std::string& optimize) {
    tavik_cc::Toolchain tc;
    std::string why;
    if (!tavik_cc::find_toolchain(tc, why)) return false;
    write_text(dir_.file(name), source);
    tavik_cc::BuildOptions o;
    o.inputs = {dir_.file(name)};
    o.optimize = optimize;
    o.debug = true;
    const tavik_cc::BuildResult r = tavik_cc::build(tc, o);
    EXPECT_TRUE(r.ok) << r.messages;
    if (r.ok) load(r.image, r.map);
    return r.ok;
  }
#endif

  // Runs a command; its output (errors included) since the last call.
  std::string run(const std::string& line) {
    testing::internal::CaptureStderr();  // the machine's own reports
    ok = dbg_.execute(line);
    testing::internal::GetCapturedStderr();
    std::fflush(stream_);
    const std::string out(buffer_ + read_, size_ - read_);
    read_ = size_;
    return out;
  }
  Machine& m() { return dbg_.machine(); }
  Cpu& cpu() { return *dbg_.machine().cpu; }

  bool ok = true;

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  size_t read_ = 0;
  std::FILE* stream_;
  Debugger dbg_;
  TempDir dir_;
};

}  // namespace tavik::dbg_test
