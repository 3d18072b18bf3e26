/*
 * Runs a loaded C program frame by frame and collects its output through two ring buffers in the
 * guest's memory. The descriptor is checked first, then the console is marked attached and its
 * rings emptied, all before the first instruction. After each frame the rings are drained, then a
 * fault or the exit mark ends the loop. The final state of the machine decides how the run is
 * reported.
 */
#include "tools/cc/run_guest.h"

#include <fmt/format.h>

#include <unordered_set>

#include "machine/machine.h"
#include "tools/cc/translate.h"

namespace tavik {

namespace tavik_cc {

namespace {

// samples/c/tavik.h: struct tavik_console
constexpr uint32_t kAttached = 0x54544143, kExited = 0x54495845, kRingSize = 4096;
// The second ring follows the first one's head, tail and 4096 bytes, so kErr is 16 + 8 + 4096 =
// 4120. These offsets must match the guest's struct.
constexpr uint32_t kExitedAt = 4, kStatus = 8, kOut = 16, kErr = kOut + 8 + kRingSize;
constexpr uint32_t kHead = 0, kTail = 4, kBuf = 8;  // within a ring

void poke32(Machine& m, uint32_t a, uint32_t v) {
  for (int i = 0; i < 4; ++i) m.poke8(a + i, static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// Only the low 8 bits of the program's status survive: -1 becomes 255 and 256 becomes 0.
int GuestRun::exit_code() const {
  switch (end) {
    case End::kExited: return status & 0xFF;
    case End::kFrames: return 124;
    case End::kFault: return 3;
    case End::kRefused: return 1;
  }
  return 1;
}

GuestRun run_guest(const std::vector<uint8_t>& pfi, const GuestRunOptions& options) {
  auto m = std::make_unique<Machine>();
  m->diagnostics.print = options.print_diagnostics;
  if (!m->load(pfi.data(), pfi.size())) {
    // `end` starts as kRefused, so an early return needs to fill in only the reason.
    GuestRun r;
    r.fault = "the image was refused";
    return r;
  }
  return run_guest(*m, options);
}

GuestRun run_guest(Machine& machine, const GuestRunOptions& options) {
  GuestRun r;
  Machine* m = &machine;
  if (!m->loaded()) {
    r.fault = "no image is loaded";
    return r;
  }
  if (m->peek32(kDescriptorAddress) != kDescriptorMagic) {
    r.fault = "the image is not a C program's (no console descriptor at 0xC00004)";
    return r;
  }
  const uint32_t console = m->peek32(kDescriptorAddress + 4);
  const uint32_t halt = m->peek32(kDescriptorAddress + 8);
  poke32(*m, console, kAttached);
  poke32(*m, console + kExitedAt, 0);
  for (uint32_t ring : {kOut, kErr}) {
    poke32(*m, console + ring + kHead, 0);
    poke32(*m, console + ring + kTail, 0);
  }

  // Head and tail count bytes without being reduced to the ring's size; only the index is. With
  // tail 4090 and head 4100, ten bytes come from 4090-4095 and then 0-3. Storing the new tail
  // marks them as read.
  auto drain = [&]() {
    for (const uint32_t ring : {kOut, kErr}) {
      const uint32_t at = console + ring;
      const uint32_t head = m->peek32(at + kHead);
      uint32_t tail = m->peek32(at + kTail);
      if (head == tail) continue;
      std::string chunk;
      for (; tail != head && head - tail <= kRingSize; ++tail) {
        chunk += static_cast<char>(m->peek8(at + kBuf + tail % kRingSize));
      }
      poke32(*m, at + kTail, tail);
      const int stream = ring == kOut ? 1 : 2;
      (stream == 1 ? r.output : r.error_output) += chunk;
      if (options.on_output) options.on_output(stream, chunk);
    }
  };
  const std::unordered_set<uint32_t> stops{halt};
  RunLimit limit;
  if (options.exact_end) limit.addresses = &stops;
  bool done = false;
  while (!done && r.frames < options.max_frames) {
    if (options.exact_end) {
      const Stop s = m->run(limit);
      // A run can also stop for other reasons, so only a completed frame counts towards
      // max_frames.
      if (s == Stop::kFrameEnd) ++r.frames;
      if (s == Stop::kAddress) done = true;
    } else {
      m->run_frame(0);
      ++r.frames;
    }
    // Draining comes before the fault and exit tests so that the last frame's text is kept.
    drain();
    if (m->cpu->faulted) break;
    if (m->peek32(console + kExitedAt) == kExited) done = true;
  }
  drain();
  r.cycles = m->time();
  r.instructions = m->instructions;
  r.diagnostic_count = m->diagnostics.count;
  for (size_t i = 0; i < m->diagnostics.recent.size(); ++i) {
    const Diagnostic& d = m->diagnostics.recent[i];
    r.diagnostics.push_back(fmt::format("{} [{}] at 0x{:06X}: {}", d.severity == Diagnostic::Fault ? "FAULT" : "warning",
                                        d.id, d.pc, d.message));
  }
  // A fault takes precedence over an exit mark. The search goes from the newest entry back, so the
  // latest fault is reported rather than a later warning.
  if (m->cpu->faulted) {
    r.end = GuestRun::End::kFault;
    for (size_t i = m->diagnostics.recent.size(); i-- > 0;) {
      const Diagnostic& d = m->diagnostics.recent[i];
      if (d.severity == Diagnostic::Fault) {
        r.fault = fmt::format("--- FAULT [{}] at 0x{:06X}: {}\n{}", d.id, d.pc, d.message, d.details);
        break;
      }
    }
  } else if (m->peek32(console + kExitedAt) == kExited) {
    r.end = GuestRun::End::kExited;
    r.status = static_cast<int>(m->peek32(console + kStatus));
  } else {
    r.end = GuestRun::End::kFrames;
  }
  return r;
}

}  // namespace tavik_cc

}  // namespace tavik
