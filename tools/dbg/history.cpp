// Checkpoints and going back: the user's checkpoints, the automatic ones
// and replaying to an earlier instruction.
#include "tools/dbg/debugger.h"

#include <fmt/format.h>

#include <algorithm>

#include "tools/common/files.h"
#include "tools/dbg/debugger_helpers.h"

namespace tavik {

using namespace debugger_helpers;

// Pairs the machine's state with all changes made up to it; go_to relies on that list being
// complete. The result is shared and const, so history_ and a user checkpoint can hold the same
// one without a second copy.
std::shared_ptr<const Debugger::Saved> Debugger::save() {
  return std::make_shared<const Saved>(Saved{machine_.checkpoint(), changes_});
}

bool Debugger::cmd_checkpoint(const ParsedCommand& c) {
  if (!c.args.empty()) {
    if (c.args.size() != 2 || (c.args[0] != "save" && c.args[0] != "load"))
      return error("usage: checkpoint | checkpoint save FILE | checkpoint load FILE");
    return c.args[0] == "save" ? save_state_file(c.args[1]) : load_state_file(c.args[1]);
  }
  // Numbers only count up, so a dropped checkpoint's number is not given to a later one.
  const int id = next_checkpoint_++;
  const std::shared_ptr<const Saved> saved = save();
  // The snapshot joins the automatic ones only if it is later than the last, which keeps their
  // counts ascending without duplicates. This comes before kept_history so that the kept list
  // includes it.
  if (history_.empty() || history_.back()->state.instructions() < machine_.instructions) add_to_history(saved);
  user_checkpoints_[id] = {saved, kept_history()};
  say("Checkpoint {} at instruction {}, {}", id, machine_.instructions, describe(machine_.cpu->pc));
  // The new checkpoint is already in the map, so the seventeenth pushes one out. The map is
  // ordered by number, which makes its first entry the oldest; it is reported before erase
  // destroys it.
  if (user_checkpoints_.size() > kMaxCheckpoints) {
    const auto oldest = user_checkpoints_.begin();
    say("Dropped checkpoint {} (instruction {}), the oldest: at most {} are kept", oldest->first,
        oldest->second.saved->state.instructions(), kMaxCheckpoints);
    user_checkpoints_.erase(oldest);
  }
  return true;
}

bool Debugger::save_state_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!machine_.save_state(bytes)) return error("no machine state to save");
  std::string why;
  if (!tavik::write_file(path, bytes.data(), bytes.size(), why))
    return error(fmt::format("cannot write '{}': {}", path, why));
  say("Saved the machine at instruction {} to {} ({} bytes)", machine_.instructions, path, bytes.size());
  return true;
}

bool Debugger::load_state_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!tavik::read_file(path, kMaxStateBytes, bytes, why)) return error(fmt::format("cannot read '{}': {}", path, why));
  // The session's history is cleared only after the load succeeded, so a refused file leaves it in
  // place.
  if (!machine_.load_state(bytes, why)) return error(fmt::format("'{}' refused: {}", path, why));
  // A machine from elsewhere: what led here is not this session's history, so
  // back goes no further than this point.
  changes_.clear();
  history_.clear();
  // Taken after changes_ was cleared, so the new first checkpoint carries no changes from the
  // earlier session.
  history_.push_back(save());
  after_machine_change();
  say("Loaded the machine at instruction {} from {}", machine_.instructions, path);
  show_where();
  return true;
}

// What a checkpoint keeps of the automatic checkpoints before it: the first
// (back can always replay from there) and the latest few.
Debugger::History Debugger::kept_history() const {
  // Up to five entries are kept whole. Beyond that the first and the last four cannot overlap: of
  // 32, entries 0 and 28 to 31 stay.
  if (history_.size() <= 1 + kKeptWithCheckpoint) return history_;
  History kept{history_.front()};
  kept.insert(kept.end(), history_.end() - static_cast<std::ptrdiff_t>(kKeptWithCheckpoint), history_.end());
  return kept;
}

