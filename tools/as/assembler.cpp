// The assembler's passes: parse, settle the layout (instruction sizes only
// grow, so it reaches a fixed point), then encode and place the bytes.
#include "tools/as/assembler.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "cpu/opcode_table.h"
#include "tools/as/directives.h"
#include "tools/as/encoder.h"
#include "tools/as/expand.h"
#include "tools/as/expression.h"
#include "tools/as/source.h"

namespace tavik {

namespace tavik_as {

namespace {

// The origin assemble_image passes in, and so the address of the reset vector; in an image whose
// vector is reserved, code starts at 0xC00004.
constexpr uint32_t kFlashBase = 0xC00000;
// Counted from the origin, not from address 0. layout() stops once a program passes it, which also
// bounds the image that emit() allocates.
constexpr uint64_t kMaxProgramBytes = uint64_t{16} << 20;  // beyond any memory of the machine
constexpr uint64_t kAddressLimit = uint64_t{1} << 32;
// How often settle() may lay the program out again before run() reports that the layout does not
// settle.
constexpr int kMaxPasses = 64;
constexpr size_t kMaxErrors = 20;  // shown; the rest are counted

// One definition of a constant (.equ, .set, NAME = expr, .equiv).
struct Definition {
  // Definitions of a constant are stored in rising order of this index; the binary search in
  // lookup() depends on it.
  size_t index = 0;  // the defining statement
  std::string expr;
  int64_t value = 0;
  // The pass_ number for which `value` holds. Addresses may move between passes, so a value from
  // an earlier pass is worked out again; -1 matches no pass, as pass_ counts up from 0.
  int cached_pass = -1;  // value cache
  // Set while `expr` is being evaluated, so that a definition reached again through itself is
  // reported as circular instead of recursing without end.
  bool evaluating = false;
};

// A label uses `index` and takes its address from that statement; a constant uses `defs`. `line`
// and `file` are those of the first definition, for the "defined twice" message.
struct Symbol {
  int line = 0;
  int file = 0;
  bool is_label = true;
  bool fixed = false;            // .equiv: no redefinition
  size_t index = 0;              // a label's statement
  std::vector<Definition> defs;  // a constant's definitions, in source order
};

bool is_numeric_label(std::string_view name) {
  // The empty name is ruled out first, because all_of is true for an empty range.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_constant_directive(const std::string& name) {
  return name == ".equ" || name == ".set" || name == ".equiv";
}

// One assembly, good for a single run(), which moves the result out. collect_symbols() files names
// under statement indices, layout() gives the statements addresses, settle() repeats that while
// instructions grow, and emit() writes the bytes. Expressions come back through resolve_ to
// lookup(), which answers for the statement in current_ and the pass in pass_, so a loop that
// evaluates expressions has to set current_ first.
class Assembler {
 public:
  Assembler(std::string_view source, std::string_view path, uint32_t origin, bool image,
            const Options& options)
      : source_(source), options_(options), origin_(origin), image_mode_(image) {
    init_opcode_table();  // the delay-slot checks read the form of each word
    files_.emplace_back(path);
    // The callback captures `this`, so an Assembler must not be copied or moved once it is built:
    // the copy would look names up in the old object.
    resolve_ = [this](std::string_view name, int64_t& v, std::string& error) {
      return lookup(name, v, error);
    };
  }

