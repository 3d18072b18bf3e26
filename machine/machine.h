// The emulated handheld without any frontend: the bus, the processor and the
// peripherals, machine time and its service schedule, the frame's picture and
// sound, and the save memory that mirrors the flash chip.
//
// The libretro adapter (core/), the tools and the fuzz targets all drive this
// one object. Nothing here knows about libretro.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cpu/cpu.h"
#include "memory/bus.h"
#include "machine/constants.h"
#include "memory/callback.h"
#include "memory/sst39vf.h"
#include "peripherals/lcd_controller.h"
#include "peripherals/peripheral_set.h"

namespace tavik {

// The machine's picture is the LCD's, its sound the sound generator's.
static_assert(kScreenWidth == kLcdWidth && kScreenHeight == kLcdHeight);
static_assert(kAudioRate == Sound::kSampleRate);

// Why Machine::run returned.
enum class Stop : uint8_t {
  kFrameEnd,      // the current frame ended (its picture and save memory are updated)
  kInstructions,  // the instruction count reached RunLimit::instructions
  kTime,          // machine time reached RunLimit::time
  kAddress,       // the next instruction is at one of RunLimit::addresses
  kHook,          // RunLimit::after_step asked to stop
  kFault,         // the processor faulted during this run
  kNoMachine,     // nothing is loaded
};

// What ends a Machine::run besides a fault. Counts and times are absolute
// (compare Machine::instructions and Machine::time()). A processor that halts
// for good reaches no instruction count or address: a run that does not stop
// at the frame's end needs a time bound to be sure to return.
struct RunLimit {
  static constexpr uint64_t kNever = UINT64_MAX;
  uint64_t instructions = kNever;  // stop before the instruction that would pass this count
  uint64_t time = kNever;          // stop before an instruction starting at or after this time
  // Stop before executing an instruction at one of these addresses, except the
  // first instruction of the run (so a run resumes from where it stopped).
  const std::unordered_set<uint32_t>* addresses = nullptr;
  bool frame_end = true;  // stop when the current frame ends
  // Asked after every instruction; true stops the run (watchpoints).
  Callback<bool()> after_step;
};

// The last few reports, oldest first: a ring whose records keep their text's
// storage when newer ones replace them.
class RecentDiagnostics {
 public:
  explicit RecentDiagnostics(size_t capacity) : ring_(capacity) {}
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Diagnostic& operator[](size_t i) const { return ring_[(first_ + i) % ring_.size()]; }
  const Diagnostic& back() const { return (*this)[size_ - 1]; }
  void clear() {
    first_ = 0;
    size_ = 0;
  }
  void push_back(const Diagnostic& d) {
    Diagnostic& slot = ring_[(first_ + size_) % ring_.size()];
    if (size_ < ring_.size()) {
      ++size_;
    } else {
      first_ = (first_ + 1) % ring_.size();
    }
    slot.severity = d.severity;
    slot.id = d.id;
    slot.pc = d.pc;
    slot.message.assign(d.message);
    slot.details.assign(d.details);
  }

 private:
  std::vector<Diagnostic> ring_;
  size_t first_ = 0, size_ = 0;
};

// The machine's diagnostics (the processor's and the bus's): printed on
// standard error as always, and the most recent kept for tools.
class DiagnosticLog final : public DiagSink {
 public:
  static constexpr size_t kKept = 64;
  // A program can draw a warning with every instruction, hundreds of thousands
  // a frame; printing them all would take the frame seconds. So standard error
  // gets the same report (id and address) at most kPrintedRepeats times, and at
  // most kPrintedPerFrame reports a frame; each limit says once when it starts
  // holding reports back. A fault is always printed (it is the last report: the
  // processor stops). Every report is still counted and kept in `recent`.
  static constexpr uint32_t kPrintedRepeats = 10;
  static constexpr uint32_t kPrintedPerFrame = 100;
  static constexpr size_t kTrackedPlaces = 4096;  // (id, address) pairs counted for the first limit

