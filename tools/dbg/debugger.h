// tavik-dbg's engine: a Machine, the program's map, breakpoints, watchpoints,
// traces and checkpoints, driven one command line at a time. The private part
// lists the members by the file that defines them, one concern a file.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "machine/machine.h"
#include "tools/dbg/command_line.h"
#include "tools/dbg/symbol_map.h"

namespace tavik {

class Debugger final : private BusObserver {
 public:
  // Exit statuses of tavik-dbg --batch.
  static constexpr int kExitCommandFailed = 1;
  static constexpr int kExitGuestFaulted = 3;
  static constexpr int kExitFramesRanOut = 124;  // a bare `continue` met its frame bound

  // The largest files read: an image is a header and at most 2 MiB of flash
  // (64 MiB leaves room for any header); a map lists every instruction
  // halfword of the flash with its source (1M lines, with paths of 100
  // characters, stay below 128 MiB); sources and command files are text.
  static constexpr uint64_t kMaxImageBytes = uint64_t{64} << 20;
  static constexpr uint64_t kMaxMapBytes = uint64_t{128} << 20;
  static constexpr uint64_t kMaxSourceBytes = uint64_t{16} << 20;
  static constexpr uint64_t kMaxCommandBytes = uint64_t{16} << 20;
  // Checkpoints made with `checkpoint`: each is a whole machine (1 to 2 MB);
  // past this many the oldest is dropped. Each keeps the first and the latest
  // kKeptWithCheckpoint automatic checkpoints that led to it, so that with
  // the automatic ones (at most 32) no more than 113 machines are kept: about
  // 130 MB for a small program, 200 MB at most.
  static constexpr size_t kMaxCheckpoints = 16;
  static constexpr size_t kKeptWithCheckpoint = 4;
  // A checkpoint file holds the save memory (the image's header and its flash),
  // the flash chip, SRAM and a few KB more: under 8 MB but for a header as
  // large as an image may be.
  static constexpr uint64_t kMaxStateBytes = kMaxImageBytes + (uint64_t{8} << 20);
  // A trace is held in memory and written whole when it ends: at most this
  // many lines (the LIMIT of `trace`) and bytes.
  static constexpr uint64_t kMaxTraceLines = 10000000;
  static constexpr size_t kMaxTraceBytes = size_t{256} << 20;

  // Messages go to `out`, errors to `err` ("error: ..." lines).
  Debugger(std::FILE* out, std::FILE* err);
  ~Debugger();
  Debugger(const Debugger&) = delete;
  Debugger& operator=(const Debugger&) = delete;

  // The frames `continue` runs at most when not given a bound: 0 (the
  // default) runs until a stop or Ctrl-C; tavik-dbg sets kBatchContinueFrames
  // when its commands come from a script, so that a script always ends.
  static constexpr uint64_t kBatchContinueFrames = 3600;  // a minute of machine time
  void set_continue_frames(uint64_t frames) { continue_frames_ = frames; }

  // The clock timer's calendar time, pinned so that replays see the same.
  void pin_clock(const std::tm& at) { machine_.pin_clock(at); }
  // Loads a .pfi image; the machine's own messages go to standard error.
  bool load_image(const std::vector<uint8_t>& image);
  // Reads a tavik-as map; `directory` is where source paths in it are relative to.
  bool load_map(std::string_view text, const std::string& directory, std::string& error);

  // Runs one command line. False when it failed (a line on `err` says why).
  bool execute(std::string_view line);
  bool quit_requested() const { return quit_; }
  // Ends the session's outputs: a trace still being made is written (with
  // its message). False when that failed.
  bool finish();
  bool guest_faulted() const { return machine_.cpu && machine_.cpu->faulted; }
  // The fault's report ("[undef] at 0xC00006: ..."), when the program faulted.
  std::string fault_text() const;
  // A C program that has exited (its console says so): its status.
  std::optional<uint32_t> exit_status() const;
  // Whether a `continue` without FRAMES ran out of the bound set with
  // set_continue_frames (a script's program that never stopped).
  bool frames_ran_out() const { return frames_ran_out_; }
  // Set from a signal handler (Ctrl-C): a running command stops soon after.
  static volatile std::sig_atomic_t interrupt_requested;

