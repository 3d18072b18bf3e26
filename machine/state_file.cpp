// The machine state as bytes: a checkpoint written to a file and read back.
//
// The form, all numbers little-endian, no host pointers or padding:
//
//   "TVKSTATE"                    8 bytes, the magic
//   u32 version                   kVersion; a newer one is refused
//   sections, in this order, each: 4-byte tag, u32 length, `length` bytes
//     "IMAG"  u64 image size, u64 image hash (Machine::image_hash): the image
//             the state belongs to
//     "MACH"  machine time and service schedule, buttons, save memory, the
//             last frame's picture and sound (MachineState)
//     "CPU "  registers, ext prefix, pending trap, halt, delay slot, ttbr
//     "BUS "  wait cycles, cycle counter, pending fault, internal RAM, SRAM
//     "FLSH"  the flash chip: command state, array, change marks
//     "ITC ", "CLK ", "T8  ", "T16 ", "PORT", "BCU ", "WDT ", "CT  ", "DMA ",
//     "SIF3", "LCD ", "SND ", "PSET": each peripheral, then the set's own
//   "END " with length 0, and nothing after it.
//
// A bool is one byte, 0 or 1; a vector is a u32 count then its elements; a
// double is its IEEE 754 bits as a u64. The host is little-endian (memory/bus.h
// asserts it), so arrays and vectors of numbers are copied as they lie, in one
// move each: a form is read per input by the whole-machine fuzz target. The field lists below are written and
// read by the same functions (one description of each part), and whatever
// was read is checked whole (Machine::check_parts) before the machine changes.
#include <bit>
#include <cstring>
#include <type_traits>

#include <fmt/format.h>

#include "machine/machine.h"

namespace tavik {

namespace {

// Numbers whose arrays move as they lie: integers other than bool.
template <class T>
constexpr bool kPlain = std::is_integral_v<T> && !std::is_same_v<T, bool>;

constexpr char kMagic[8] = {'T', 'V', 'K', 'S', 'T', 'A', 'T', 'E'};
constexpr uint32_t kVersion = 1;

// --- writing ------------------------------------------------------------------

class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

  template <class T>
  void num(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      out_.push_back(v ? 1 : 0);
    } else if constexpr (std::is_enum_v<T>) {
      num(static_cast<std::underlying_type_t<T>>(v));
    } else if constexpr (std::is_same_v<T, double>) {
      uint64_t bits;  // std::bit_cast, which emscripten's C++ library lacks
      std::memcpy(&bits, &v, sizeof bits);
      num(bits);
    } else {
      static_assert(std::is_integral_v<T>);
      using U = std::make_unsigned_t<T>;
      const U u = static_cast<U>(v);
      for (size_t i = 0; i < sizeof(T); ++i) out_.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
  }
  template <class T, size_t N>
  void array(const std::array<T, N>& a) {
    numbers(a.data(), N);
  }
  template <class T, size_t N>
  void array(const T (&a)[N]) {
    numbers(a, N);
  }
  template <class T>
  void vec(const std::vector<T>& v) {
    num(static_cast<uint32_t>(v.size()));
    numbers(v.data(), v.size());
  }
  void bytes(const uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }

 private:
  template <class T>
  void numbers(const T* p, size_t n) {
    static_assert(kPlain<T>);
    bytes(reinterpret_cast<const uint8_t*>(p), n * sizeof(T));
  }

 public:

  size_t begin_section(const char* tag) {
    bytes(reinterpret_cast<const uint8_t*>(tag), 4);
    num(uint32_t{0});
    return out_.size();
  }
  void end_section(size_t start) {
    const auto n = static_cast<uint32_t>(out_.size() - start);
    for (size_t i = 0; i < 4; ++i) out_[start - 4 + i] = static_cast<uint8_t>(n >> (8 * i));
  }

 private:
  std::vector<uint8_t>& out_;
};

// --- reading ------------------------------------------------------------------

// A bounded cursor: every read that would pass the end fails, and the first
// failure's reason is kept.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), left_(n) {}

  bool ok() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  size_t left() const { return left_; }
  void fail(std::string why) {
    if (why_.empty()) why_ = std::move(why);
  }