  void report(const Diagnostic& d) override;
  void clear() {
    recent.clear();
    count = 0;
    places_.assign(places_.size(), Place{});
    tracked_ = 0;
    printed_this_frame_ = 0;
  }
  // The frame loop calls this as each frame begins.
  void new_frame() { printed_this_frame_ = 0; }

  bool print = true;             // also to standard error
  uint64_t count = 0;            // reports since the machine was built
  RecentDiagnostics recent{kKept};  // the last kKept, oldest first

 private:
  bool should_print(const Diagnostic& d);

  // Times printed, by id and address: an open-addressing table twice the
  // size of the places it tracks (key 0 marks a free slot).
  struct Place {
    uint64_t key = 0;
    uint32_t printed = 0;
  };
  StderrDiagSink stderr_sink_;
  std::vector<Place> places_ = std::vector<Place>(2 * kTrackedPlaces);
  size_t tracked_ = 0;
  uint32_t printed_this_frame_ = 0;
};

// Everything of the machine besides its parts: machine time and the service
// schedule, the save memory and the last frame's outputs. A base of Machine so
// that checkpoints copy it whole.
struct MachineState {
  // Machine time and the service schedule.
  uint64_t now = 0;            // committed machine time
  uint64_t stretch_spent = 0;  // cycles run in the current stretch, not yet in `now`
  uint64_t next_service = 0;
  uint64_t frame_end = 0;      // when the current frame ends
  bool in_frame = false;
  bool frame_ready = false;    // DMA channel 0 finished a picture this frame
  uint32_t cpu_hz = kDefaultCpuHz;
  // Peripheral service granularity in cycles; the frame loop uses it kept
  // within 1..kMaxTickBurst.
  uint64_t tick_burst = kDefaultTickBurst;
  uint64_t instructions = 0;   // processor steps since load or reset
  // What the processor ran of machine time, for tools (tavik-dbg's `info
  // frame`): cycles since load or reset not spent halted (committed as `now`
  // is, once a stretch; busy() adds the stretch in progress), and per frame.
  // Not in state files: a loaded state counts them afresh from its next frame.
  uint64_t busy_cycles = 0;
  uint64_t frame_start = 0;        // when the current (or last) frame began
  uint64_t frame_start_busy = 0;   // busy_cycles then
  uint64_t last_frame_cycles = 0;  // the last whole frame: its length
  uint64_t last_frame_busy = 0;    // and the cycles the processor ran in it (0, 0: none yet)
  uint8_t held_buttons = 0;

  // Save memory: the image header followed by the flash contents.
  std::vector<uint8_t> save_ram;
  uint32_t save_header_len = 0;
  uint32_t save_flash_len = 0;
  bool restore_pending = false;
  // The image's own header (save_header_len bytes): what a refused save
  // memory's header part is replaced with.
  std::vector<uint8_t> image_header;

  // Video and audio of the last frame.
  LcdPicture lcd_picture{};
  std::array<uint16_t, kScreenWidth * kScreenHeight> frame_rgb565{};
  double audio_carry = 0.0;
  std::array<int16_t, kAudioCap> audio_mono{};
  std::array<int16_t, 2 * kAudioCap> audio_stereo{};
};

// The bus's own state: the memories it holds (internal RAM, SRAM), the wait
// cycles the bus control unit set, its cycle counter and a pending bus fault.
struct BusState {
  uint32_t sram_wait = 0;  // 0-7
  uint32_t flash_wait = 0;  // 0-7
  uint32_t cycles = 0;
  bool fault_pending = false;
  uint32_t misaligned_reports = 0;  // 0-Bus::kMaxMisalignedReports
  std::array<uint8_t, kIramSize> iram{};
  std::vector<uint8_t> sram;
};

// A complete copy of a Machine's state as plain data (see Machine::checkpoint):
// nothing in it points at the machine it came from.
struct Checkpoint {
  bool valid() const { return machine_id != 0; }
  uint64_t instructions() const { return machine.instructions; }
  uint64_t time() const { return machine.now + machine.stretch_spent; }