  Machine& machine() { return machine_; }

 private:
  enum class Why {
    kDone, kBreakpoint, kWatch, kFault, kWarning, kInterrupted, kFaultedBefore, kTraceFull, kExited
  };
  enum class WatchKind : uint8_t { kChange, kRead, kWrite, kAccess };
  struct Breakpoint {
    int id;
    uint32_t address;
    std::string where;
  };
  struct Watchpoint {
    int id;
    WatchKind kind;
    uint32_t address;
    unsigned size;  // bytes
    bool io;
    uint32_t last;  // the value last seen (change watchpoints)
    std::string what;
  };
  // What a debugger-made change was, to replay it after a restore (back).
  struct Change {
    uint64_t at;  // machine instructions when it was made
    enum Kind : uint8_t { kButtons, kPoke, kRegister } kind;
    uint32_t target;
    uint32_t value;
  };
  struct Saved {
    Checkpoint state;
    std::vector<Change> changes;  // the changes up to it
  };
  using History = std::vector<std::shared_ptr<const Saved>>;
  struct UserCheckpoint {
    std::shared_ptr<const Saved> saved;
    History history;  // the automatic checkpoints that led to it
  };
  // A run: until an instruction count, a number of frame ends, a temporary
  // stop address (with the stack at or above a level), or a function's return.
  struct RunPlan {
    uint64_t until = RunLimit::kNever;
    uint64_t frames = 0;  // 0: frames do not end the run
    bool has_temp = false;
    uint32_t temp = 0;
    uint32_t temp_sp = 0;
    bool finish = false;
    // By source lines (source_level.cpp): into calls, over them, or on to a
    // greater line of the same frame.
    enum class Lines : uint8_t { kNone, kStep, kNext, kUntil } lines = Lines::kNone;
    bool profile = false;  // count every instruction's cycles (profile.cpp)
  };

  // commands.cpp: the command table (name, short forms, arguments, help and
  // the handler below), which help, the parser and execute share.
  friend const std::vector<CommandInfo>& command_table();

  // debugger.cpp: the command line through the command table, loading, output
  void after_machine_change();
  bool cmd_help(const ParsedCommand&);
  bool cmd_quit(const ParsedCommand&);
  bool error(const std::string& message);
  template <class... Args>
  void say(std::string_view format, const Args&... args);  // debugger_helpers.h

  // watchpoints.cpp: breakpoints and watchpoints, and the bus observer that
  // matches the program's accesses against them (while one exists, during
  // runs); the first watched access of an instruction stops the run after it.
  bool cmd_break(const ParsedCommand& c);
  bool cmd_watch(const ParsedCommand& c);  // watch, rwatch, wwatch, awatch
  bool cmd_delete(const ParsedCommand& c);
  bool cmd_breakpoints(const ParsedCommand&);
  static const char* watch_title(WatchKind kind);  // "Read watchpoint", ...
  bool accesses_watched() const;
  void bus_access(const BusAccess& access) override;
  // The mac unit reads its operand streams straight from memory, not through
  // the bus: they are worked out from its registers before it runs.
  void expect_mac_reads();
  void match_mac_reads();

  // run_control.cpp: step, next, finish, continue, frames; the run loop around
  // Machine::run, the look after every instruction, the stop reports.
  // Interrupts pass through on_interrupt, so that traces mark them and their
  // entry's accesses are told apart.
  bool cmd_step(const ParsedCommand& c);
  bool cmd_next(const ParsedCommand& c);
  bool cmd_finish(const ParsedCommand&);
  bool cmd_continue(const ParsedCommand&);
  bool cmd_frames(const ParsedCommand& c);
  bool can_run();
  Why run(RunPlan plan);
  bool after_step();
  void report(Why why);
  void on_interrupt(int vector, int level);