  Program run() {
    program_.origin = origin_;
    expansion_ = expand(source_, files_[0], options_);
    stmts_ = std::move(expansion_.statements);
    // Replaces the one-entry list made by the constructor. Statement::file, Statement::map_file
    // and ListedLine::file index into this list, with 0 for the main source.
    files_ = expansion_.files;
    program_.errors = std::move(expansion_.errors);
    program_.warnings = std::move(expansion_.warnings);
    program_.printed = std::move(expansion_.printed);
    dropped_errors_ = expansion_.dropped_errors;
    collect_symbols();
    start_ = origin_;
    // An image begins with a 4-byte reset vector. Room is kept for it unless the first statement
    // other than a label or constant is .org; such a program lays out the start itself, and
    // place_vector() later looks at what it wrote there.
    if (image_mode_) {
      reserve_vector_ = true;
      for (const Statement& s : stmts_) {
        if (s.kind == Statement::kLabel || is_constant_directive(s.name)) continue;
        reserve_vector_ = s.name != ".org";
        break;
      }
      if (reserve_vector_) start_ = origin_ + 4;
    }
    for (Statement& s : stmts_) {
      // The starting sizes, in halfwords, from which settle() works upwards. Sizes are not lowered
      // later, so three words is also the least an li takes.
      if (s.kind == Statement::kInstruction) s.words = s.name == "li" ? 3 : 1;
    }
    if (stmts_.empty() && !program_.errors.empty()) {
      // Nothing was read (a file that is not text): no more to say.
    } else if (!settle()) {
      program_.errors.push_back({0, "layout does not settle"});
    } else if (layout(true)) {
      // Reached even when the final layout reported errors such as a bad alignment, so that errors
      // in encoding and data show up in the same run. Only a program that is too large skips it.
      emit();
    }
    // In source order: by file (in the order they were first included), then line.
    const auto order = [this](const Error& e) {
      const auto it = std::find(files_.begin() + 1, files_.end(), e.file);
      return std::pair{e.file.empty() ? 0 : it - files_.begin(), e.line};
    };
    // A stable sort keeps messages for the same line in the order they were found. It has to come
    // before the cut below, so that the ones kept are the first in source order.
    std::stable_sort(program_.errors.begin(), program_.errors.end(),
                     [&](const Error& a, const Error& b) { return order(a) < order(b); });
    if (program_.errors.size() + dropped_errors_ > kMaxErrors) {
      // With 25 errors kept and 3 dropped, `all` is 28: the first 20 stay and a last entry says
      // that 8 more are not shown.
      const size_t all = program_.errors.size() + dropped_errors_;
      program_.errors.resize(kMaxErrors);
      program_.errors.push_back({0, fmt::format("{} more errors not shown", all - kMaxErrors)});
    }
    std::stable_sort(program_.warnings.begin(), program_.warnings.end(),
                     [&](const Error& a, const Error& b) { return order(a) < order(b); });
    if (program_.warnings.size() + dropped_warnings_ > kMaxErrors) {
      const size_t all = program_.warnings.size() + dropped_warnings_;
      program_.warnings.resize(kMaxErrors);
      program_.warnings.push_back({0, fmt::format("{} more warnings not shown", all - kMaxErrors)});
    }
    if (program_.ok()) {
      for (const auto& [name, sym] : symbols_) {
        if (sym.is_label && stmts_[sym.index].placed) {
          program_.labels[name] = static_cast<uint32_t>(stmts_[sym.index].address);
        }
      }
      // Numeric local labels under a readable, unique name: "2@14" is label
      // 2: on line 14 (of an included file: "2@lib.inc:14").
      for (const auto& [number, indices] : numeric_) {
        for (size_t i : indices) {
          const Statement& l = stmts_[i];
          std::string where = std::to_string(l.line);
          if (l.file != 0) {
            std::string base = std::filesystem::path(files_[l.file]).filename().string();
            // Blanks in the file name become '_', so the label's name stays one word.
            std::replace(base.begin(), base.end(), ' ', '_');
            where = base + ":" + where;
          }
          program_.labels[number + "@" + where] = static_cast<uint32_t>(l.address);
        }
      }
      // Constants with the value of their last definition (for the map).
      for (auto& [name, sym] : symbols_) {
        if (sym.is_label || sym.defs.empty()) continue;
        const Definition& last = sym.defs.back();
        int64_t v = 0;
        std::string message;
        // The expression has to be resolved as at its own definition: current_ selects the scope
        // of local names and which earlier definitions count.
        const size_t saved = current_;
        current_ = last.index;
        // A constant that cannot be evaluated here is left out of the map without an error; the
        // message is not used.
        if (evaluate(last.expr, static_cast<int64_t>(stmts_[last.index].address), resolve_, v, message)) {
          program_.constants[name] = v;
        }
        current_ = saved;
      }
      // Needs the finished image and addresses, so it comes after emit() and before program_ is
      // moved out.
      if (options_.listing) program_.listing = listing();
    } else {
      // A program with errors hands out neither bytes nor line map, though emit() may have filled
      // part of both.
      program_.image.clear();
      program_.lines.clear();
    }
    return std::move(program_);
  }

 private:
  // Errors of the program as a whole.
  void error(int line, std::string message) { program_.errors.push_back({line, std::move(message)}); }
  void error(const Statement& s, std::string message) {
    // Beyond the limit errors are counted but not stored; run() adds the count to the total it
    // shows.
    if (program_.errors.size() >= kKeptErrors) {
      ++dropped_errors_;
      return;
    }
    Error e(s.line, std::move(message), file_name(s));
    // The notes come from the statement's expansion context and are printed by format_messages()
    // under the error.
    e.notes = notes_for(expansion_, s.context);
    program_.errors.push_back(std::move(e));
  }
  // "" for the main source (its name is the caller's), else the included file's path.
  std::string file_name(const Statement& s) const { return s.file == 0 ? "" : files_[s.file]; }

  std::string where_defined(const Symbol& first, const Statement& s) const {
    // Worded from where `s` stands: the line alone within the same file, otherwise the main source
    // or the included file is named too.
    return first.file == s.file ? fmt::format("on line {}", first.line)
           : first.file == 0    ? fmt::format("on line {} of the main source", first.line)
                                : fmt::format("at {}:{}", files_[first.file], first.line);
  }

  // A label, or a constant's first definition; a constant defined again
  // (.equ, .set, =) gets one more definition.
  void define(const std::string& name, size_t index, bool is_label, const std::string& expr = {},
              bool fixed = false) {
    const Statement& s = stmts_[index];
    if (auto it = symbols_.find(name); it != symbols_.end()) {
      Symbol& first = it->second;
      // A second definition is accepted only if both are constants and neither is .equiv. `.equ n,
      // 1` followed by `.set n, 2` gives n two definitions; a label n after either is an error.
      if (!is_label && !first.is_label && !first.fixed && !fixed) {
        // collect_symbols() walks the statements in order, so appending keeps the definitions
        // sorted by index.
        first.defs.push_back({index, expr});
        return;
      }
      const char* what = is_label || first.is_label ? "label" : "constant";
      error(s, fmt::format("{} '{}' defined twice (first {})", what, name, where_defined(first, s)));
      return;
    }
    Symbol sym;
    sym.line = s.line;
    sym.file = s.file;
    sym.is_label = is_label;
    sym.fixed = fixed;
    sym.index = index;
    if (!is_label) sym.defs.push_back({index, expr});
    symbols_.emplace(name, std::move(sym));
  }

  // A name starting with '.' belongs to the ordinary label before it.
  static std::string scoped(const std::string& name, const std::string& scope) {
    // ".loop" after the label "main" becomes "main.loop". A lone "." is left as it is.
    return name.size() > 1 && name[0] == '.' ? scope + name : name;
  }

