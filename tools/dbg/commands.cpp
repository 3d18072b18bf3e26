// The command table: every command's name, short forms, arguments, help
// and handler, shared by `help`, the parser and the debugger's dispatch.
#include "tools/dbg/command_line.h"
#include "tools/dbg/debugger.h"

namespace tavik {

// Rows are searched and listed in this order, so a new name or short form must not repeat one from
// an earlier row: the earlier row would take it. A command without short forms needs an empty
// string, not null, because help dereferences the pointer and find_command builds a stream from
// it. Handlers shared by several rows, such as cmd_watch and cmd_buttons, receive the canonical
// name in ParsedCommand::name, so `rw` reaches cmd_watch as rwatch. The handlers are private
// members of Debugger; they can be named here because the class makes this function a friend.
const std::vector<CommandInfo>& command_table() {
  // name, short forms, needs a loaded program, handler;
  //   arguments as help shows them, help text.
  static const std::vector<CommandInfo> table = {
      {"break", "b br", true, &Debugger::cmd_break,
       "break LOCATION", "stop before the instruction at an address, label or FILE:LINE"},
      {"watch", "wa", true, &Debugger::cmd_watch,
       "watch LOCATION [b|h|w]", "stop when a memory value or IO register changes (default size: w, IO registers h)"},
      {"rwatch", "rw", true, &Debugger::cmd_watch,
       "rwatch LOCATION [b|h|w]", "stop after an instruction reads memory or an IO register there"},
      {"wwatch", "ww", true, &Debugger::cmd_watch,
       "wwatch LOCATION [b|h|w]", "stop after an instruction writes there (even the value it held)"},
      {"awatch", "aw", true, &Debugger::cmd_watch,
       "awatch LOCATION [b|h|w]", "stop after an instruction reads or writes there"},
      {"delete", "d", true, &Debugger::cmd_delete,
       "delete [N...]", "delete breakpoints and watchpoints (all without N)"},
      {"breakpoints", "", true, &Debugger::cmd_breakpoints,
       "info breakpoints", "list breakpoints and watchpoints"},
      {"step", "s si stepi", true, &Debugger::cmd_step,
       "step [N]", "run N instructions (default 1; an ext prefix is one)"},
      {"next", "n ni nexti", true, &Debugger::cmd_next,
       "next [N]", "like step, but a call runs until it returns"},
      {"finish", "fin", true, &Debugger::cmd_finish,
       "finish", "run until the current function returns"},
      {"continue", "c cont", true, &Debugger::cmd_continue,
       "continue [FRAMES]",
       "run until a breakpoint, watchpoint or fault, or FRAMES frames (in a script: 3600 unless given)"},
      {"frames", "fr", true, &Debugger::cmd_frames,
       "frames [N]", "run N whole video frames (default 1) with the held buttons"},
      {"regs", "", true, &Debugger::cmd_regs,
       "regs | info registers", "the registers, as fault reports show them, and the PSR's flags by name"},
      {"set", "", true, &Debugger::cmd_set,
       "set $REG = VALUE | set b|h|w ADDRESS = VALUE | set strict|stop-on-warning on|off",
       "change a register or memory, or a setting"},
      {"x", "", true, &Debugger::cmd_x,
       "x/<n><b|h|w> ADDRESS", "memory: n bytes, halfwords or words (IO registers by name)"},
      {"disassemble", "disas dis", true, &Debugger::cmd_disassemble,
       "disassemble [LOCATION] [N]",
       "N instructions around an address (default: the current one), with labels and source lines"},
      {"where", "l list", true, &Debugger::cmd_where,
       "where", "the current instruction (after a fault: the one that faulted) and its source line"},
      {"backtrace", "bt", true, &Debugger::cmd_backtrace,
       "bt [N]", "the call stack: N frames at most (default 64), each function with its source line"},
      {"frame", "", true, &Debugger::cmd_frame_info,
       "info frame", "the frame's cycle budget: what the program ran of the last whole frame and of this one"},
      {"profile", "prof", true, &Debugger::cmd_profile,
       "profile FRAMES", "run FRAMES frames and show the cycles by function and the busiest source lines"},
      {"io", "", true, &Debugger::cmd_io,
       "io | info io", "interrupt controller, timers, DMA channels and clocks"},
      {"trace", "", true, &Debugger::cmd_trace,
       "trace FILE [LIMIT] | trace off",
       "trace every executed instruction, written to FILE when the trace ends (at most LIMIT lines, default "
       "1000000, up to 10000000)"},
      {"checkpoint", "ch", true, &Debugger::cmd_checkpoint,
       "checkpoint [save FILE | load FILE]",
       "keep the whole machine state in memory (the latest 16 are kept); save it to FILE, or load one saved "
       "with the same image"},
      {"restore", "", true, &Debugger::cmd_restore,
       "restore [N]", "go back to checkpoint N (default: the latest)"},
      {"back", "rs reverse-step", true, &Debugger::cmd_back,
       "back [N]", "go back N instructions (default 1)"},
      {"checkpoints", "", true, &Debugger::cmd_checkpoints,
       "info checkpoints", "list the checkpoints"},
      {"press", "", true, &Debugger::cmd_buttons,
       "press BUTTON...", "hold buttons: up down left right a b select start"},
      {"release", "", true, &Debugger::cmd_buttons,
       "release [BUTTON...]", "let buttons go (all without arguments)"},
      {"screenshot", "", true, &Debugger::cmd_screenshot,
       "screenshot FILE [SCALE]", "the last picture as PNG"},
      {"help", "h ?", false, &Debugger::cmd_help,
       "help", "this list"},
      {"quit", "q exit", false, &Debugger::cmd_quit,
       "quit", "leave the debugger"},
  };
  // The vector is built on the first call and the same one is returned ever after, which keeps the
  // row pointers from find_command valid. A line passes through it twice: for `ch save a.st` the
  // parser finds the checkpoint row by its short form and stores that name with the arguments save
  // and a.st, then execute finds the row again by name, checks needs_program and calls
  // cmd_checkpoint. Since parsing comes first, a bad x count is reported even when no program is
  // loaded. Renaming regs, breakpoints, checkpoints, io, where or frame means changing
  // info_subcommand too, or execute answers that the command is not available.
  return table;
}

}  // namespace tavik