  MachineState machine;
  CpuState cpu;
  BusState bus;
  Sst39vfState flash;
  PeripheralsState periph;

 private:
  friend struct Machine;
  // The bus's state, through its members (Bus names Checkpoint a friend).
  static void save_bus(const Bus& bus, BusState& out);
  static void load_bus(Bus& bus, const BusState& in);

  uint64_t machine_id = 0;  // Machine::machine_id_ of the machine it came from; 0: empty
  uint64_t load_count = 0;  // and its load
};

// The hash Machine::image_hash gives of an image's bytes.
uint64_t state_image_hash(const uint8_t* bytes, size_t size);

struct Machine : MachineState {
  Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // load.cpp: assembly from an image, start, reset, unload
  // Builds a new machine for a .pfi image and starts it. Messages about a
  // refused image go to standard error; false leaves the previous machine in
  // place when the header is refused, and no machine when building it failed.
  bool load(const uint8_t* image, size_t size);
  void unload();
  // The reset button: peripherals, then the processor; save memory stays.
  void reset();
  bool loaded() const { return bus && cpu && periph; }

  // frame_loop.cpp: machine time
  // One video frame with `buttons` held: restores save memory on the first
  // frame, runs the frame's cycles, then updates the picture and save memory.
  void run_frame(uint8_t buttons);
  // Runs from where the machine stands until a limit, a fault or (unless asked
  // not to) the end of the current frame, with `held_buttons` sampled when a
  // frame begins. Stopping and resuming anywhere gives exactly the machine
  // that an uninterrupted run gives.
  Stop run(const RunLimit& limit);
  // Machine time in CPU cycles since load or reset, to the instruction.
  uint64_t time() const { return now + stretch_spent; }
  // Cycles the processor ran since load or reset, to the instruction.
  uint64_t busy() const { return busy_cycles + stretch_spent; }

  // video.cpp, audio.cpp: the frame's outputs
  // This frame's share of the sound ring (533, 533, 534, ... samples),
  // duplicated into `audio_stereo`; returns the stereo frames. A frontend
  // without audio does not call it, and the ring then fills and stops.
  uint32_t take_frame_audio();

  // save_memory.cpp: the save memory (image header followed by the flash)
  // Once, as the first frame begins: a save memory with a valid header puts
  // its flash into the chip, and when nothing has run yet the processor starts
  // from that flash's reset vector (an old build's save brings back the old
  // program). One the check refuses becomes the image's header and the chip's
  // contents again, so that the program's writes from then on are kept.
  void restore_save_memory();
  void copy_dirty_sectors();

  // access.cpp: access for tools, without machine time or IO side effects
  // Memory as the processor sees it (internal RAM, SRAM, the flash array);
  // the IO area and unmapped space read 0xFF here (see read_io).
  uint8_t peek8(uint32_t address) const;
  uint16_t peek16(uint32_t address) const;
  uint32_t peek32(uint32_t address) const;
  // Writes memory without cycles: RAM and SRAM directly, flash into the chip's
  // array (marking its sector for the save memory); the IO area through the
  // register's write handler. False where nothing is mapped.
  bool poke8(uint32_t address, uint8_t value);
  // An IO register's halfword as the processor would read it, with no cycles
  // charged (IO reads have no side effects on this machine).
  uint16_t read_io(uint32_t address);

  // checkpoint.cpp: the whole machine state copied in memory (debugger)
  // A copy of the state of the bus (memory, the flash chip with its command
  // state and dirty marks), the processor, every peripheral and the
  // MachineState. Only restored into this machine until the next load.
  Checkpoint checkpoint() const;
  // Puts the machine back exactly as it was when `c` was taken: it then runs on
  // as the original did. False (and nothing changed) when `c` belongs to
  // another machine or to an image loaded before the current one.
  bool restore(const Checkpoint& c);