  // examine.cpp: memory, disassembly, peripherals, the current instruction
  // and its source line, screenshots.
  uint32_t read_value(uint32_t address, unsigned size, bool io);
  bool cmd_x(const ParsedCommand& c);
  bool cmd_disassemble(const ParsedCommand& c);
  bool cmd_io(const ParsedCommand&);
  bool cmd_regs(const ParsedCommand&);
  bool cmd_where(const ParsedCommand&);
  // The instruction the processor faulted at (its report's), when it faulted.
  std::optional<uint32_t> fault_pc() const;
  bool cmd_screenshot(const ParsedCommand& c);
  std::string describe(uint32_t address) const;
  std::string instruction_line(uint32_t address) const;
  void show_where(int neighbours = 0);  // source lines around the current one too
  std::string source_text(const SourceLocation& loc);

  // source_level.cpp: step, next and until by source line, list, print, the
  // calls and returns a run makes, and the C program's variables by name.
  struct Place {  // a variable or a part of it
    const Variable* var = nullptr;
    uint32_t address = 0;
    uint32_t size = 0;
    ValueClass cls = ValueClass::kOther;
    std::string pattern;  // its path with [] for indexes (".x", "[]")
    uint32_t base = 0;    // where the offsets of the fields below it count from
  };
  bool cmd_until(const ParsedCommand& c);
  bool cmd_list(const ParsedCommand& c);
  bool cmd_print(const ParsedCommand& c);
  bool step_lines(const ParsedCommand& c, RunPlan::Lines kind);
  void start_flow();        // before a run
  void track_calls();       // after each instruction of a finish or a line step
  bool line_reached();      // after each instruction of a line step: stop here?
  uint32_t after_prologue(uint32_t address) const;
  bool find_variable(const std::string& text, Place& out, std::string& error) const;
  std::string format_value(const Place& p, bool hex, int depth);
  void show_lines(const std::string& file, int first, int last, int mark);
  const std::vector<std::string>* source_lines(const std::string& file);

  // backtrace.cpp: the call stack, walked up from the stack with the map's
  // frame shapes (C functions) or the return address a call left on the
  // stack (assembly).
  struct StackFrame {
    uint32_t pc;         // the innermost frame's instruction, else the return address
    uint32_t sp;         // the stack pointer in that frame
    uint32_t site = 0;   // outer frames: the call waiting there
    bool has_site = false;
  };
  static constexpr size_t kDefaultBacktrace = 64;
  static constexpr size_t kMaxBacktrace = 4096;
  static constexpr uint32_t kStackScanBytes = 16384;  // how far above sp a return address is looked for
  bool cmd_backtrace(const ParsedCommand& c);
  // The frames from the innermost, at most `max`; `end` says what ended the
  // walk ("" when it reached the program's start).
  std::vector<StackFrame> walk_stack(size_t max, std::string& end) const;
  // Whether `return_address` follows a call (call, or call.d and its slot):
  // where the call is (its ext prefixes before it) and, for a call to a
  // fixed address, its target.
  bool call_before(uint32_t return_address, uint32_t& site, std::optional<uint32_t>& target) const;

  // profile.cpp: info frame, the frame's cycle budget; profile, cycles by
  // function and by source line.
  struct ProfileCount {
    uint64_t cycles = 0;
    uint64_t count = 0;
  };
  bool cmd_frame_info(const ParsedCommand& c);
  bool cmd_profile(const ParsedCommand& c);
  void profile_step();  // from after_step while profiling
  uint64_t frame_budget() const;

  // locations.cpp: addresses and values as commands write them (numbers,
  // labels, label+offset, FILE:LINE, $registers, IO register names).
  bool resolve(const std::string& text, uint32_t& address, std::string& error) const;
  // FILE:LINE with the colon at `colon`: the line's first instruction, or the next line with code.
  bool resolve_line(const std::string& text, size_t colon, uint32_t& address, std::string& error) const;
  bool parse_value(const std::string& text, uint32_t& value, std::string& error) const;

  // changes.cpp: the user's changes to registers, memory and buttons,
  // recorded so that back makes them again.
  bool cmd_set(const ParsedCommand& c);
  bool cmd_buttons(const ParsedCommand& c);  // press, release
  void apply(const Change& change);
  void record(Change change);

