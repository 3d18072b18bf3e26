/*
 * Turns assembly source into one flat list of statements by carrying out includes, macros,
 * repetitions and conditionals while the lines are read. Each file or body is split into lines and
 * walked by run_lines; a directive handled here may call run_lines again on new lines with an
 * adjusted Frame, and what is left goes through emit to the statement parser. One Expander holds
 * the macros, constants, labels and scope for the whole run, so a definition takes effect for the
 * lines read after it, across file and macro borders. Statements, listing lines and errors carry
 * their origin, and a chain of contexts says how each place was reached.
 */
#include "tools/as/expand.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "tools/as/expression.h"
#include "tools/as/source.h"
#include "tools/common/files.h"

namespace tavik {

namespace tavik_as {

namespace {

// Used twice: for the nesting of files and bodies, and in value_now for constants defined through
// other constants.
constexpr int kMaxDepth = 64;                // nested includes and expansions
// The largest count .rept accepts, 1048576 itself included.
constexpr int kMaxRepeat = 1 << 20;

bool is_identifier(std::string_view s) {
  if (s.empty() || !is_identifier_start(s[0])) return false;
  return std::all_of(s.begin(), s.end(), is_identifier_char);
}

// The line without its comment (quotes respected).
std::string_view code_of(std::string_view line) {
  // Quoted text is jumped over as a whole, so `.ascii "a;b" ; c` is cut at the second semicolon.
  // When a quote is not closed, the whole line is returned and nothing in it counts as a comment.
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"' || line[i] == '\'') {
      const size_t close = closing_quote(line, i);
      if (close == std::string_view::npos) return line;
      i = close;
      continue;
    }
    if (line[i] == ';' || line[i] == '#') return line.substr(0, i);
    if (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/') return line.substr(0, i);
  }
  return line;
}

// Length of the leading "name:" labels of a line (numeric ones included).
size_t labels_length(std::string_view line) {
  // `at` moves only past a completed "name:", so the result is the offset just after the last
  // colon, or 0 without labels. For "  a: 1: nop" it goes 0, 4, 7; "nop" has no colon and ends the
  // scan at 7. The colon must follow the name directly.
  size_t at = 0;
  for (;;) {
    size_t i = at;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && is_identifier_char(line[i])) ++i;
    if (i == start || i >= line.size() || line[i] != ':') return at;
    at = i + 1;
  }
}

// A file's text is refused when it holds bytes no source has: NUL and the
// control characters other than tab, line feed, carriage return and form feed.
bool text_problem(std::string_view bytes, std::string& problem) {
  int line = 1;
  for (char ch : bytes) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative and fail the `<
    // 0x20` test, so UTF-8 text would be refused.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\n') ++line;
    // Vertical tab and 0x1B pass as well. The line is counted up before this test, so the message
    // names the line the byte stands on.
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1B) || c == 0x7F) {
      problem = fmt::format("not a text file (byte 0x{:02X} on line {})", c, line);
      return true;
    }
  }
  return false;
}

bool read_from_disk(const std::string& path, std::string& bytes, std::string& error) {
  return tavik::read_text_file(path, kMaxSourceBytes, bytes, error);
}

// One source line with the place it was written. `file` is an index into out_.files and `line`
// counts from 1. Both stay with the line when it is stored in a macro body, so errors in an
// expansion point into the body while the context notes point to the call.
struct RawLine {
  std::string text;
  int file = 0;
  int line = 0;
};

// A parameter without a default has an empty string there, so leaving out its argument is not an
// error. The body is kept unsubstituted, since each call fills in its own values.
struct Macro {
  std::vector<std::pair<std::string, std::string>> params;  // name, default
  std::vector<RawLine> body;
};

// Where the lines being read come from.
struct Frame {
  // Index into out_.contexts of the innermost include or macro call, -1 in the main file's own
  // lines.
  int context = -1;
  int map_file = -1;  // -1: each line maps to itself; else the invocation's place
  int map_line = 0;
  int depth = 0;       // include and expansion nesting
  // Grows for macro and repetition bodies only; an include raises `depth` but leaves this alone,
  // so included lines are listed at the level of the line that includes them.
  int listed_depth = 0;
  bool in_macro = false;
};

// Good for one run: run() moves the result out, and the macros, constants and counters are not
// reset.
class Expander {
 public:
  explicit Expander(const Options& options) : options_(options) {}

  Expansion run(std::string_view source, std::string_view path) {
    // The main source takes index 0. Errors and notes for file 0 leave the file name empty, so
    // this must be the first entry.
    out_.files.emplace_back(path);
    std::string problem;
    if (text_problem(source, problem)) {
      error(0, 0, -1, problem);
      return std::move(out_);
    }
    // The main file counts as open too, so an include that leads back to it is found as a cycle.
    open_.push_back(key(std::string(path)));
    run_lines(split(source, 0), Frame{});
    return std::move(out_);
  }