  // Labels and constants; checks directive arguments once; gives every
  // statement its scope.
  void collect_symbols() {
    // Directives that fail the check are reported and dropped here, so later passes can rely on
    // operand counts and on strings that decode. This must come before any index is taken:
    // symbols_, numeric_ and the definitions refer to statements by position, and stmts_ is not
    // rearranged afterwards.
    std::vector<Statement> kept;
    for (Statement& s : stmts_) {
      if (s.kind == Statement::kDirective && !check_directive(s)) continue;
      kept.push_back(std::move(s));
    }
    stmts_ = std::move(kept);
    std::string scope;
    for (size_t i = 0; i < stmts_.size(); ++i) {
      Statement& s = stmts_[i];
      if (s.kind == Statement::kLabel) {
        if (is_numeric_label(s.name)) {
          // Numeric labels may be repeated and do not start a new scope, so a '.' name after "1:"
          // still belongs to the ordinary label above it.
          numeric_[s.name].push_back(i);
        } else {
          // The scope changes before the name is completed. From here on s.name holds the full
          // name, the key used in symbols_.
          if (s.name[0] != '.') scope = s.name;
          s.name = scoped(s.name, scope);
          define(s.name, i, true);
        }
      } else if (s.kind == Statement::kDirective && is_constant_directive(s.name)) {
        s.args[0] = scoped(s.args[0], scope);
        // Only the name is completed here. Names inside the expression stay as written, since
        // lookup() adds the scope of the defining statement when it evaluates them.
        define(s.args[0], i, false, s.args[1], s.name == ".equiv");
      }
      s.scope = scope;
    }
  }

  // Reports the first problem it finds and returns false, upon which collect_symbols() drops the
  // statement. Values and undefined names are not judged here, as addresses are not known yet.
  bool check_directive(const Statement& s) {
    // The statements here are the program's own, and the .incbin the
    // expander made (without operands); the others never reach this far.
    const DirectiveInfo* shape = find_directive(s.name);
    if (!shape || (shape->stage != DirectiveInfo::kProgram && s.name != ".incbin")) {
      error(s, fmt::format("unknown directive '{}'{}", s.name, suggestion_for(s.name)));
      return false;
    }
    if (s.args.size() < shape->min_args || s.args.size() > shape->max_args) {
      error(s, fmt::format("wrong number of operands for '{}' (it is written {} {})", s.name, s.name,
                           shape->operands));
      return false;
    }
    const bool strings = is_string_directive(s.name);
    for (size_t i = 0; i < s.args.size(); ++i) {
      const std::string& a = s.args[i];
      std::string message;
      // Comes before the tests below, which read a[0]; data_bytes() and emit_data() also read the
      // first character without checking the length.
      if (a.empty()) {
        error(s, "missing operand");
        return false;
      }
      if (is_constant_directive(s.name) && i == 0) {
        bool ident = is_identifier_start(a[0]) && a != ".";
        for (char c : a) ident = ident && is_identifier_char(c);
        if (!ident) {
          error(s, fmt::format("bad operand '{}'", a));
          return false;
        }
      } else if (strings || (s.name == ".byte" && a[0] == '"') || (s.name == ".assert" && i == 1)) {
        std::string bytes;
        // Strings are decoded here for their errors alone. data_bytes() and emit_data() decode
        // them again and ignore the result, counting on this check.
        if (!decode_string(a, bytes, message)) {
          error(s, message);
          return false;
        }
      } else if (!check_expression(a, message) &&
                 !(holds_data_value(s.name, i) && message.rfind("number too large", 0) == 0)) {
        // (A number too large for a data directive is reported with its range
        // when the value is put in place.)
        error(s, message);
        return false;
      }
    }
    return true;
  }

  // Whether argument `i` of a directive is a value it puts into the program
  // (and data_value checks).
  static bool holds_data_value(const std::string& name, size_t i) {
    if (name == ".byte" || name == ".half" || name == ".short" || name == ".word" || name == ".long") return true;
    // .fill is written count, size, value, so its value is operand 2; for the space and alignment
    // directives operand 1 is the fill byte.
    if (name == ".fill") return i == 2;
    return i == 1 && (name == ".space" || name == ".skip" || name == ".align" || name == ".balign" ||
                      name == ".p2align");
  }

  static bool is_string_directive(const std::string& name) {
    return name == ".ascii" || name == ".asciz" || name == ".string";
  }

  // The statement in whose place names are being looked up: its scope, and
  // which definitions of a constant or a numeric label come before it.
  size_t current_ = 0;

  // Finds the value of a name as seen from statement current_: a numeric reference goes to
  // lookup_numeric(), a label gives its address, a constant the value of the definition in force
  // there. Evaluating a constant may call back into this function for the names it uses.
  bool lookup(std::string_view name, int64_t& v, std::string& message) {
    if (is_local_label_reference(name)) return lookup_numeric(name, v, message);
    const std::string full = scoped(std::string(name), stmts_[current_].scope);
    auto it = symbols_.find(full);
    // A label counts as placed once layout() has reached it. In the first pass a label further
    // down is not placed yet, so a directive operand that needs it cannot be evaluated then.
    if (it == symbols_.end() || (it->second.is_label && !stmts_[it->second.index].placed)) {
      message = fmt::format("undefined label '{}'", name);
      return false;
    }
    Symbol& sym = it->second;
    if (sym.is_label) {
      v = static_cast<int64_t>(stmts_[sym.index].address);
      return true;
    }
    // The latest definition before this statement; before the first one, the first.
    // (Definitions are in statement order.)
    auto after = std::lower_bound(sym.defs.begin(), sym.defs.end(), current_,
                                  [](const Definition& d, size_t at) { return d.index < at; });
    Definition* def = after == sym.defs.begin() ? &sym.defs.front() : &*(after - 1);
    if (def->cached_pass == pass_) {
      v = def->value;
      return true;
    }
    if (def->evaluating) {
      message = fmt::format("circular definition of '{}'", name);
      return false;
    }
    def->evaluating = true;
    const size_t saved = current_;
    // The expression is evaluated as if at its definition, with that statement's scope and
    // address, not those of the place that uses the constant. current_ has to be put back on
    // failure too, as the caller goes on using it.
    current_ = def->index;
    const bool ok = evaluate(def->expr, static_cast<int64_t>(stmts_[def->index].address), resolve_, v, message);
    current_ = saved;
    def->evaluating = false;
    if (ok) {
      // Failures are not cached; a later use evaluates the expression again and gets its own
      // message.
      def->value = v;
      def->cached_pass = pass_;
    } else if (message.find("(the value of") == std::string::npos && message.rfind("circular", 0) != 0) {
      // Added once, by the innermost constant. With a defined as b, and b as an unknown c, the
      // message is "undefined label 'c' (the value of 'b')", and a adds nothing.
      message += fmt::format(" (the value of '{}')", name);
    }
    return ok;
  }

