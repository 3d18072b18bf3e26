// Fuzz target: Machine::load_state on damaged forms. A machine is loaded once
// (the whole-machine target's small image), run a little and saved; each
// input damages that form and hands it to load_state. The input is a list of
// edits on the valid form, so that the fuzzer works on its structure (section
// lengths, counts, indices, flags) rather than on a megabyte of bytes:
//   u32 keep        the form is cut to keep % (size + 1) bytes (0xFFFFFFFF: whole)
//   then, per 5 bytes: u32 offset, u8 value   byte offset % size is XORed with value
// A refused form must leave the machine as it was (its saved form unchanged)
// with a reason of one line; an accepted one must run without fault of the
// emulator itself (the sanitizers watch), and is then put back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "tests/fuzz/machine_input.h"

using namespace tavik;

namespace {

struct Saved {
  machine_input::Fresh fresh;
  std::vector<uint8_t> form;
  Saved() {
    Machine& m = fresh.m;
    // Its flash is erased: the processor faults at once, and time goes on.
    RunLimit limit;
    limit.frame_end = false;
    limit.time = 50000;
    m.run(limit);
    if (!m.save_state(form)) std::abort();
  }
};

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Saved saved;
  if (size < 4) return 0;
  Machine& m = saved.fresh.m;
  std::vector<uint8_t> bytes = saved.form;
  const uint32_t keep = le32(data);
  if (keep != 0xFFFFFFFFu) bytes.resize(keep % (bytes.size() + 1));
  for (size_t i = 4; i + 5 <= size && !bytes.empty(); i += 5) bytes[le32(data + i) % bytes.size()] ^= data[i + 4];

  std::string why;
  if (!m.load_state(bytes, why)) {
    if (why.empty() || why.find('\n') != std::string::npos) std::abort();
    std::vector<uint8_t> now;
    m.save_state(now);
    if (now != saved.form) std::abort();  // refused, yet changed
    return 0;
  }
  RunLimit limit;
  limit.frame_end = false;
  limit.time = m.time() + 20000;
  m.run(limit);
  m.take_frame_audio();
  if (!m.load_state(saved.form, why)) std::abort();
  return 0;
}