  // history.cpp: checkpoints, the automatic ones, going back.
  bool cmd_checkpoint(const ParsedCommand& c);  // also checkpoint save|load FILE
  bool save_state_file(const std::string& path);
  bool load_state_file(const std::string& path);
  bool cmd_restore(const ParsedCommand& c);
  bool cmd_back(const ParsedCommand& c);
  bool cmd_checkpoints(const ParsedCommand&);
  std::shared_ptr<const Saved> save();
  void auto_checkpoint();
  // Appends to the automatic checkpoints; beyond kMaxHistory the oldest but
  // the first goes.
  void add_to_history(std::shared_ptr<const Saved> saved);
  History kept_history() const;
  bool go_to(uint64_t target);

  // tracing.cpp: the trace of executed instructions.
  bool cmd_trace(const ParsedCommand& c);
  void trace_instruction();
  void trace_note(const std::string& text);
  bool end_trace();  // writes the trace; false (with a message) when that failed

  std::FILE* out_;
  std::FILE* err_;
  Machine machine_;
  SymbolMap map_;
  std::string map_directory_;
  std::map<std::string, std::vector<std::string>> sources_;  // by the map's file name; empty: not shown
  bool quit_ = false;
  bool strict_ = false;
  bool stop_on_warning_ = false;

  int next_id_ = 1;
  std::vector<Breakpoint> breakpoints_;
  std::vector<Watchpoint> watchpoints_;
  std::unordered_set<uint32_t> stop_addresses_;

  // During a run.
  RunPlan plan_;
  Why hook_why_ = Why::kDone;
  std::string hook_message_;
  uint32_t pc_before_ = 0;   // where the instruction the hook sees began
  uint64_t diagnostics_seen_ = 0;
  // The first watched access since the last instruction ended.
  bool hit_ = false;
  size_t hit_watch_ = 0;  // index into watchpoints_
  BusAccess hit_access_{};
  std::string hit_by_;    // "the instruction at ..." or "the entry of interrupt trap N"
  int entering_trap_ = -1;  // during an interrupt's entry: its trap number
  struct Stream {
    uint32_t address;
    uint32_t bytes;
  };
  std::vector<Stream> mac_reads_;  // of the instruction at pc_before_, when it is a mac
  // Calls and returns during a finish or a line step (source_level.cpp).
  struct Flow {
    int depth = 0;        // calls made and not returned from
    int interrupts = 0;   // interrupt entries not yet left by reti
    uint8_t pending = 0;  // a delayed call's or return's event, after its slot
    bool returned = false;  // the frame the run began in has returned
  } flow_;
  struct LineStep {
    SourceLocation from;  // the line being stepped from
    uint32_t start = 0;   // and the address
    bool c_only = false;  // from C: stop only on lines of C files
    bool reached = false;
  } line_;
  // list without a location goes on from here when the program has not moved.
  std::string list_file_;
  int list_next_ = 0;
  uint64_t list_at_ = UINT64_MAX;  // machine instructions when it was set

  bool frames_ran_out_ = false;  // see frames_ran_out
  // The profile being taken: cycles and executions by instruction address,
  // calls by target; the processor's cycle count at the last instruction.
  std::unordered_map<uint32_t, ProfileCount> profile_pcs_;
  std::unordered_map<uint32_t, uint64_t> profile_calls_;
  uint64_t profile_busy_ = 0;
  bool profile_call_pending_ = false;  // a call.d ran: its target comes after the slot

  // Traces: the text until the trace ends.
  bool tracing_ = false;
  uint64_t continue_frames_ = 0;  // see set_continue_frames
  std::string trace_text_;
  std::string trace_path_;
  uint64_t trace_limit_ = 0;
  uint64_t trace_lines_ = 0;
  uint32_t trace_regs_[21] = {};

  // Checkpoints: the user's, numbered from 1, and the automatic ones that
  // `back` replays from (ascending instruction counts, all on the current
  // history).
  std::map<int, UserCheckpoint> user_checkpoints_;
  int next_checkpoint_ = 1;
  History history_;
  std::vector<Change> changes_;
};

}  // namespace tavik