  // 1b: the closest "1:" before this statement; 1f: the closest after it.
  bool lookup_numeric(std::string_view ref, int64_t& v, std::string& message) {
    // Drops the final b or f, leaving the digits under which the label's statements are filed.
    const std::string number(ref.substr(0, ref.size() - 1));
    const bool back = ref.back() == 'b' || ref.back() == 'B';
    const auto it = numeric_.find(number);
    const size_t none = SIZE_MAX;
    size_t found = none;
    if (it != numeric_.end()) {
      // (The label statements are in order.)
      const std::vector<size_t>& at = it->second;
      if (back) {
        // Both searches leave out the current statement. With "1:" at statements 4 and 10, 1b at
        // statement 7 finds 4 and 1f finds 10; at statement 4 itself, 1b finds nothing and 1f
        // finds 10.
        const auto first_not_before = std::lower_bound(at.begin(), at.end(), current_);
        if (first_not_before != at.begin()) found = *(first_not_before - 1);
      } else {
        const auto first_after = std::upper_bound(at.begin(), at.end(), current_);
        if (first_after != at.end()) found = *first_after;
      }
    }
    if (found == none || !stmts_[found].placed) {
      message = fmt::format("no local label '{}:' {} '{}'", number, back ? "before" : "after", ref);
      return false;
    }
    v = static_cast<int64_t>(stmts_[found].address);
    return true;
  }

  bool eval(const std::string& expr, int64_t here, int64_t& v, std::string& message) {
    return evaluate(expr, here, resolve_, v, message);
  }

  // Re-lays out until no instruction needs more words than it has.
  bool settle() {
    // Each round assigns addresses and then encodes every instruction against them. One that grows
    // shifts what follows, which may put other targets out of reach, so another round is needed
    // until none grows. Sizes only go up, so two layouts cannot alternate for ever.
    for (int i = 0; i < kMaxPasses; ++i) {
      // The layout fails only when the program is too large. Answering true sends run() on to
      // layout(true), which fails in the same way and reports it.
      if (!layout(false)) return true;  // the final layout reports why
      bool grew = false;
      for (size_t k = 0; k < stmts_.size(); ++k) {
        Statement& s = stmts_[k];
        if (s.kind != Statement::kInstruction) continue;
        // The encoder resolves operands through lookup(), which needs to know the statement it is
        // answering for.
        current_ = k;
        EncodeContext c;
        c.address = static_cast<uint32_t>(s.address);
        c.min_words = s.words;
        c.resolve = &resolve_;
        std::vector<uint16_t> words;
        // Encoding errors and warnings are ignored here; emit_instruction() encodes once more and
        // reports them, so they do not appear once per round.
        if (encode_instruction(s, c, words) && words.size() > s.words) {
          s.words = static_cast<unsigned>(words.size());
          grew = true;
        }
      }
      if (!grew) return true;
    }
    return false;
  }

  // The value of a directive's argument, reported on the final pass.
  bool arg_value(const Statement& s, size_t i, bool final, int64_t& v) {
    // The expression sees s.address as its own place, so layout() sets the address before it asks
    // for any operand.
    std::string message;
    if (evaluate(s.args[i], static_cast<int64_t>(s.address), resolve_, v, message)) return true;
    if (final) error(s, message);
    return false;
  }

  // Bytes of .align/.balign/.p2align at pc; false (reported when final) for a bad alignment.
  bool align_bytes(const Statement& s, uint64_t pc, bool final, uint64_t& bytes) {
    int64_t v;
    if (!arg_value(s, 0, final, v)) return false;
    if (s.name == ".p2align") {
      // Checked before the shift, which would be undefined for a negative or very large exponent.
      if (v < 0 || v > 24) {
        if (final) error(s, fmt::format("bad alignment 2^{} (a power of two up to 2^24)", v));
        return false;
      }
      v = int64_t{1} << v;
    } else if (v < 1 || v > (1 << 24) || (v & (v - 1)) != 0) {
      if (final) error(s, fmt::format("bad alignment {} (a power of two up to 16 MiB)", v));
      return false;
    }
    const uint64_t n = static_cast<uint64_t>(v);
    // At 0xC00006 with n = 4 this gives 2. The outer remainder turns n into 0 when pc is already a
    // multiple: at 0xC00008 it is (4 - 0) % 4 = 0.
    bytes = (n - pc % n) % n;
    return true;
  }

  // .space/.skip N and .fill N[, size]: the size in bytes.
  bool space_bytes(const Statement& s, bool final, uint64_t& bytes) {
    int64_t n, size = 1;
    if (!arg_value(s, 0, final, n)) return false;
    if (s.name == ".fill" && s.args.size() >= 2) {
      if (!arg_value(s, 1, final, size)) return false;
      // A refused size leaves the statement with 0 bytes, so emit() skips it and the loop in
      // emit_data(), which advances by this size, does not meet a step of 0.
      if (size < 1 || size > 8) {
        if (final) error(s, fmt::format("'.fill' size {} not in 1..8", size));
        return false;
      }
    }
    if (n < 0 || static_cast<uint64_t>(n) * static_cast<uint64_t>(size) > kMaxProgramBytes) {
      if (final) error(s, fmt::format("'{}' size {} not in 0..{}", s.name, n * size, kMaxProgramBytes));
      return false;
    }
    bytes = static_cast<uint64_t>(n * size);
    return true;
  }