bool Debugger::cmd_restore(const ParsedCommand& c) {
  if (user_checkpoints_.empty()) return error("no checkpoints (make one with 'checkpoint')");
  // Without an argument the highest number, the latest checkpoint, is restored.
  uint64_t id = static_cast<uint64_t>(user_checkpoints_.rbegin()->first);
  if (c.args.size() > 1 || (c.args.size() == 1 && !parse_count(c.args[0], 0, UINT64_MAX, id)))
    return error("usage: restore [N]");
  // A number too large for int is treated as not found before the cast, which would otherwise turn
  // 4294967297 into 1.
  const auto it = id > INT32_MAX ? user_checkpoints_.end() : user_checkpoints_.find(static_cast<int>(id));
  if (it == user_checkpoints_.end()) return error(fmt::format("no checkpoint {}", id));
  // The machine goes first: if it refuses, changes_ and history_ still describe the present run.
  if (!machine_.restore(it->second.saved->state)) return error("the checkpoint no longer fits this machine");
  changes_ = it->second.saved->changes;
  // Back from here replays from the automatic checkpoints that led here.
  history_ = it->second.history;
  after_machine_change();
  say("Restored checkpoint {} (instruction {})", id, machine_.instructions);
  show_where();
  return true;
}

bool Debugger::cmd_back(const ParsedCommand& c) {
  uint64_t n = 1;
  if (c.args.size() > 1) return error("usage: back [N]");
  if (c.args.size() == 1 && !parse_count(c.args[0], 1, UINT64_MAX, n))
    return error(count_range("back N", 1, UINT64_MAX, c.args[0]));
  // Keeps the subtraction below from wrapping; going back by exactly the number run is allowed and
  // aims at instruction 0.
  if (n > machine_.instructions)
    return error(fmt::format("only {} instructions have run", machine_.instructions));
  if (!go_to(machine_.instructions - n)) return false;
  say("Back {} instruction{}, at instruction {}", n, n == 1 ? "" : "s", machine_.instructions);
  show_where();
  return true;
}

// Restores the latest automatic checkpoint at or before target, then runs forward to it, making
// the user's changes again on the way. With checkpoints at 0, 4194304 and 8388608, a target of
// 5000000 starts from the second and replays 805696 instructions.
bool Debugger::go_to(uint64_t target) {
  auto it = std::find_if(history_.rbegin(), history_.rend(),
                         [target](const auto& s) { return s->state.instructions() <= target; });
  if (it == history_.rend()) {
    return error(fmt::format("cannot go back past instruction {} (the earliest checkpoint)",
                             history_.empty() ? machine_.instructions : history_.front()->state.instructions()));
  }
  // A copy is needed because changes_ is about to shrink to the checkpoint's own list.
  const std::vector<Change> all = changes_;
  if (!machine_.restore((*it)->state)) return error("the checkpoint no longer fits this machine");
  changes_ = (*it)->changes;
  // Replays quietly: the diagnostics on the way were shown the first time.
  const bool print = machine_.diagnostics.print;
  machine_.diagnostics.print = false;
  machine_.cpu->strict = strict_;
  // Frame ends are switched off as a limit, so the run aims for the count alone. Any other stop
  // ends the loop, which could otherwise repeat without progress.
  auto run_to = [this](uint64_t count) {
    while (machine_.instructions < count) {
      RunLimit limit;
      limit.frame_end = false;
      limit.instructions = count;
      if (machine_.run(limit) != Stop::kInstructions) break;
    }
  };
  // The checkpoint's changes are the start of the full list, so if it holds two of five, replay
  // begins at index 2. Each change is made at its recorded count, including one exactly at target;
  // later ones are dropped.
  for (size_t i = changes_.size(); i < all.size() && all[i].at <= target; ++i) {
    run_to(all[i].at);
    apply(all[i]);
    changes_.push_back(all[i]);
  }
  run_to(target);
  machine_.diagnostics.print = print;
  // Later checkpoints belong to a run that may now go differently. They would also break the
  // ascending order, and auto_checkpoint's unsigned subtraction would wrap.
  std::erase_if(history_, [target](const auto& s) { return s->state.instructions() > target; });
  after_machine_change();
  return true;
}

bool Debugger::cmd_checkpoints(const ParsedCommand&) {
  if (user_checkpoints_.empty()) say("No checkpoints.");
  for (const auto& [id, s] : user_checkpoints_)
    say("{:<3} instruction {}, machine time {}", id, s.saved->state.instructions(), s.saved->state.time());
  say("Automatic checkpoints for back: {}, the earliest at instruction {}", history_.size(),
      history_.empty() ? 0 : history_.front()->state.instructions());
  return true;
}

void Debugger::auto_checkpoint() {
  // The distance is measured from the last entry, which may come from a user checkpoint: after one
  // at 1000000 the next is due from 5194304 on.
  if (!history_.empty() && machine_.instructions - history_.back()->state.instructions() < kAutoEvery) return;
  add_to_history(save());
}

void Debugger::add_to_history(std::shared_ptr<const Saved> saved) {
  history_.push_back(std::move(saved));
  if (history_.size() > kMaxHistory) history_.erase(history_.begin() + 1);
}

}  // namespace tavik