 private:
  static std::vector<RawLine> split(std::string_view text, int file) {
    std::vector<RawLine> lines;
    size_t pos = 0;
    int n = 0;
    // `<=` lets the loop run once more at the very end: "a\n" gives "a" and an empty second line,
    // and an empty text gives one empty line.
    while (pos <= text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string_view::npos) end = text.size();
      lines.push_back({std::string(text.substr(pos, end - pos)), file, ++n});
      pos = end + 1;
    }
    return lines;
  }

  void error(int file, int line, int context, std::string message) {
    // Past the cap, errors are only counted, so one mistake inside a large repetition cannot fill
    // memory with messages.
    if (out_.errors.size() >= kKeptErrors) {
      ++out_.dropped_errors;
      return;
    }
    Error e(line, std::move(message), file == 0 ? "" : out_.files[file]);
    e.notes = notes_for(out_, context);
    out_.errors.push_back(std::move(e));
  }
  void error(const RawLine& l, const Frame& f, std::string message) {
    error(l.file, l.line, f.context, std::move(message));
  }

  // The identity of a file for the cycle test.
  std::string key(const std::string& path) const {
    // With a file hook, names need not exist on disk, so the path itself is the identity. On disk
    // the canonical form makes "inc/../a.s" and "a.s" the same file; if it cannot be worked out,
    // the path as written is used.
    if (options_.read_file) return path;
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path.empty() ? "." : path, ec);
    return ec ? path : p.string();
  }

  bool read(const std::string& path, std::string& bytes, std::string& error) const {
    return options_.read_file ? options_.read_file(path, bytes, error) : read_from_disk(path, bytes, error);
  }

  // A file named in a directive: relative to the directory of the file that
  // names it, then to each -I directory; `try_read(path, error)` reads one
  // candidate. On failure, `error` is the first try's.
  template <class TryRead>
  bool find(const std::string& name, int from_file, TryRead try_read, std::string& path, std::string& error) {
    // The order of the tries is the search order and the first one that reads wins. For "x.inc"
    // named in src/main.s with -I lib, they are src/x.inc, then lib/x.inc. An absolute name is
    // tried only as it stands.
    std::vector<std::string> tries;
    const std::filesystem::path p(name);
    tries.push_back(p.is_absolute() ? name
                                    : (std::filesystem::path(out_.files[from_file]).parent_path() / p).string());
    if (!p.is_absolute()) {
      for (const std::string& dir : options_.include_dirs) tries.push_back((std::filesystem::path(dir) / p).string());
    }
    std::string first_error;
    bool all_missing = true;
    for (const std::string& t : tries) {
      std::string e;
      if (try_read(t, e)) {
        path = t;
        return true;
      }
      if (first_error.empty()) first_error = fmt::format("cannot read '{}': {}", t, e);
      std::error_code ec;
      // Stays true only when no candidate exists on disk. A file that exists but cannot be read
      // clears it, and the first try's error is kept instead of "not found". With a hook the disk
      // says nothing about the names, so it is false.
      all_missing = all_missing && !options_.read_file && !std::filesystem::exists(t, ec);
    }
    error = first_error;
    if (all_missing) {
      // Not found anywhere: say where it was looked for.
      std::string folders;
      const std::string here = std::filesystem::path(out_.files[from_file]).parent_path().string();
      std::vector<std::string_view> searched{here.empty() ? std::string_view(".") : std::string_view(here)};
      searched.insert(searched.end(), options_.include_dirs.begin(), options_.include_dirs.end());
      for (std::string_view dir : searched) {
        fmt::format_to(std::back_inserter(folders), "{}'{}'", folders.empty() ? "" : ", ", dir);
      }
      error = p.is_absolute() ? fmt::format("'{}' not found", name)
                              : fmt::format("'{}' not found (looked in {}{})", name, folders,
                                            options_.include_dirs.empty() ? "; add folders with -I" : "");
    }
    return false;
  }

  bool find_and_read(const std::string& name, int from_file, std::string& path, std::string& bytes,
                     std::string& error) {
    return find(name, from_file, [&](const std::string& t, std::string& e) { return read(t, bytes, e); }, path,
                error);
  }

  // Evaluates a value .if, .rept and .incbin need while lines are read: numbers
  // and the constants defined above.
  bool value_now(std::string_view expr, int64_t& v, std::string& message) {
    // Counts how deep one constant leads into another, not how many are used, because it drops
    // again after each success. `a = b` with `b = a` climbs until it passes 64 and is reported as
    // circular.
    int guard = 0;
    SymbolResolver resolve;
    // The lambda captures `resolve` itself by reference so that it can be handed to the nested
    // evaluate; that is why the variable is declared first and assigned afterwards.
    resolve = [&](std::string_view name, int64_t& out, std::string& m) {
      const std::string full = scoped(std::string(name));
      const auto it = constants_.find(full);
      if (it == constants_.end()) {
        m = labels_.count(full) ? fmt::format("'{}' is a label; a value needed here takes constants only", name)
                                : fmt::format("'{}' is not defined above this line", name);
        return false;
      }
      if (++guard > kMaxDepth) {
        m = fmt::format("circular definition of '{}'", name);
        return false;
      }
      // Constants are stored as expression text and worked out at each use, so a constant that
      // refers to another follows that one's latest definition.
      const bool ok = evaluate(it->second, 0, resolve, out, m);
      --guard;
      return ok;
    };
    return evaluate(expr, 0, resolve, v, message);
  }

  // Ties a local name to the last non-local label: under "main", ".loop" becomes "main.loop". A
  // lone "." is left as it is. Definitions and lookups must both go through here, or local names
  // would not match.
  std::string scoped(const std::string& name) const {
    return name.size() > 1 && name[0] == '.' ? scope_ + name : name;
  }

  // Hands one line to the statement parser and notes the names it defines.
  // `listed`: the line has a line of its own in the listing (the labels in
  // front of a directive the expander handles do not).
  void emit(const RawLine& l, const std::string& text, const Frame& f, bool listed = true) {
    // Remembers where the new statements begin, since one line can yield several, such as labels
    // and an instruction; the loop below stamps exactly those.
    const size_t first = out_.statements.size();
    std::vector<Error> errors;
    parser_.parse(text, l.line, out_.statements, errors);
    for (Error& e : errors) error(l, f, std::move(e.message));
    // Taken before the push, so it is the index of this line's own entry. With `listed` false it
    // is the index of the next entry pushed: for labels in front of .include or a macro call, the
    // entry their caller adds right after.
    const int listing_line = static_cast<int>(out_.listing.size());
    if (listed) out_.listing.push_back({l.file, l.line, f.listed_depth, text});
    for (size_t i = first; i < out_.statements.size(); ++i) {
      Statement& s = out_.statements[i];
      s.file = l.file;
      s.context = f.context;
      s.map_file = f.map_file < 0 ? l.file : f.map_file;
      s.map_line = f.map_file < 0 ? l.line : f.map_line;
      s.listed = listing_line;
      if (s.kind == Statement::kLabel) {
        // A name that starts with neither a dot nor a digit opens a new scope; local and numeric
        // labels leave it alone, so local names keep their owner.
        if (!s.name.empty() && s.name[0] != '.' && !(s.name[0] >= '0' && s.name[0] <= '9')) scope_ = s.name;
        labels_.insert(scoped(s.name));
      } else if (s.kind == Statement::kDirective &&
                 (s.name == ".equ" || s.name == ".set" || s.name == ".equiv") && s.args.size() == 2) {
        // A later definition replaces the earlier one. Only assembled lines get here, so a
        // definition in a skipped branch is unknown to .ifdef and value_now.
        constants_[scoped(s.args[0])] = s.args[1];
      }
    }
  }

  // The end of the block opened at lines[i] (.macro/.endm or .rept/.irp/.endr),
  // nesting counted; lines.size() when it is missing.
  static size_t block_end(const std::vector<RawLine>& lines, size_t i, bool macro) {
    // Starts on the opening line itself, which lifts the depth to 1. For .rept, .irp, .endr, .endr
    // it goes 1, 2, 1, 0 and the fourth line is returned. Macro and repetition blocks are counted
    // separately, so only closers of the kind asked for matter.
    int depth = 0;
    for (size_t k = i; k < lines.size(); ++k) {
      const std::string word = first_word(lines[k].text);
      if (macro ? word == ".macro" : (word == ".rept" || word == ".irp" || word == ".irpc")) ++depth;
      if (macro ? word == ".endm" : word == ".endr") {
        if (--depth == 0) return k;
      }
    }
    return lines.size();
  }

  // The directive or mnemonic of a line, after its labels, in lower case.
  static std::string first_word(std::string_view raw) {
    // Comments and labels are taken off first, so a commented-out .endr does not close a block
    // while "x: .endr" does.
    std::string_view code = code_of(raw);
    code = trim(code.substr(labels_length(code)));
    size_t end = 0;
    while (end < code.size() && code[end] != ' ' && code[end] != '\t') ++end;
    return lower(code.substr(0, end));
  }

  bool budget(const RawLine& l, const Frame& f, size_t lines) {
    // The sum runs over the whole source: a three-line body under `.rept 10` adds 30, and lines of
    // bodies nested in it are added when those run. Going over reports one error and sets
    // over_budget_, which stops the loops at all levels.
    made_ += lines;
    if (made_ <= options_.max_expanded_lines) return true;
    if (!over_budget_) error(l, f, fmt::format("expansions make more than {} lines", options_.max_expanded_lines));
    over_budget_ = true;
    return false;
  }

  // Conditional state of one file or body.
  struct Cond {
    size_t at;       // the .if line
    bool active;     // lines are assembled
    bool taken;      // a branch of this .if was taken
    // Kept because a conditional inside a skipped region must stay off in all its branches,
    // whatever its own .else says.
    bool outer;      // the enclosing state was active
    bool seen_else;
  };

  // Reads lines; returns false when .exitm ends a macro early.
  bool run_lines(const std::vector<RawLine>& lines, const Frame& f) {
    // Local to this call, so an .if must be closed in the same file or body that opened it.
    // Looking at the last entry is enough for active(), as each entry already takes the enclosing
    // state into account.
    std::vector<Cond> conds;
    const auto active = [&] { return conds.empty() || conds.back().active; };
    for (size_t i = 0; i < lines.size() && !over_budget_; ++i) {
      const RawLine& l = lines[i];
      std::string_view code = code_of(l.text);
      const size_t label_end = labels_length(code);
      const std::string_view labels = trim(code.substr(0, label_end));
      const std::string_view rest = trim(code.substr(label_end));
      size_t word_end = 0;
      while (word_end < rest.size() && rest[word_end] != ' ' && rest[word_end] != '\t') ++word_end;
      const std::string word = lower(rest.substr(0, word_end));
      const std::string_view args = trim(rest.substr(word_end));

      // Conditionals, counted even where lines are skipped.
      if (word == ".if" || word == ".ifdef" || word == ".ifndef") {
        // The label goes out before the condition is tested, so it is defined whichever branch is
        // taken, and `x: .ifdef x` finds it.
        if (!labels.empty() && active()) emit(l, std::string(labels), f, false);
        bool value = false;
        if (active()) value = condition(l, f, word, args);
        // active() here still means the enclosing state, as the new entry is not yet in place. In
        // skipped regions the condition was not evaluated at all, so undefined names there raise
        // no error.
        conds.push_back({i, active() && value, value, active(), false});
        continue;
      }
      if (word == ".else" || word == ".elseif") {
        if (conds.empty() || conds.back().seen_else) {
          error(l, f, fmt::format("'{}' without '.if'", word));
          continue;
        }
        Cond& c = conds.back();
        if (word == ".else") {
          c.seen_else = true;
          // With `.if 0`, `.elseif 1`, `.else`, the middle branch has set `taken`, so this one
          // stays off.
          c.active = c.outer && !c.taken;
          c.taken = true;
        } else {
          // The order of the tests keeps the expression from being evaluated once a branch was
          // taken or when the outer region is skipped, so it may use names that exist only in
          // other cases.
          const bool value = c.outer && !c.taken && condition(l, f, ".if", args);
          c.active = value;
          c.taken = c.taken || value;
        }
        continue;
      }
      if (word == ".endif") {
        if (conds.empty()) {
          error(l, f, "'.endif' without '.if'");
        } else {
          conds.pop_back();
        }
        continue;
      }
      if (!active()) {
        // Skip whole blocks so that their .if lines are not counted here.
        if (word == ".macro") i = block_end(lines, i, true);
        if (word == ".rept" || word == ".irp" || word == ".irpc") i = block_end(lines, i, false);
        continue;
      }

      if (word == ".macro" || word == ".rept" || word == ".irp") {
        if (!labels.empty()) emit(l, std::string(labels), f, false);
        const bool macro = word == ".macro";
        const size_t end = block_end(lines, i, macro);
        if (end == lines.size()) {
          error(l, f, fmt::format("'{}' without '{}'", word, macro ? ".endm" : ".endr"));
          // Without a closing line there is no telling where the body stops, so the remaining
          // lines of this file or body are given up.
          return true;
        }
        std::vector<RawLine> body(lines.begin() + static_cast<long>(i) + 1, lines.begin() + static_cast<long>(end));
        // Pushed before the block is run so that the header stands above its expanded lines. The
        // body as written and the closing line get no entries of their own.
        out_.listing.push_back({l.file, l.line, f.listed_depth, l.text});
        if (macro) {
          define_macro(l, f, args, std::move(body));
        } else if (word == ".rept") {
          repeat(l, f, args, body);
        } else {
          irp(l, f, args, body);
        }
        // Leaves `i` on the closing line; the loop's increment then steps past it.
        i = end;
        continue;
      }
      if (word == ".endm" || word == ".endr") {
        error(l, f, fmt::format("'{}' without '{}'", word, word == ".endm" ? ".macro" : ".rept' or '.irp"));
        continue;
      }
      if (word == ".exitm") {
        // Returns before the check for open conditionals: .exitm usually stands inside an .if
        // whose .endif is then not read.
        if (f.in_macro) return false;
        error(l, f, "'.exitm' outside a macro");
        continue;
      }
      if (word == ".error" || word == ".warning" || word == ".print") {
        if (!labels.empty()) emit(l, std::string(labels), f, false);
        out_.listing.push_back({l.file, l.line, f.listed_depth, l.text});
        message(l, f, word, args);
        continue;
      }
      if (word == ".include" || word == ".incbin") {
        if (!labels.empty()) emit(l, std::string(labels), f, false);
        out_.listing.push_back({l.file, l.line, f.listed_depth, l.text});
        if (word == ".include") {
          include(l, f, args);
        } else {
          incbin(l, f, args);
        }
        continue;
      }
      // Looked up before the line reaches the parser, so a macro takes precedence over a mnemonic
      // of the same name. The reference to the macro stays valid while its body defines further
      // macros, because std::map does not move its elements on insertion.
      if (const auto m = macros_.find(word); m != macros_.end() && !word.empty()) {
        if (!labels.empty()) emit(l, std::string(labels), f, false);
        out_.listing.push_back({l.file, l.line, f.listed_depth, l.text});
        invoke(l, f, word, m->second, args);
        continue;
      }
      emit(l, l.text, f);
    }
    if (!conds.empty()) error(lines[conds.back().at], f, "'.if' without '.endif'");
    return true;
  }

  // .error, .warning and .print "MESSAGE", where lines are assembled.
  void message(const RawLine& l, const Frame& f, const std::string& word, std::string_view args) {
    std::string text, problem;
    if (args.empty() || args[0] != '"' || !decode_string(args, text, problem)) {
      error(l, f, fmt::format("'{}' takes a message in double quotes", word));
      return;
    }
    if (word == ".error") {
      error(l, f, text);
    } else if (word == ".warning") {
      // Warnings beyond the cap are dropped without being counted, unlike errors.
      if (out_.warnings.size() >= kKeptErrors) return;
      Error e(l.line, std::move(text), l.file == 0 ? "" : out_.files[static_cast<size_t>(l.file)]);
      e.notes = notes_for(out_, f.context);
      out_.warnings.push_back(std::move(e));
    } else {
      out_.printed.push_back(std::move(text));
    }
  }

  // Anything that cannot be evaluated is reported and counts as false, so a following .else branch
  // is still assembled. .ifdef sees only constants and labels from lines above.
  bool condition(const RawLine& l, const Frame& f, const std::string& word, std::string_view args) {
    if (word == ".ifdef" || word == ".ifndef") {
      if (!is_identifier(args)) {
        error(l, f, fmt::format("'{}' takes one name", word));
        return false;
      }
      const std::string name = scoped(std::string(args));
      const bool defined = constants_.count(name) || labels_.count(name);
      return word == ".ifdef" ? defined : !defined;
    }
    int64_t v = 0;
    std::string message;
    if (args.empty()) {
      error(l, f, "'.if' takes an expression");
      return false;
    }
    if (!value_now(args, v, message)) {
      error(l, f, message);
      return false;
    }
    return v != 0;
  }

  void define_macro(const RawLine& l, const Frame& f, std::string_view args, std::vector<RawLine> body) {
    // .macro name [param[=default]][, param...]  (blanks also separate parameters)
    size_t end = 0;
    while (end < args.size() && args[end] != ' ' && args[end] != '\t' && args[end] != ',') ++end;
    const std::string name = lower(args.substr(0, end));
    // Names are stored in lower case, as run_lines looks them up, so calls ignore case. A leading
    // dot is refused, which keeps macros apart from directives.
    if (!is_identifier(name) || name[0] == '.') {
      error(l, f, fmt::format("bad macro name '{}'", args.substr(0, end)));
      return;
    }
    Macro m;
    std::string_view rest = trim(args.substr(end));
    if (!rest.empty() && rest[0] == ',') rest = trim(rest.substr(1));
    std::vector<std::string> parts;
    if (!rest.empty()) {
      for (std::string_view p : split_operands(rest)) {
        // "a b" without a comma: two parameters.
        size_t at = 0;
        while (at < p.size()) {
          size_t e = at;
          int depth = 0;
          // A blank ends a parameter only outside parentheses and not right after '=', so `a b=(1
          // + 2) c` gives "a", "b=(1 + 2)" and "c", and the default in `n= 5` stays with its name.
          // Quoted text is passed over in one piece.
          while (e < p.size() && (depth > 0 || (p[e] != ' ' && p[e] != '\t') || (e > 0 && p[e - 1] == '='))) {
            if (p[e] == '"' || p[e] == '\'') {
              const size_t close = closing_quote(p, e);
              e = close == std::string_view::npos ? p.size() : close + 1;
              continue;
            }
            if (p[e] == '(') ++depth;
            if (p[e] == ')') --depth;
            ++e;
          }
          if (e > at) parts.emplace_back(p.substr(at, e - at));
          at = e;
          while (at < p.size() && (p[at] == ' ' || p[at] == '\t')) ++at;
        }
      }
    }
    for (const std::string& p : parts) {
      const size_t eq = p.find('=');
      // Without '=', `eq` is npos and substr takes the whole part as the name.
      std::string param(trim(std::string_view(p).substr(0, eq)));
      if (!is_identifier(param)) {
        error(l, f, fmt::format("bad macro parameter '{}'", p));
        return;
      }
      m.params.emplace_back(param, eq == std::string::npos ? "" : std::string(trim(std::string_view(p).substr(eq + 1))));
    }
    m.body = std::move(body);
    // A second definition is an error and the first one stays in force.
    if (macros_.count(name)) {
      error(l, f, fmt::format("macro '{}' defined twice", name));
      return;
    }
    macros_[name] = std::move(m);
  }

  // Replaces \name by the values, \@ by the expansion's number and \() by nothing.
  static std::string substitute(const std::string& text, const std::vector<std::pair<std::string, std::string>>& values,
                                int counter) {
    // A single pass: inserted values are not searched again. With a = r, `\a\()b` becomes "rb";
    // without the `\()` the name read would be "ab".
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\\' || i + 1 >= text.size()) {
        out.push_back(text[i]);
        continue;
      }
      if (text[i + 1] == '@') {
        out += std::to_string(counter);
        ++i;
        continue;
      }
      if (text[i + 1] == '(' && i + 2 < text.size() && text[i + 2] == ')') {
        i += 2;
        continue;
      }
      size_t e = i + 1;
      while (e < text.size() && is_identifier_char(text[e]) && text[e] != '.' && text[e] != '$') ++e;
      const std::string_view name = std::string_view(text).substr(i + 1, e - i - 1);
      const auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
      // An unknown name keeps its backslash, which leaves string escapes such as \n alone unless a
      // parameter has that name, and lets an inner .irp find its own symbol later.
      if (it == values.end()) {
        out.push_back(text[i]);
        continue;
      }
      out += it->second;
      i = e - 1;
    }
    return out;
  }

  // The top level has depth 0, so 64 levels can be opened below it. This is what ends a macro that
  // calls itself without a condition.
  bool nested(const RawLine& l, const Frame& f) {
    if (f.depth < kMaxDepth) return true;
    error(l, f, fmt::format("includes and expansions nested more than {} deep", kMaxDepth));
    return false;
  }

  // Lines of a body with values substituted, read as if written at their own place.
  void run_body(const RawLine& l, const Frame& f, const std::vector<RawLine>& body,
                const std::vector<std::pair<std::string, std::string>>& values, int context, bool macro) {
    if (!budget(l, f, body.size())) return;
    // Each macro call and each repetition takes a new number for \@. The whole body is substituted
    // before its inner blocks are read, so \@ inside a .rept in a macro is the macro's number, the
    // same in all repetitions.
    const int counter = counter_++;
    std::vector<RawLine> lines = body;
    for (RawLine& b : lines) b.text = substitute(b.text, values, counter);
    Frame inner = f;
    inner.context = context;
    inner.depth = f.depth + 1;
    inner.listed_depth = f.listed_depth + 1;
    if (macro) {
      inner.in_macro = true;
      // Only the outermost macro call sets the place, so statements from nested macros all map to
      // the line that started the expansion. Repetitions outside macros leave it at -1 and their
      // lines map to themselves.
      if (f.map_file < 0) {
        inner.map_file = l.file;
        inner.map_line = l.line;
      }
    }
    run_lines(lines, inner);
  }

  void invoke(const RawLine& l, const Frame& f, const std::string& name, const Macro& m, std::string_view args) {
    if (!nested(l, f)) return;
    // Starts from the defaults; arguments then overwrite them.
    std::vector<std::pair<std::string, std::string>> values = m.params;
    std::vector<bool> given(values.size(), false);
    size_t next = 0;
    if (!args.empty()) {
      for (std::string_view a : split_operands(args)) {
        const size_t eq = a.find('=');
        // "name=value" sets a parameter by name. The test for a second '=' keeps a comparison such
        // as `a==b` an ordinary positional argument.
        if (eq != std::string_view::npos && is_identifier(trim(a.substr(0, eq))) &&
            (eq + 1 >= a.size() || a[eq + 1] != '=')) {
          const std::string key(trim(a.substr(0, eq)));
          const auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == key; });
          if (it == values.end()) {
            error(l, f, fmt::format("macro '{}' has no parameter '{}'", name, key));
            return;
          }
          it->second = std::string(trim(a.substr(eq + 1)));
          given[static_cast<size_t>(it - values.begin())] = true;
          continue;
        }
        while (next < values.size() && given[next]) ++next;
        // Positional arguments fill the parameters not yet given: for a, b, c the call `b=1, 2, 3`
        // sets a to 2 and c to 3. An empty argument keeps the default but still uses up its place.
        if (next >= values.size()) {
          error(l, f, fmt::format("too many arguments for macro '{}' ({} parameters)", name, values.size()));
          return;
        }
        if (!a.empty()) values[next].second = std::string(a);
        given[next++] = true;
      }
    }
    // The new context points back to the caller's, and its index, the size minus one, becomes the
    // context of the body.
    out_.contexts.push_back({fmt::format("in expansion of macro {} at", name), l.file, l.line, f.context});
    run_body(l, f, m.body, values, static_cast<int>(out_.contexts.size()) - 1, true);
  }

  void repeat(const RawLine& l, const Frame& f, std::string_view args, const std::vector<RawLine>& body) {
    int64_t n = 0;
    std::string message;
    if (args.empty()) {
      error(l, f, "'.rept' takes a count");
      return;
    }
    if (!value_now(args, n, message)) {
      error(l, f, message);
      return;
    }
    if (n < 0 || n > kMaxRepeat) {
      error(l, f, fmt::format("'.rept' count {} not in 0..{}", n, kMaxRepeat));
      return;
    }
    if (!nested(l, f)) return;
    // The count was evaluated once, before the first pass, so changing its constants in the body
    // has no effect on it. The caller's context is passed on, so repetitions add no note to
    // errors.
    for (int64_t k = 0; k < n && !over_budget_; ++k) run_body(l, f, body, {}, f.context, false);
  }

  void irp(const RawLine& l, const Frame& f, std::string_view args, const std::vector<RawLine>& body) {
    const std::vector<std::string_view> parts = split_operands(args);
    const std::string symbol(parts.empty() ? std::string_view() : parts[0]);
    if (!is_identifier(symbol)) {
      error(l, f, "'.irp' takes a name, then the values");
      return;
    }
    if (!nested(l, f)) return;
    // Element 0 is the name, so the values begin at 1. With no values the body is not assembled at
    // all.
    for (size_t k = 1; k < parts.size() && !over_budget_; ++k) {
      run_body(l, f, body, {{symbol, std::string(parts[k])}}, f.context, false);
    }
  }

  bool quoted_name(const RawLine& l, const Frame& f, const char* directive, std::string_view arg, std::string& name) {
    std::string message;
    if (arg.empty() || arg[0] != '"' || !decode_string(arg, name, message) || name.empty()) {
      error(l, f, fmt::format("'{}' takes a file name in double quotes", directive));
      return false;
    }
    return true;
  }

  void include(const RawLine& l, const Frame& f, std::string_view args) {
    std::string name;
    if (!quoted_name(l, f, ".include", args, name)) return;
    if (!nested(l, f)) return;
    std::string path, bytes, message;
    if (!find_and_read(name, l.file, path, bytes, message)) {
      error(l, f, message);
      return;
    }
    const std::string id = key(path);
    // Only files still open are compared, so including a file twice in a row is allowed, while a
    // chain that returns to an open one is refused.
    if (std::find(open_.begin(), open_.end(), id) != open_.end()) {
      error(l, f, fmt::format("include cycle: '{}' is already being included", path));
      return;
    }
    std::string problem;
    if (text_problem(bytes, problem)) {
      error(l, f, fmt::format("cannot include '{}': {}", path, problem));
      return;
    }
    const int index = static_cast<int>(out_.files.size());
    out_.files.push_back(path);
    out_.contexts.push_back({"included from", l.file, l.line, f.context});
    // Copying the frame keeps the macro mapping, so statements from a file included inside a macro
    // still map to the macro call.
    Frame inner = f;
    inner.context = static_cast<int>(out_.contexts.size()) - 1;
    inner.depth = f.depth + 1;
    open_.push_back(id);
    run_lines(split(bytes, index), inner);
    open_.pop_back();
  }

  void incbin(const RawLine& l, const Frame& f, std::string_view args) {
    const std::vector<std::string_view> parts = args.empty() ? std::vector<std::string_view>() : split_operands(args);
    std::string name;
    if (parts.empty() || parts.size() > 3 || !quoted_name(l, f, ".incbin", parts[0], name)) {
      if (parts.size() > 3) error(l, f, "'.incbin' takes a file name, an offset and a length");
      return;
    }
    int64_t numbers[2] = {0, -1};
    for (size_t k = 1; k < parts.size(); ++k) {
      std::string message;
      if (!value_now(parts[k], numbers[k - 1], message)) {
        error(l, f, message);
        return;
      }
    }
    const int64_t offset = numbers[0];
    const bool to_end = parts.size() < 3;
    const int64_t length = to_end ? 0 : numbers[1];
    if (offset < 0 || length < 0) {
      error(l, f, fmt::format("'.incbin' takes an offset and a length of 0 or more, not {}", std::min(offset, length)));
      return;
    }
    // From the file hook, the whole file; from the disk, only the part
    // (a device from its start, up to kMaxIncbinBytes).
    tavik::FilePart part;
    std::string path, message;
    const auto u_offset = static_cast<uint64_t>(offset);
    const uint64_t u_length = to_end ? tavik::kToEnd : static_cast<uint64_t>(length);
    // The hook delivers the whole file and the range is cut out below; from disk only the wanted
    // range is requested, so a small piece of a large file does not load all of it.
    const bool found =
        options_.read_file
            ? find_and_read(name, l.file, path, part.bytes, message)
            : find(name, l.file,
                   [&](const std::string& t, std::string& e) {
                     return tavik::read_file_part(t, u_offset, u_length, kMaxIncbinBytes, part, e);
                   },
                   path, message);
    if (!found) {
      error(l, f, message);
      return;
    }
    if (options_.read_file) part.size = part.bytes.size();
    // The minimum prevents unsigned wrap-around when the offset lies past the end: offset 20 in 16
    // bytes gives a take of 0, and the range test still refuses it. Offset 4 gives 12.
    const uint64_t take = to_end ? part.size - std::min(u_offset, part.size) : u_length;
    if (options_.read_file) {
      // The offset is tested first so that the subtraction cannot wrap; adding offset and take
      // instead could overflow.
      part.in_range = u_offset <= part.size && take <= part.size - u_offset;
      if (part.in_range) part.bytes = part.bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(take));
    }
    if (part.past_bound) {
      error(l, f, fmt::format("'.incbin' of {} bytes from offset {} of '{}' reaches past the {} MiB a device is "
                              "read to", length, offset, path, kMaxIncbinBytes >> 20));
      return;
    }
    if (!part.in_range) {
      error(l, f, fmt::format("'.incbin' of {} bytes from offset {} of '{}', which has {}", take, offset, path,
                              part.size));
      return;
    }
    if (take > kMaxIncbinBytes) {
      error(l, f, fmt::format("'.incbin' of {} bytes from offset {} of '{}': more than the {} MiB a program can "
                              "hold", take, offset, path, kMaxIncbinBytes >> 20));
      return;
    }
    // Built by hand because the bytes do not come from the parser, so the places that emit fills
    // in must be set here as well.
    Statement s;
    s.kind = Statement::kDirective;
    s.name = ".incbin";
    s.line = l.line;
    s.file = l.file;
    s.context = f.context;
    s.map_file = f.map_file < 0 ? l.file : f.map_file;
    s.map_line = f.map_file < 0 ? l.line : f.map_line;
    // The caller has already pushed this directive's listing entry, so it is the last one.
    s.listed = static_cast<int>(out_.listing.size()) - 1;
    s.data = std::move(part.bytes);
    // The parser did not see this statement, so what it remembers about the one before is cleared;
    // otherwise it would carry over to the next instruction across the data.
    parser_.previous_is_ext = false;
    out_.statements.push_back(std::move(s));
  }

  // A reference, so the options must outlive the Expander. It has to be declared before parser_,
  // whose initializer reads it, since members are initialized in declaration order.
  const Options& options_;
  Expansion out_;
  LineParser parser_{options_.disasm_syntax, false};
  std::map<std::string, Macro> macros_;
  std::map<std::string, std::string> constants_;  // name -> the latest expression above
  std::set<std::string> labels_;
  std::string scope_;
  std::vector<std::string> open_;  // files being included, outermost first
  int counter_ = 0;
  size_t made_ = 0;
  bool over_budget_ = false;
};

}  // namespace

Expansion expand(std::string_view source, std::string_view path, const Options& options) {
  return Expander(options).run(source, path);
}

std::vector<Note> notes_for(const Expansion& e, int context) {
  std::vector<Note> notes;
  // Walks from the innermost context outwards and stops after ten notes, so deep recursion does
  // not swamp a message. A parent is always pushed before its child, so the indexes fall and the
  // walk ends at -1.
  for (int c = context; c >= 0 && notes.size() < 10; c = e.contexts[static_cast<size_t>(c)].parent) {
    const Context& x = e.contexts[static_cast<size_t>(c)];
    notes.push_back({x.what, x.file == 0 ? "" : e.files[static_cast<size_t>(x.file)], x.line});
  }
  return notes;
}

}  // namespace tavik_as

}  // namespace tavik