  // Bytes of .byte/.half/.word/.ascii/.asciz lists.
  static uint64_t data_bytes(const Statement& s) {
    uint64_t n = 0;
    const unsigned size = data_size(s.name);
    for (const std::string& a : s.args) {
      if (a[0] == '"') {
        std::string bytes, message;
        decode_string(a, bytes, message);
        // The decoded length counts, plus the closing zero of .asciz and .string: "ab" takes 2
        // bytes in .ascii and 3 in .asciz. Has to agree with what emit_data() writes.
        n += bytes.size() + (s.name == ".asciz" || s.name == ".string" ? 1 : 0);
      } else {
        n += size;
      }
    }
    return n;
  }

  // Assigns addresses. Only the final pass reports errors.
  bool layout(bool final) {
    // A new pass number makes every cached constant stale, as the labels they depend on may have
    // moved.
    ++pass_;
    uint64_t pc = start_;
    emit_end_ = 0;
    for (size_t k = 0; k < stmts_.size(); ++k) {
      Statement& s = stmts_[k];
      current_ = k;
      // Set before the operands are evaluated, since they are worked out relative to this address.
      // For a constant it is the address its expression sees.
      s.address = pc;
      s.bytes = 0;
      int64_t v = 0;
      switch (s.kind) {
        case Statement::kLabel:
          s.placed = true;
          break;
        case Statement::kInstruction:
          // Reported but not fatal: the layout goes on, so one odd address does not hide later
          // errors.
          if (final && (pc & 1)) error(s, fmt::format("instruction at odd address 0x{:06X}", pc));
          s.bytes = 2u * s.words;
          break;
        case Statement::kDirective:
          if (is_constant_directive(s.name)) {
            s.placed = true;
          } else if (s.name == ".org") {
            // Nothing more to do on failure: arg_value() has reported it on the final pass, and pc
            // stays where it was.
            if (!arg_value(s, 0, final, v)) {
            } else if (v >= static_cast<int64_t>(kAddressLimit)) {
              if (final) error(s, fmt::format("'.org' 0x{:X} is past the 32-bit address space", v));
            } else if (v < static_cast<int64_t>(pc)) {
              // Addresses may stand still or rise but not fall. emit() relies on that order for
              // lowest_, and `.org` to the present address is allowed.
              if (final) error(s, fmt::format("'.org' moves backwards (0x{:X} < 0x{:X})", v, pc));
            } else {
              pc = static_cast<uint64_t>(v);
              // The directive itself takes the new address, so that emit() can compare it with the
              // end of the last instruction and see whether a gap was left.
              s.address = pc;
            }
          } else if (s.name == ".align" || s.name == ".balign" || s.name == ".p2align") {
            // The result can be ignored: on failure s.bytes keeps the 0 set above.
            align_bytes(s, pc, final, s.bytes);
          } else if (s.name == ".space" || s.name == ".skip" || s.name == ".fill") {
            space_bytes(s, final, s.bytes);
          } else if (s.name == ".incbin") {
            s.bytes = s.data.size();
          } else if (s.name == ".assert") {
            // Checked when the bytes are placed.
          } else {
            s.bytes = data_bytes(s);
          }
          break;
      }
      pc += s.bytes;
      // Moves only for statements that hold bytes, so an .org at the very end does not lengthen
      // the image.
      if (s.bytes > 0) emit_end_ = pc;
      // Ending exactly at 2^32 is still allowed. The loop stops here, so statements after this one
      // get no address in this pass.
      if (pc > kAddressLimit || pc - origin_ > kMaxProgramBytes) {
        if (final) {
          error(s, fmt::format("program too large (reaches 0x{:X}, more than {} MiB past 0x{:X})",
                                    pc, kMaxProgramBytes >> 20, origin_));
        }
        return false;
      }
    }
    return true;
  }

  static unsigned data_size(const std::string& directive) {
    if (directive == ".half" || directive == ".short") return 2;
    if (directive == ".word" || directive == ".long") return 4;
    return 1;
  }