  template <class T>
  void num(T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      uint8_t b = 0;
      num(b);
      if (b > 1) fail(fmt::format("a flag holds {} (0 or 1)", b));
      v = b == 1;
    } else if constexpr (std::is_enum_v<T>) {
      std::underlying_type_t<T> u{};
      num(u);
      v = static_cast<T>(u);  // its range is checked with the rest
    } else if constexpr (std::is_same_v<T, double>) {
      uint64_t u = 0;
      num(u);
      std::memcpy(&v, &u, sizeof v);
    } else {
      static_assert(std::is_integral_v<T>);
      using U = std::make_unsigned_t<T>;
      const uint8_t* b = take(sizeof(T));
      U u = 0;
      if (b)
        for (size_t i = 0; i < sizeof(T); ++i) u = static_cast<U>(u | static_cast<U>(b[i]) << (8 * i));
      v = static_cast<T>(u);
    }
  }
  template <class T, size_t N>
  void array(std::array<T, N>& a) {
    numbers(a.data(), N);
  }
  template <class T, size_t N>
  void array(T (&a)[N]) {
    numbers(a, N);
  }
  template <class T>
  void vec(std::vector<T>& v) {
    uint32_t n = 0;
    num(n);
    // Never more elements than the bytes left could hold.
    if (!ok() || n > left_ / sizeof(T)) {
      fail(fmt::format("a list of {} entries runs past the end of its section", n));
      v.clear();
      return;
    }
    v.resize(n);
    numbers(v.data(), n);
  }
  template <class T>
  void numbers(T* p, size_t n) {
    static_assert(kPlain<T>);
    bytes(reinterpret_cast<uint8_t*>(p), n * sizeof(T));
  }
  void bytes(uint8_t* p, size_t n) {
    if (const uint8_t* b = take(n)) std::memcpy(p, b, n);
  }

  const uint8_t* take(size_t n) {
    if (n > left_) {
      fail("its fields run past its end");
      left_ = 0;
      return nullptr;
    }
    const uint8_t* b = p_;
    p_ += n;
    left_ -= n;
    return b;
  }

 private:
  const uint8_t* p_;
  size_t left_;
  std::string why_;
};

// --- the parts' fields, for writing and reading alike ---------------------------
// IO is Writer (S const) or Reader.

template <class IO, class S>
void machine_fields(IO& io, S& m) {
  io.num(m.now);
  io.num(m.stretch_spent);
  io.num(m.next_service);
  io.num(m.frame_end);
  io.num(m.in_frame);
  io.num(m.frame_ready);
  io.num(m.cpu_hz);
  io.num(m.tick_burst);
  io.num(m.instructions);
  io.num(m.held_buttons);
  io.num(m.restore_pending);
  io.vec(m.save_ram);
  for (auto& row : m.lcd_picture) io.bytes(row.data(), row.size());
  io.array(m.frame_rgb565);
  io.num(m.audio_carry);
  io.array(m.audio_mono);
  io.array(m.audio_stereo);
}

template <class IO, class S>
void cpu_fields(IO& io, S& c) {
  io.array(c.r);
  io.num(c.pc);
  io.num(c.sp);
  io.num(c.alr);
  io.num(c.ahr);
  io.num(c.psr);
  io.array(c.ext_imm);
  io.num(c.ext_count);
  io.num(c.trap_pending);
  io.num(c.needs_checks);
  io.num(c.pending_trap_no);
  io.num(c.pending_trap_level);
  io.num(c.halted);
  io.num(c.halt_mode);
  io.num(c.faulted);
  io.num(c.in_delay_slot);
  io.num(c.delay_target);
  io.num(c.delay_kind);
  io.num(c.ttbr);
  io.num(c.described_warnings);
}

template <class IO, class S>
void bus_fields(IO& io, S& b) {
  io.num(b.sram_wait);
  io.num(b.flash_wait);
  io.num(b.cycles);
  io.num(b.fault_pending);
  io.num(b.misaligned_reports);
  io.bytes(b.iram.data(), b.iram.size());
  io.vec(b.sram);
}

template <class IO, class S>
void flash_fields(IO& io, S& f) {
  io.num(f.state);
  io.vec(f.mem);
  io.vec(f.dirty);
  io.vec(f.written);
  io.vec(f.written_sectors);
}

template <class IO, class S>
void itc_fields(IO& io, S& s) {
  io.bytes(s.regs.data(), s.regs.size());
  io.bytes(s.level_override.data(), s.level_override.size());
  io.num(s.cpu_level);
  io.num(s.cpu_ie);
  io.num(s.reevaluate);
}

template <class IO, class S>
void clock_fields(IO& io, S& s) {
  io.num(s.generation_count);
  io.bytes(s.prescaler.data(), s.prescaler.size());
  io.num(s.power_control);
  io.num(s.base_clock_24mhz);
}