  // state_file.cpp: the machine state as bytes (tavik-dbg's checkpoint files)
  // Appends the whole state (as checkpoint() copies it) to `out` in the
  // versioned little-endian form machine/state_file.cpp describes, tied to
  // the loaded image. False when nothing is loaded.
  bool save_state(std::vector<uint8_t>& out) const;
  // Puts the machine into the state `bytes` hold, which any machine with the
  // same image loaded may have saved: it then runs on as the saved one did.
  // A damaged, truncated or foreign form, one of another image or of a newer
  // format is refused with a one-line reason in `why`, and the machine is left
  // as it was (everything is decoded and checked before anything changes).
  bool load_state(std::span<const uint8_t> bytes, std::string& why);
  // The loaded image's size and a 64-bit hash of its bytes: what a saved state
  // is tied to.
  uint64_t image_size() const { return image_size_; }
  uint64_t image_hash() const { return image_hash_; }

  // clock.cpp: the clock timer's source of the host's local time
  // Pinned, the clock timer sees `at` plus the machine time passed (at the
  // nominal 24 MHz; kStill: `at` for ever), the same in every run: for the
  // debugger's replays, TAVIK_FIXED_TIME and tests. Survives loads. Unpinned
  // (the default) it reads the host's clock.
  enum class ClockPin : uint8_t { kRunning, kStill };
  void pin_clock(const std::tm& at, ClockPin how = ClockPin::kRunning);
  void unpin_clock();
  bool clock_pinned() const { return clock_pinned_; }

  // Where the processor and the bus report (see DiagnosticLog).
  DiagnosticLog diagnostics;

  // The machine, each part with a single owner. Declared so that destruction
  // runs peripherals, processor, then bus: nothing outlives what it points to.
  std::unique_ptr<Bus> bus;
  std::unique_ptr<Cpu> cpu;
  std::unique_ptr<TavikPeripherals> periph;

 private:
  // load.cpp
  void assemble();
  void start();
  // Machine time from 0: no frame begun, nothing run, the first service due at once.
  void restart_time();
  void install_flash_chip(uint32_t flash_size);
  void prepare_save_memory(const uint8_t* image, uint32_t image_size, uint32_t flash_size);
  void save_image_and_flash();
  // frame_loop.cpp
  void begin_frame();
  void end_frame();
  template <bool kStepping>
  Stop run_cycles(const RunLimit* limit, bool was_faulted, bool& first);
  void service(uint64_t t);
  void sample_buttons();
  // video.cpp
  void present_picture();
  // clock.cpp
  void install_clock();
  bool pinned_local_time(std::tm& out) const;

  // checkpoint.cpp: the state of every part into `c`, and back (c checked).
  void save_parts(Checkpoint& c) const;
  void load_parts(const Checkpoint& c);
  // Why `c` cannot be put into this machine (a size that is not this
  // machine's, a value out of range), or "" when it can.
  std::string check_parts(const Checkpoint& c) const;

  bool clock_pinned_ = false;
  bool clock_still_ = false;  // pinned with ClockPin::kStill
  uint64_t clock_base_ = 0;   // pinned: seconds since 2000-01-01 00:00:00
  uint64_t load_count_ = 0;  // images loaded: tells checkpoints of earlier ones apart
  uint64_t machine_id_ = 0;  // this machine among all: tells checkpoints of others apart
  uint64_t image_size_ = 0;  // the loaded image (see image_size, image_hash)
  uint64_t image_hash_ = 0;
  // video.cpp: frame_rgb565 holds lcd_picture's colours, so that a frame
  // without a new picture need not convert it again. Host-side: cleared
  // wherever both come from elsewhere (load_parts) and by start.
  bool picture_presented_ = false;
  // state_file.cpp: where load_state decodes a form before it is checked,
  // kept so that its buffers are not allocated (and faulted in) afresh each time.
  std::unique_ptr<Checkpoint> decoded_;
};

}  // namespace tavik