  void put(uint64_t address, uint64_t value, unsigned size) {
    // Low byte first: 0x1234 in two bytes is stored as 34 12, and -1 as FF FF. The image must
    // already reach past the address; emit() sizes it beforehand.
    for (unsigned i = 0; i < size; ++i) {
      program_.image[address - origin_ + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    // Counts the bytes that fall into the four at the origin: a halfword at origin + 2 adds 2, and
    // one at origin + 3 would add 1. place_vector() uses the total to tell whether the source
    // wrote the vector.
    if (address < origin_ + 4) vector_bytes_ += std::min<uint64_t>(size, origin_ + 4 - address);
  }

  // A value for a field of `size` bytes: -2^(8 size - 1) .. 2^(8 size) - 1.
  // Whatever the value is too large for, the message names that range.
  bool data_value(const Statement& s, size_t i, unsigned size, int64_t& v) {
    // Signed and unsigned notations are both accepted: -128..255 for one byte, -32768..65535 for
    // two, and -2147483648..4294967295 for four.
    const int64_t lo = size >= 4 ? -(int64_t{1} << 31) : -(int64_t{1} << (8 * size - 1));
    const int64_t hi = size >= 4 ? int64_t{0xFFFFFFFF} : static_cast<int64_t>((uint64_t{1} << (8 * size)) - 1);
    std::string message;
    if (!evaluate(s.args[i], static_cast<int64_t>(s.address), resolve_, v, message)) {
      // The evaluator's own "too large" messages do not know the directive, so its range is added
      // here.
      if (message.rfind("number too large", 0) == 0 || message.rfind("value out of range", 0) == 0) {
        message += fmt::format(" ('{}' takes {}..{})", s.name, lo, hi);
      }
      error(s, message);
      return false;
    }
    if (v >= lo && v <= hi) return true;
    error(s, fmt::format("'{}' value {} not in {}..{}", s.name, v, lo, hi));
    return false;
  }

  // Delayed branches whose slot must not hold an ext prefix. jp.d through a
  // register never branches (the processor faults on it).
  static bool is_delayed_branch(const Statement& s) {
    if (s.name == "retd") return true;
    const size_t n = s.name.size();
    if (n < 3 || s.name.compare(n - 2, 2, ".d") != 0) return false;
    // Only the form through a register is left out; jp.d to a label counts as delayed.
    return !(s.name == "jp.d" && !s.operands.empty() && s.operands[0].kind == Operand::kReg);
  }

  void emit_instruction(const Statement& s, const Statement* previous) {
    EncodeContext c;
    c.address = static_cast<uint32_t>(s.address);
    c.min_words = s.words;
    c.resolve = &resolve_;
    std::vector<uint16_t> words;
    if (!encode_instruction(s, c, words)) {
      error(s, c.error);
      return;
    }
    for (std::string& w : c.warnings) warn(s, std::move(w));
    // The room was fixed by layout(). Writing more words than that would run over the next
    // statement, and fewer would leave a hole.
    if (words.size() != s.words) {
      error(s, "internal error: instruction size changed after layout");
      return;
    }
    for (size_t i = 0; i < words.size(); ++i) {
      put(s.address + 2 * i, words[i], 2);
      // Every halfword gets an entry, so any address inside a multi-word instruction leads to its
      // source line.
      program_.lines.push_back({static_cast<uint32_t>(s.address + 2 * i), s.map_line,
                                s.map_file == 0 ? "" : files_[s.map_file]});
    }
    // Only the first halfword stands in the slot, so a longer instruction is judged by the word it
    // begins with.
    if (previous && is_delayed_branch(*previous)) check_delay_slot(s, *previous, words[0]);
  }

  // What the processor's check of a delay slot will say of this word, said
  // now: the slot class of its form (isa.h), and SP changed in the slot of a
  // call.d or ret.d, whose SP has moved already.
  void check_delay_slot(const Statement& s, const Statement& branch, uint16_t word) {
    const Form& f = form_of(word);
    // Tested before the slot classes, so a prefix gets its own message and no second one.
    if (f.handler == ops::ext) {
      warn(s, fmt::format("ext prefix in the delay slot of '{}' (the processor faults)", branch.name));
      return;
    }
    if (f.slot == Slot::Hard) {
      warn(s, fmt::format("'{}' may not stand in the delay slot of '{}' (a memory access, branch or multi-cycle "
                          "instruction: the processor faults)", s.name, branch.name));
    } else if (f.slot == Slot::Soft) {
      warn(s, fmt::format("'{}' in the delay slot of '{}' is not listed as delay-slot-safe (the processor warns)",
                          s.name, branch.name));
    }
    // Separate from the slot class: an instruction may get one of the warnings above and this one
    // as well.
    if ((branch.name == "call.d" || branch.name == "ret.d") && writes_sp(f, word)) {
      warn(s, fmt::format("'{}' changes %sp in the delay slot of '{}', which has moved %sp already (the stack "
                          "is corrupted)", s.name, branch.name));
    }
  }

  void emit_data(const Statement& s) {
    int64_t v;
    if (s.name == ".align" || s.name == ".balign" || s.name == ".p2align" || s.name == ".space" ||
        s.name == ".skip") {
      // The fill byte.
      v = 0;
      // A bad fill byte is reported and nothing is written. Without the operand, padding is 0,
      // unlike gaps left by .org, which keep the image's 0xFF.
      if (s.args.size() >= 2 && !data_value(s, 1, 1, v)) return;
      for (uint64_t i = 0; i < s.bytes; ++i) put(s.address + i, static_cast<uint64_t>(v), 1);
      return;
    }
    if (s.name == ".incbin") {
      for (size_t i = 0; i < s.data.size(); ++i) put(s.address + i, static_cast<uint8_t>(s.data[i]), 1);
      return;
    }
    if (s.name == ".fill") {
      int64_t size = 1;
      v = 0;
      if (s.args.size() >= 2 && !arg_value(s, 1, true, size)) return;
      if (s.args.size() >= 3 && !data_value(s, 2, static_cast<unsigned>(std::min<int64_t>(size, 4)), v)) return;
      // An element's value fills at most its first four bytes and the rest are zero: `.fill 2, 6,
      // 0x01020304` writes 04 03 02 01 00 00 twice, 12 bytes in all.
      for (uint64_t at = 0; at < s.bytes; at += static_cast<uint64_t>(size)) {
        put(s.address + at, static_cast<uint32_t>(v), static_cast<unsigned>(std::min<int64_t>(size, 4)));
        for (int64_t i = 4; i < size; ++i) put(s.address + at + static_cast<uint64_t>(i), 0, 1);
      }
      return;
    }
    const unsigned size = data_size(s.name);
    // Only a warning; the data stays where it is and no padding is added.
    if (size > 1 && s.address % size != 0) {
      warn(s, fmt::format("'{}' at 0x{:06X}, not a multiple of {} (the processor reads {}-byte values "
                          "at multiples of {})", s.name, s.address, size, size, size));
    }
    uint64_t at = s.address;
    for (size_t i = 0; i < s.args.size(); ++i) {
      if (s.args[i][0] == '"') {
        std::string bytes, message;
        decode_string(s.args[i], bytes, message);
        if (s.name == ".asciz" || s.name == ".string") bytes.push_back('\0');
        for (char c : bytes) put(at++, static_cast<uint8_t>(c), 1);
        continue;
      }
      if (data_value(s, i, size, v)) put(at, static_cast<uint64_t>(v), size);
      // Steps on after a bad value too, so the values that follow keep their places and their
      // errors are reported in the same run.
      at += size;
    }
  }

  // The listing: every line read, with the address and contents of what it
  // assembled to. Instructions show their halfwords, data its bytes (eight a
  // row, at most four rows); '+' marks a line made by a macro, .rept or .irp,
  // once per level.
  std::string listing() const {
    struct Part {
      uint64_t address;
      uint64_t bytes;
      bool code;
    };
    // One list per line read, because a line may have produced several statements. A negative
    // `listed` means the statement belongs to no line of the listing.
    std::vector<std::vector<Part>> parts(expansion_.listing.size());
    for (const Statement& s : stmts_) {
      if (s.listed >= 0 && s.bytes > 0) {
        parts[static_cast<size_t>(s.listed)].push_back({s.address, s.bytes, s.kind == Statement::kInstruction});
      }
    }
    std::string out = fmt::format("; tavik-as listing of {}\n", options_.file_name);
    int file = 0;
    for (size_t i = 0; i < expansion_.listing.size(); ++i) {
      const ListedLine& l = expansion_.listing[i];
      if (l.file != file) {
        out += fmt::format("; {}\n", l.file == 0 ? options_.file_name : files_[static_cast<size_t>(l.file)]);
        file = l.file;
      }
      std::vector<std::pair<uint64_t, std::string>> rows;  // address, contents
      for (const Part& p : parts[i]) {
        // Parts have at least one byte, and the image reaches to the end of the last such
        // statement, so the pointer stays inside it.
        const uint8_t* b = program_.image.data() + (p.address - origin_);
        if (p.code) {
          std::string words;
          for (uint64_t k = 0; k + 1 < p.bytes; k += 2) {
            // Puts the halfword together again from the low-byte-first order that put() wrote.
            words += fmt::format("{}{:04X}", words.empty() ? "" : " ", b[k] | b[k + 1] << 8);
          }
          rows.emplace_back(p.address, words);
          continue;
        }
        // The limit of four counts rows already made for this line. 40 bytes show as four rows of
        // eight, the last ending in " ..."; 32 bytes fill the four rows exactly and get no dots.
        for (uint64_t k = 0; k < p.bytes && rows.size() < 4; k += 8) {
          std::string bytes;
          for (uint64_t j = k; j < std::min(p.bytes, k + 8); ++j) bytes += fmt::format("{}{:02X}", j == k ? "" : " ", b[j]);
          if (k + 8 < p.bytes && rows.size() == 3) bytes += " ...";
          rows.emplace_back(p.address + k, bytes);
        }
      }
      // Cut to four marks, the width of the column, so deeper nesting does not push the line
      // number aside.
      const std::string marks(static_cast<size_t>(std::min(l.depth, 4)), '+');
      // For a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves an
      // empty text.
      const std::string text(l.text.substr(0, l.text.find_last_not_of(" \t\r") + 1));
      const auto row = [&out](std::string r) {
        out += r.substr(0, r.find_last_not_of(' ') + 1) + "\n";
      };
      if (rows.empty()) row(fmt::format("{:6}  {:<24} {:<4}{:>5}  {}", "", "", marks, l.line, text));
      for (size_t r = 0; r < rows.size(); ++r) {
        // The line number and source text go on the first row; further rows show just address and
        // contents.
        row(fmt::format("{:06X}  {:<24} {:<4}", rows[r].first, rows[r].second, marks) +
            (r == 0 ? fmt::format("{:>5}  {}", l.line, text) : ""));
      }
    }
    return out;
  }

  // Called only from the emitting step, which runs once, so the rounds of settle() do not repeat a
  // warning.
  void warn(const Statement& s, std::string message) {
    if (program_.warnings.size() >= kKeptErrors) {
      ++dropped_warnings_;
      return;
    }
    Error e(s.line, std::move(message), file_name(s));
    e.notes = notes_for(expansion_, s.context);
    program_.warnings.push_back(std::move(e));
  }

  // Instructions after which the processor does not go on to the next
  // address (a delayed one after its slot).
  static bool ends_flow(const Statement& s) {
    // Calls and conditional branches are not listed, since execution can reach the address after
    // them.
    static const char* const kEnds[] = {"jp", "jp.d", "ret", "ret.d", "reti", "retd", "halt"};
    return std::any_of(std::begin(kEnds), std::end(kEnds), [&](const char* n) { return s.name == n; });
  }

  // Code whose last instruction runs on into data, a gap left by .org, or
  // (in an image) past the end of the program.
  void check_runs_on(const Statement* last, const Statement* before_last, const char* into) {
    // No instruction directly before means there is nothing that could run on.
    if (last == nullptr || ends_flow(*last)) return;
    // For "jp.d x" followed by one more instruction, the last one is the delay slot: it ends
    // nothing by itself, but the branch before it does.
    if (before_last && is_delayed_branch(*before_last) && ends_flow(*before_last)) return;
    warn(*last, fmt::format("execution runs on {} (no jp, ret or halt ends the code)", into));
  }

  void emit() {
    // Filled with 0xFF, so gaps left by .org and the reserved vector hold that value until
    // something is written there. Empty when no statement has bytes.
    program_.image.assign(emit_end_ > origin_ ? emit_end_ - origin_ : 0, 0xFF);
    const Statement* previous = nullptr;  // the instruction just before, when adjacent
    const Statement* before_previous = nullptr;
    for (size_t k = 0; k < stmts_.size(); ++k) {
      const Statement& s = stmts_[k];
      current_ = k;
      if (s.kind == Statement::kDirective && s.name == ".org") {
        if (s.address != (previous ? previous->address + previous->bytes : 0)) {
          check_runs_on(previous, before_previous, "into the gap before '.org'");
        }
        // What follows .org does not count as following the instruction before it, for the delay
        // slot check as well as for running on.
        previous = before_previous = nullptr;
      }
      // Assertions wait until now because the addresses are final. They have no bytes, so the
      // check must come before the skip below.
      if (s.kind == Statement::kDirective && s.name == ".assert") check_assertion(s);
      // Labels, constants and padding of length 0 are passed over without touching `previous`: the
      // instructions on either side are still adjacent in memory.
      if (s.bytes == 0) continue;
      if (!wrote_any_) lowest_ = s.address;  // statements are in address order
      wrote_any_ = true;
      if (s.kind == Statement::kInstruction) {
        emit_instruction(s, previous);
        before_previous = previous;
        previous = &s;
      } else {
        if (s.name != ".align") {
          check_runs_on(previous, before_previous, fmt::format("into data ('{}' on line {})", s.name, s.line).c_str());
        }
        emit_data(s);
        // After data there is no instruction to run on or to own a delay slot, and the warning
        // above is not given again for the next data directive.
        previous = before_previous = nullptr;
      }
    }
    if (image_mode_) check_runs_on(previous, before_previous, "past the end of the program");
    // Comes last, because it needs the final vector_bytes_ and lowest_.
    if (image_mode_) place_vector();
  }

  // .assert EXPR[, "MESSAGE"]: an error where EXPR is 0.
  void check_assertion(const Statement& s) {
    int64_t v;
    // An operand that cannot be evaluated has been reported by arg_value() and does not count as a
    // failed assertion as well.
    if (!arg_value(s, 0, true, v) || v != 0) return;
    std::string message;
    // `message` takes the decoded text or the decoding error; on failure it is overwritten with
    // the expression.
    if (s.args.size() < 2 || !decode_string(s.args[1], message, message)) {
      message = fmt::format("'{}' is 0", s.args[0]);
    }
    error(s, "assertion failed: " + message);
  }

  void place_vector() {
    // The source began with .org and wrote all four vector bytes itself, so they are kept. With 1
    // to 3 bytes written it is an error, and with none the vector is filled in below.
    if (!reserve_vector_ && vector_bytes_ == 4) return;
    if (vector_bytes_ != 0) {
      error(0, fmt::format("the reset vector at 0x{:06X} is only partly written", origin_));
      return;
    }
    // Without a label named "start" the vector points to the first address after it, or, in a
    // program that began with .org, to the lowest address written. A constant named "start" is not
    // considered.
    uint64_t target = reserve_vector_ ? start_ : lowest_;
    if (auto it = symbols_.find("start"); it != symbols_.end() && it->second.is_label) {
      target = stmts_[it->second.index].address;
    } else if (!wrote_any_) {
      error(0, "program is empty");
      return;
    }
    if (target & 1) {
      error(0, fmt::format("reset vector target 0x{:06X} is odd", target));
      return;
    }
    // A program that is nothing but the label "start" has an empty image, yet the vector still
    // needs its four bytes.
    if (program_.image.size() < 4) program_.image.resize(4, 0xFF);
    put(origin_, target, 4);
  }

  // A view of the caller's text, which must stay alive until run() is done.
  std::string_view source_;
  Options options_;
  std::vector<std::string> files_;  // [0] the main source's path, then each file read
  Expansion expansion_;
  size_t dropped_errors_ = 0;  // errors beyond kKeptErrors, counted only
  size_t dropped_warnings_ = 0;
  uint32_t origin_;
  bool image_mode_;
  bool reserve_vector_ = false;
  // Where layout() begins: the origin, or origin + 4 when the vector is reserved.
  uint64_t start_ = 0;
  uint64_t emit_end_ = 0;
  uint64_t lowest_ = 0;        // lowest address that received bytes
  bool wrote_any_ = false;
  uint64_t vector_bytes_ = 0;  // bytes the source wrote at origin..origin+3
  // Number of layouts so far; tells whether a constant's cached value is current.
  int pass_ = 0;
  Program program_;
  std::vector<Statement> stmts_;
  // Keyed by the full name, with the scope in front of names that start with '.'.
  std::map<std::string, Symbol> symbols_;
  std::map<std::string, std::vector<size_t>> numeric_;  // numeric local label -> its statements
  SymbolResolver resolve_;
};

std::string format_messages(const std::vector<Error>& list, std::string_view file,
                            std::string_view kind) {
  std::string out;
  for (const Error& e : list) {
    // An empty file name stands for the main source, which is shown under the name the caller
    // gives.
    const std::string_view name = e.file.empty() ? file : std::string_view(e.file);
    if (e.line > 0) {
      out += fmt::format("{}:{}: {}{}\n", name, e.line, kind, e.message);
    } else {
      out += fmt::format("{}: {}{}\n", name, kind, e.message);
    }
    for (const Note& n : e.notes) {
      out += fmt::format("  {} {}:{}\n", n.text, n.file.empty() ? file : std::string_view(n.file), n.line);
    }
  }
  return out;
}

}  // namespace

std::string Program::error_text(std::string_view file_name) const {
  return format_messages(errors, file_name, "");
}

std::string Program::warning_text(std::string_view file_name) const {
  return format_messages(warnings, file_name, "warning: ");
}

Program assemble(std::string_view source, uint32_t origin, std::string_view path,
                 const Options& options) {
  // Not an image: code starts right at `origin`, and no reset vector is reserved or written.
  return Assembler(source, path, origin, false, options).run();
}

Program assemble_image(std::string_view source, std::string_view path, const Options& options) {
  return Assembler(source, path, kFlashBase, true, options).run();
}

}  // namespace tavik_as

}  // namespace tavik