template <class IO, class S>
void timer8_fields(IO& io, S& timers) {
  for (auto& t : timers) {
    io.num(t.control);
    io.num(t.reload);
    io.num(t.counter);
    io.num(t.next_count_at);
    io.num(t.cycles_per_count);
    io.num(t.cached_generation);
  }
}

template <class IO, class S>
void timer16_fields(IO& io, S& timers) {
  for (auto& t : timers) {
    io.num(t.compare_a);
    io.num(t.compare_b);
    io.num(t.counter);
    io.num(t.control);
    io.num(t.next_count_at);
    io.num(t.cycles_per_count);
    io.num(t.cached_generation);
    io.num(t.next_event);
  }
}

template <class IO, class S>
void port_fields(IO& io, S& s) {
  io.bytes(s.regs.data(), s.regs.size());
  io.num(s.k5_input);
  io.num(s.k6_input);
}

template <class IO, class S>
void bcu_fields(IO& io, S& s) {
  io.array(s.area_cfg);
  io.array(s.ctrl);
  io.num(s.trap_base);
}

template <class IO, class S>
void watchdog_fields(IO& io, S& s) {
  io.bytes(s.regs.data(), s.regs.size());
  io.num(s.deadline);
}

template <class IO, class S>
void clock_timer_fields(IO& io, S& s) {
  io.num(s.control);
  io.num(s.reg_40152);
  io.num(s.divider);
  io.num(s.reg_40159);
  io.num(s.reg_4015a);
  io.num(s.reg_4015b);
  io.num(s.set_minute);
  io.num(s.set_hour);
  io.num(s.set_day);
  io.num(s.offset_seconds);
  io.num(s.frozen);
  io.num(s.frozen_seconds);
  io.num(s.next_tick_at);
}

template <class IO, class S>
void hsdma_fields(IO& io, S& s) {
  for (auto& channel : s.regs) io.array(channel);
  for (auto& c : s.ch) {
    io.num(c.enabled);
    io.num(c.count);
    io.num(c.source_address);
  }
}

template <class IO, class S>
void sif3_fields(IO& io, S& s) {
  io.bytes(s.ctl.data(), s.ctl.size());
  io.num(s.status);
}

template <class IO, class S>
void lcd_fields(IO& io, S& s) {
  for (auto& page : s.lcd_ram) io.bytes(page.data(), page.size());
  io.num(s.page);
  io.num(s.column);
}

template <class IO, class S>
void sound_fields(IO& io, S& s) {
  io.array(s.sample_ring);
  io.num(s.ring_read);
  io.num(s.ring_write);
  io.num(s.block_active);
  io.num(s.block_end);
  io.num(s.last_block_end);
  for (auto* w : {&s.ended_rest, &s.playing_rest}) {
    io.num(w->source);
    io.num(w->count);
    io.num(w->mid);
  }
}

template <class IO, class S>
void set_fields(IO& io, S& s) {
  io.num(s.next_event_cache);
  io.num(s.next_event_valid);
  io.num(s.active_timers);
}

// The sections after "IMAG", in their order: tag and fields. One list for
// writing and reading.
template <class IO, class C>
bool each_section(C& c, const auto& section) {
  return section("MACH", [&](IO& io) { machine_fields(io, c.machine); }) &&
         section("CPU ", [&](IO& io) { cpu_fields(io, c.cpu); }) &&
         section("BUS ", [&](IO& io) { bus_fields(io, c.bus); }) &&
         section("FLSH", [&](IO& io) { flash_fields(io, c.flash); }) &&
         section("ITC ", [&](IO& io) { itc_fields(io, c.periph.itc); }) &&
         section("CLK ", [&](IO& io) { clock_fields(io, c.periph.clock); }) &&
         section("T8  ", [&](IO& io) { timer8_fields(io, c.periph.timer8); }) &&
         section("T16 ", [&](IO& io) { timer16_fields(io, c.periph.timer16); }) &&
         section("PORT", [&](IO& io) { port_fields(io, c.periph.ports); }) &&
         section("BCU ", [&](IO& io) { bcu_fields(io, c.periph.bcu); }) &&
         section("WDT ", [&](IO& io) { watchdog_fields(io, c.periph.watchdog); }) &&
         section("CT  ", [&](IO& io) { clock_timer_fields(io, c.periph.clock_timer); }) &&
         section("DMA ", [&](IO& io) { hsdma_fields(io, c.periph.hsdma); }) &&
         section("SIF3", [&](IO& io) { sif3_fields(io, c.periph.sif3); }) &&
         section("LCD ", [&](IO& io) { lcd_fields(io, c.periph.lcd); }) &&
         section("SND ", [&](IO& io) { sound_fields(io, c.periph.sound); }) &&
         section("PSET", [&](IO& io) { set_fields(io, c.periph); });
}

