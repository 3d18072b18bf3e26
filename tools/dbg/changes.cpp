// Changes the user makes to the machine (registers, memory, buttons),
// recorded so that back replays them.
#include "tools/dbg/debugger.h"

#include <fmt/format.h>

#include <algorithm>
#include <sstream>

#include "tools/dbg/debugger_helpers.h"

namespace tavik {

using namespace debugger_helpers;

// The words are joined again with single blanks and split at the first '=', so "$r1=5" and "$r1 =
// 5" are read alike. Without an '=' the command can only be a setting.
bool Debugger::cmd_set(const ParsedCommand& c) {
  std::string text;
  for (const std::string& a : c.args) {
    if (!text.empty()) text += ' ';
    text += a;
  }
  const size_t eq = text.find('=');
  if (eq == std::string::npos) {
    // Settings: set strict on|off, set stop-on-warning on|off.
    if (c.args.size() != 2 || (c.args[1] != "on" && c.args[1] != "off"))
      return error("usage: set $REG = VALUE | set b|h|w ADDRESS = VALUE | set strict|stop-on-warning on|off");
    // Settings are not put in changes_; strict is kept both in the debugger and in the CPU, and
    // the two are set together.
    const bool on = c.args[1] == "on";
    if (c.args[0] == "strict") {
      strict_ = on;
      machine_.cpu->strict = on;
      say("Warnings are {} faults", on ? "now" : "no longer");
    } else if (c.args[0] == "stop-on-warning") {
      stop_on_warning_ = on;
      say("Warnings {} the program", on ? "stop" : "do not stop");
    } else {
      return error(fmt::format("unknown setting '{}' (strict, stop-on-warning)", c.args[0]));
    }
    return true;
  }
  std::istringstream left(text.substr(0, eq));
  std::vector<std::string> target;
  for (std::string w; left >> w;) target.push_back(w);
  // A second word after the '=' lands in `extra` and makes the command a usage error instead of
  // being dropped.
  std::istringstream right(text.substr(eq + 1));
  std::string value_text, extra;
  right >> value_text >> extra;
  if (target.empty() || value_text.empty() || !extra.empty())
    return error("usage: set $REG = VALUE | set b|h|w ADDRESS = VALUE");
  uint32_t value = 0;
  std::string message;
  if (!parse_value(value_text, value, message)) return error(message);
  if (target.size() == 1 && target[0][0] == '$') {
    const int r = register_index(target[0].substr(1));
    if (r < 0) return error(fmt::format("unknown register '{}'", target[0]));
    // The instruction count stamps the change with the point of the run at which it was made.
    record({machine_.instructions, Change::kRegister, static_cast<uint32_t>(r), value});
    say("{} = 0x{:08X}", kRegisterNames[r], value);
    return true;
  }
  if (target.size() != 2 || (target[0] != "b" && target[0] != "h" && target[0] != "w"))
    return error("usage: set $REG = VALUE | set b|h|w ADDRESS = VALUE");
  const unsigned size = target[0] == "b" ? 1 : target[0] == "h" ? 2 : 4;
  uint32_t address = 0;
  if (!resolve(target[1], address, message)) return error(message);
  // The size test comes first because shifting a 32-bit value by 32 is undefined. 0x1FF is refused
  // for b (0x1FF >> 8 is 1) but fits h.
  if (size < 4 && (value >> (8 * size)) != 0)
    return error(fmt::format("0x{:X} does not fit {} byte{}", value, size, size == 1 ? "" : "s"));
  // Lowest byte first: h at 0x100 with 0x1234 writes 0x34 to 0x100 and 0x12 to 0x101, with one
  // recorded change per byte.
  for (unsigned i = 0; i < size; ++i) {
    if (!machine_.poke8(address + i, static_cast<uint8_t>(value >> (8 * i))))
      return error(fmt::format("nothing to write at 0x{:06X}", address + i));
    // Recorded after the write succeeded: apply() writes it again in replays.
    changes_.push_back({machine_.instructions, Change::kPoke, address + i, (value >> (8 * i)) & 0xFF});
  }
  // Takes the new memory as each watchpoint's last value, so the user's own write does not later
  // look like a change by the program.
  for (Watchpoint& w : watchpoints_) w.last = read_value(w.address, w.size, w.io);
  return true;
}

// Serves both press and release, told apart by the canonical name from the command table. Names
// match in any letter case, and one unknown name rejects the command before a button changes.
bool Debugger::cmd_buttons(const ParsedCommand& c) {
  const bool press = c.name == "press";
  uint8_t mask = 0;
  for (const std::string& a : c.args) {
    std::string name = a;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    const auto* b = std::find_if(std::begin(kButtons), std::end(kButtons),
                                 [&name](const ButtonName& x) { return name == x.name; });
    if (b == std::end(kButtons))
      return error(fmt::format("unknown button '{}' (up down left right a b select start)", a));
    mask |= b->bit;
  }
  if (press && mask == 0) return error("usage: press BUTTON...");
  // Only release may stand alone, and then it lets go of all eight bits.
  if (!press && c.args.empty()) mask = 0xFF;
  // With 0x05 held, pressing 0x02 gives 0x07 and releasing 0x04 gives 0x01. The whole resulting
  // byte is recorded, not the difference, so applying it needs no earlier state.
  const uint8_t held = press ? machine_.held_buttons | mask : machine_.held_buttons & static_cast<uint8_t>(~mask);
  record({machine_.instructions, Change::kButtons, 0, held});
  say("Buttons held: {} (the program sees them from the next frame on)", button_list(held));
  return true;
}

// For changes that cannot fail, registers and buttons. cmd_set logs its pokes itself because poke8
// can refuse an address.
void Debugger::record(Change change) {
  apply(change);
  changes_.push_back(change);
}

// Must not append to changes_: replays come through here with entries that are already recorded.
// The result of poke8 is ignored because only bytes that were written get logged.
void Debugger::apply(const Change& change) {
  switch (change.kind) {
    case Change::kButtons:
      machine_.held_buttons = static_cast<uint8_t>(change.value);
      break;
    case Change::kPoke:
      machine_.poke8(change.target, static_cast<uint8_t>(change.value));
      break;
    case Change::kRegister:
      register_slot(*machine_.cpu, change.target) = change.value;
      break;
  }
}

}  // namespace tavik