std::string tag_text(const uint8_t* t) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char ch = static_cast<char>(t[i]);
    s += ch >= 0x20 && ch < 0x7F ? ch : '?';
  }
  return s;
}

}  // namespace

uint64_t state_image_hash(const uint8_t* bytes, size_t size) {
  // FNV-1a over 64-bit words (then the tail byte by byte), seeded with the size.
  constexpr uint64_t kPrime = 0x100000001B3ull;
  uint64_t h = 0xCBF29CE484222325ull ^ size;
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t w = 0;
    for (int k = 0; k < 8; ++k) w |= uint64_t{bytes[i + k]} << (8 * k);
    h = (h ^ w) * kPrime;
  }
  for (; i < size; ++i) h = (h ^ bytes[i]) * kPrime;
  return h;
}

bool Machine::save_state(std::vector<uint8_t>& out) const {
  Checkpoint c = checkpoint();
  if (!c.valid()) return false;
  Writer w(out);
  w.bytes(reinterpret_cast<const uint8_t*>(kMagic), sizeof kMagic);
  w.num(kVersion);
  const size_t image = w.begin_section("IMAG");
  w.num(image_size_);
  w.num(image_hash_);
  w.end_section(image);
  each_section<Writer>(c, [&w](const char* tag, const auto& fields) {
    const size_t at = w.begin_section(tag);
    fields(w);
    w.end_section(at);
    return true;
  });
  w.end_section(w.begin_section("END "));
  return true;
}

bool Machine::load_state(std::span<const uint8_t> bytes, std::string& why) {
  if (!loaded()) {
    why = "no image is loaded";
    return false;
  }
  Reader file(bytes.data(), bytes.size());
  const uint8_t* magic = file.take(sizeof kMagic);
  if (!magic || std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
    why = "not a machine state (it does not start with TVKSTATE)";
    return false;
  }
  uint32_t version = 0;
  file.num(version);
  if (!file.ok()) {
    why = "truncated in its header";
    return false;
  }
  if (version > kVersion) {
    why = fmt::format("made by a newer tavik-emu (format {}; this one reads up to {})", version, kVersion);
    return false;
  }
  if (version == 0) {
    why = "format version 0 does not exist";
    return false;
  }

  // One section: its tag, its length within what is left, its fields exactly.
  auto section = [&file, &why](const char* tag, const auto& fields) {
    const uint8_t* t = file.take(4);
    uint32_t length = 0;
    file.num(length);
    if (!file.ok()) {
      why = fmt::format("truncated before section '{}'", tag);
      return false;
    }
    if (std::memcmp(t, tag, 4) != 0) {
      why = fmt::format("section '{}' where '{}' belongs", tag_text(t), tag);
      return false;
    }
    if (length > file.left()) {
      why = fmt::format("section '{}' claims {} bytes, {} are left (truncated?)", tag, length, file.left());
      return false;
    }
    Reader r(file.take(length), length);
    fields(r);
    if (!r.ok()) {
      why = fmt::format("section '{}': {}", tag, r.why());
      return false;
    }
    if (r.left() != 0) {
      why = fmt::format("section '{}' has {} bytes past its fields", tag, r.left());
      return false;
    }
    return true;
  };

  uint64_t size = 0, hash = 0;
  if (!section("IMAG", [&](Reader& r) {
        r.num(size);
        r.num(hash);
      })) {
    return false;
  }
  if (size != image_size_ || hash != image_hash_) {
    why = fmt::format("saved with another image ({} bytes, hash {:016x}; this one: {} bytes, hash {:016x})", size,
                      hash, image_size_, image_hash_);
    return false;
  }

  if (!decoded_) decoded_ = std::make_unique<Checkpoint>();
  Checkpoint& c = *decoded_;  // every field is read anew
  if (!each_section<Reader>(c, section)) return false;
  if (!section("END ", [](Reader&) {})) return false;
  if (file.left() != 0) {
    why = fmt::format("{} bytes after its end", file.left());
    return false;
  }
  // What the image fixes is not in the form: this machine's own.
  c.machine.save_header_len = save_header_len;
  c.machine.save_flash_len = save_flash_len;
  c.machine.image_header = image_header;
  if (std::string refused = check_parts(c); !refused.empty()) {
    why = refused;
    return false;
  }
  load_parts(c);
  return true;
}

}  // namespace tavik
