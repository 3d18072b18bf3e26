// The assembler's passes: parse, settle the layout (instruction sizes only
// grow, so it reaches a fixed point), then encode and place the bytes.
#include "tools/as/assembler.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/as/encoder.h"
#include "tools/as/expression.h"
#include "tools/as/source.h"

namespace tavik_as {

namespace {

constexpr uint32_t kFlashBase = 0xC00000;
constexpr uint64_t kMaxProgramBytes = uint64_t{16} << 20;  // beyond any memory of the machine
constexpr uint64_t kAddressLimit = uint64_t{1} << 32;
constexpr int kMaxPasses = 64;

struct Symbol {
  int line = 0;
  int file = 0;
  bool is_label = true;
  std::string expr;  // .equ
  int64_t here = 0;  // address of the .equ, the value of "." in it
  int64_t value = 0;
  bool has_value = false;
  int cached_pass = -1;  // .equ value cache
  bool evaluating = false;
};

class Assembler {
 public:
  Assembler(std::string_view source, std::string_view path, uint32_t origin, bool image,
            const Options& options)
      : source_(source), options_(options), origin_(origin), image_mode_(image) {
    files_.emplace_back(path);
    resolve_ = [this](std::string_view name, int64_t& v, std::string& error) {
      return lookup(name, v, error);
    };
  }

  Program run() {
    program_.origin = origin_;
    stmts_ = parse_source(source_, program_.errors, options_.disasm_syntax);
    std::vector<std::string> open{key(files_[0])};
    stmts_ = expand_includes(std::move(stmts_), open);
    collect_symbols();
    start_ = origin_;
    if (image_mode_) {
      reserve_vector_ = true;
      for (const Statement& s : stmts_) {
        if (s.kind == Statement::kLabel || s.name == ".equ") continue;
        reserve_vector_ = s.name != ".org";
        break;
      }
      if (reserve_vector_) start_ = origin_ + 4;
    }
    for (Statement& s : stmts_) {
      if (s.kind == Statement::kInstruction) s.words = s.name == "li" ? 3 : 1;
    }
    if (!settle()) {
      program_.errors.push_back({0, "layout does not settle"});
    } else if (layout(true)) {
      emit();
    }
    // In source order: by file (in the order they were first included), then line.
    const auto order = [this](const Error& e) {
      const auto it = std::find(files_.begin() + 1, files_.end(), e.file);
      return std::pair{e.file.empty() ? 0 : it - files_.begin(), e.line};
    };
    std::stable_sort(program_.errors.begin(), program_.errors.end(),
                     [&](const Error& a, const Error& b) { return order(a) < order(b); });
    if (program_.ok()) {
      for (const auto& [name, sym] : symbols_) {
        if (sym.is_label && sym.has_value) program_.labels[name] = static_cast<uint32_t>(sym.value);
      }
    } else {
      program_.image.clear();
      program_.lines.clear();
    }
    return std::move(program_);
  }

 private:
  // Errors of the program as a whole.
  void error(int line, std::string message) { program_.errors.push_back({line, std::move(message)}); }
  void error(const Statement& s, std::string message) {
    program_.errors.push_back({s.line, std::move(message), file_name(s)});
  }
  // "" for the main source (its name is the caller's), else the included file's path.
  std::string file_name(const Statement& s) const { return s.file == 0 ? "" : files_[s.file]; }

  // The identity of a file for the cycle test.
  static std::string key(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(path.empty() ? "." : path, ec);
    return ec ? path : p.string();
  }

  // Replaces every `.include "file"` by the statements of that file, read
  // relative to the directory of the file that includes it. `open` holds the
  // files being included, outermost first, to refuse a cycle.
  std::vector<Statement> expand_includes(std::vector<Statement> in, std::vector<std::string>& open) {
    std::vector<Statement> out;
    for (Statement& s : in) {
      if (s.kind != Statement::kDirective || s.name != ".include") {
        out.push_back(std::move(s));
        continue;
      }
      const std::string arg = s.args.size() == 1 ? s.args[0] : "";
      if (arg.size() < 3 || arg.front() != '"' || arg.back() != '"') {
        error(s, "'.include' takes one file name in double quotes");
        continue;
      }
      const std::filesystem::path dir = std::filesystem::path(files_[s.file]).parent_path();
      const std::string path = (dir / arg.substr(1, arg.size() - 2)).string();
      const std::string id = key(path);
      if (std::find(open.begin(), open.end(), id) != open.end()) {
        error(s, fmt::format("include cycle: '{}' is already being included", path));
        continue;
      }
      std::error_code ec;
      if (std::filesystem::is_directory(path, ec)) {
        error(s, fmt::format("cannot read '{}': it is a directory", path));
        continue;
      }
      std::ifstream file(path, std::ios::binary);
      if (!file) {
        error(s, fmt::format("cannot read '{}': {}", path, std::strerror(errno)));
        continue;
      }
      std::ostringstream text;
      text << file.rdbuf();
      const int index = static_cast<int>(files_.size());
      files_.push_back(path);
      std::vector<Error> errors;
      std::vector<Statement> inner = parse_source(text.str(), errors, options_.disasm_syntax);
      for (Error& e : errors) program_.errors.push_back({e.line, std::move(e.message), path});
      for (Statement& t : inner) t.file = index;
      open.push_back(id);
      for (Statement& t : expand_includes(std::move(inner), open)) out.push_back(std::move(t));
      open.pop_back();
    }
    return out;
  }

  bool define(const std::string& name, const Statement& s, Symbol sym) {
    if (auto it = symbols_.find(name); it != symbols_.end()) {
      const Symbol& first = it->second;
      const std::string where =
          first.file == s.file ? fmt::format("on line {}", first.line)
          : first.file == 0    ? fmt::format("on line {} of the main source", first.line)
                               : fmt::format("at {}:{}", files_[first.file], first.line);
      error(s, fmt::format("label '{}' defined twice (first {})", name, where));
      return false;
    }
    sym.line = s.line;
    sym.file = s.file;
    symbols_.emplace(name, std::move(sym));
    return true;
  }

  // Labels and .equ names; checks directive arguments once.
  void collect_symbols() {
    std::vector<Statement> kept;
    for (Statement& s : stmts_) {
      if (s.kind == Statement::kLabel) {
        define(s.name, s, Symbol{});
      } else if (s.kind == Statement::kDirective) {
        if (!check_directive(s)) continue;
        if (s.name == ".equ") {
          Symbol sym;
          sym.is_label = false;
          sym.expr = s.args[1];
          define(s.args[0], s, std::move(sym));
        }
      }
      kept.push_back(std::move(s));
    }
    stmts_ = std::move(kept);
  }

  bool check_directive(const Statement& s) {
    size_t lo = 1, hi = 1;
    if (s.name == ".org") {
    } else if (s.name == ".align" || s.name == ".space") {
      hi = 2;
    } else if (s.name == ".byte" || s.name == ".half" || s.name == ".word") {
      hi = SIZE_MAX;
    } else if (s.name == ".equ") {
      lo = hi = 2;
    } else {
      error(s, fmt::format("unknown directive '{}'", s.name));
      return false;
    }
    if (s.args.size() < lo || s.args.size() > hi) {
      error(s, fmt::format("wrong number of operands for '{}'", s.name));
      return false;
    }
    for (size_t i = 0; i < s.args.size(); ++i) {
      std::string message;
      if (s.args[i].empty()) {
        error(s, "missing operand");
        return false;
      }
      if (s.name == ".equ" && i == 0) {
        const std::string& n = s.args[0];
        bool ident = is_identifier_start(n[0]) && n != ".";
        for (char c : n) ident = ident && is_identifier_char(c);
        if (!ident) {
          error(s, fmt::format("bad operand '{}'", n));
          return false;
        }
      } else if (!check_expression(s.args[i], message)) {
        error(s, message);
        return false;
      }
    }
    return true;
  }

  bool lookup(std::string_view name, int64_t& v, std::string& message) {
    auto it = symbols_.find(std::string(name));
    if (it == symbols_.end() || (it->second.is_label && !it->second.has_value)) {
      message = fmt::format("undefined label '{}'", name);
      return false;
    }
    Symbol& sym = it->second;
    if (sym.is_label) {
      v = sym.value;
      return true;
    }
    if (sym.cached_pass == pass_) {
      v = sym.value;
      return true;
    }
    if (sym.evaluating) {
      message = fmt::format("circular definition of '{}'", name);
      return false;
    }
    sym.evaluating = true;
    const bool ok = evaluate(sym.expr, sym.here, resolve_, v, message);
    sym.evaluating = false;
    if (ok) {
      sym.value = v;
      sym.cached_pass = pass_;
    }
    return ok;
  }

  bool eval(const std::string& expr, int64_t here, int64_t& v, std::string& message) {
    return evaluate(expr, here, resolve_, v, message);
  }

  // Re-lays out until no instruction needs more words than it has.
  bool settle() {
    for (int i = 0; i < kMaxPasses; ++i) {
      if (!layout(false)) return true;  // the final layout reports why
      bool grew = false;
      for (Statement& s : stmts_) {
        if (s.kind != Statement::kInstruction) continue;
        EncodeContext c;
        c.address = static_cast<uint32_t>(s.address);
        c.min_words = s.words;
        c.resolve = &resolve_;
        std::vector<uint16_t> words;
        if (encode_instruction(s, c, words) && words.size() > s.words) {
          s.words = static_cast<unsigned>(words.size());
          grew = true;
        }
      }
      if (!grew) return true;
    }
    return false;
  }

  // Assigns addresses and label values. Only the final pass reports errors.
  bool layout(bool final) {
    ++pass_;
    uint64_t pc = start_;
    emit_end_ = 0;
    for (Statement& s : stmts_) {
      s.address = pc;
      s.bytes = 0;
      std::string message;
      int64_t v = 0;
      switch (s.kind) {
        case Statement::kLabel: {
          Symbol& sym = symbols_.at(s.name);
          sym.value = static_cast<int64_t>(pc);
          sym.has_value = true;
          break;
        }
        case Statement::kInstruction:
          if (final && (pc & 1)) error(s, fmt::format("instruction at odd address 0x{:06X}", pc));
          s.bytes = 2u * s.words;
          break;
        case Statement::kDirective:
          if (s.name == ".equ") {
            symbols_.at(s.args[0]).here = static_cast<int64_t>(pc);
          } else if (s.name == ".org") {
            if (!eval(s.args[0], static_cast<int64_t>(pc), v, message)) {
              if (final) error(s, message);
            } else if (v < static_cast<int64_t>(pc) || v >= static_cast<int64_t>(kAddressLimit)) {
              if (final) {
                error(s, fmt::format("'.org' moves backwards (0x{:X} < 0x{:X})", v, pc));
              }
            } else {
              pc = static_cast<uint64_t>(v);
              s.address = pc;
            }
          } else if (s.name == ".align") {
            if (!eval(s.args[0], static_cast<int64_t>(pc), v, message)) {
              if (final) error(s, message);
            } else if (v < 1 || v > (1 << 24) || (v & (v - 1)) != 0) {
              if (final) error(s, fmt::format("bad alignment {} (a power of two up to 16 MiB)", v));
            } else {
              const uint64_t n = static_cast<uint64_t>(v);
              s.bytes = (n - pc % n) % n;
            }
          } else if (s.name == ".space") {
            if (!eval(s.args[0], static_cast<int64_t>(pc), v, message)) {
              if (final) error(s, message);
            } else if (v < 0 || static_cast<uint64_t>(v) > kMaxProgramBytes) {
              if (final) error(s, fmt::format("'.space' size out of range ({})", v));
            } else {
              s.bytes = static_cast<uint64_t>(v);
            }
          } else {
            s.bytes = s.args.size() * data_size(s.name);
          }
          break;
      }
      pc += s.bytes;
      if (s.bytes > 0) emit_end_ = pc;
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

  static uint64_t data_size(const std::string& directive) {
    return directive == ".byte" ? 1 : directive == ".half" ? 2 : 4;
  }

  void put(uint64_t address, uint64_t value, unsigned size) {
    for (unsigned i = 0; i < size; ++i) {
      program_.image[address - origin_ + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    if (address < origin_ + 4) vector_bytes_ += std::min<uint64_t>(size, origin_ + 4 - address);
  }

  bool fill_value(const Statement& s, uint8_t& fill) {
    fill = 0;
    if (s.args.size() < 2) return true;
    int64_t v;
    std::string message;
    if (!eval(s.args[1], static_cast<int64_t>(s.address), v, message)) {
      error(s, message);
      return false;
    }
    if (v < -128 || v > 255) {
      error(s, fmt::format("immediate out of range ({} not in -128..255)", v));
      return false;
    }
    fill = static_cast<uint8_t>(v);
    return true;
  }

  // Delayed branches whose slot must not hold an ext prefix. jp.d through a
  // register never branches (the processor faults on it).
  static bool is_delayed_branch(const Statement& s) {
    if (s.name == "retd") return true;
    const size_t n = s.name.size();
    if (n < 3 || s.name.compare(n - 2, 2, ".d") != 0) return false;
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
    if (!c.warning.empty()) program_.warnings.push_back({s.line, c.warning, file_name(s)});
    if (words.size() != s.words) {
      error(s, "internal error: instruction size changed after layout");
      return;
    }
    for (size_t i = 0; i < words.size(); ++i) {
      put(s.address + 2 * i, words[i], 2);
      program_.lines.push_back({static_cast<uint32_t>(s.address + 2 * i), s.line, file_name(s)});
    }
    if (previous && is_delayed_branch(*previous) && (words[0] & 0xE000) == 0xC000) {
      program_.warnings.push_back(
          {s.line,
           fmt::format("ext prefix in the delay slot of '{}' (the processor faults)", previous->name),
           file_name(s)});
    }
  }

  void emit_data(const Statement& s) {
    if (s.name == ".align" || s.name == ".space") {
      uint8_t fill;
      if (!fill_value(s, fill)) return;
      for (uint64_t i = 0; i < s.bytes; ++i) put(s.address + i, fill, 1);
      return;
    }
    const unsigned size = static_cast<unsigned>(data_size(s.name));
    if (size > 1 && s.address % size != 0) {
      warn(s, fmt::format("'{}' at 0x{:06X}, not a multiple of {} (the processor reads {}-byte values "
                          "at multiples of {})", s.name, s.address, size, size, size));
    }
    const int64_t lo = -(int64_t{1} << (8 * size - 1));
    const int64_t hi = static_cast<int64_t>((uint64_t{1} << (8 * size)) - 1);
    for (size_t i = 0; i < s.args.size(); ++i) {
      const uint64_t at = s.address + i * size;
      int64_t v;
      std::string message;
      if (!eval(s.args[i], static_cast<int64_t>(at), v, message)) {
        error(s, message);
      } else if (v < lo || v > hi) {
        error(s, fmt::format("immediate out of range ({} not in {}..{})", v, lo, hi));
      } else {
        put(at, static_cast<uint64_t>(v), size);
      }
    }
  }

  void warn(const Statement& s, std::string message) {
    program_.warnings.push_back({s.line, std::move(message), file_name(s)});
  }

  // Instructions after which the processor does not go on to the next
  // address (a delayed one after its slot).
  static bool ends_flow(const Statement& s) {
    static const char* const kEnds[] = {"jp", "jp.d", "ret", "ret.d", "reti", "retd", "halt"};
    return std::any_of(std::begin(kEnds), std::end(kEnds), [&](const char* n) { return s.name == n; });
  }

  // Code whose last instruction runs on into data, a gap left by .org, or
  // (in an image) past the end of the program.
  void check_runs_on(const Statement* last, const Statement* before_last, const char* into) {
    if (last == nullptr || ends_flow(*last)) return;
    if (before_last && is_delayed_branch(*before_last) && ends_flow(*before_last)) return;
    warn(*last, fmt::format("execution runs on {} (no jp, ret or halt ends the code)", into));
  }

  void emit() {
    program_.image.assign(emit_end_ > origin_ ? emit_end_ - origin_ : 0, 0xFF);
    const Statement* previous = nullptr;  // the instruction just before, when adjacent
    const Statement* before_previous = nullptr;
    for (const Statement& s : stmts_) {
      if (s.kind == Statement::kDirective && s.name == ".org") {
        if (s.address != (previous ? previous->address + previous->bytes : 0)) {
          check_runs_on(previous, before_previous, "into the gap before '.org'");
        }
        previous = before_previous = nullptr;
      }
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
        previous = before_previous = nullptr;
      }
    }
    if (image_mode_) check_runs_on(previous, before_previous, "past the end of the program");
    if (image_mode_) place_vector();
  }

  void place_vector() {
    if (!reserve_vector_ && vector_bytes_ == 4) return;
    if (vector_bytes_ != 0) {
      error(0, fmt::format("the reset vector at 0x{:06X} is only partly written", origin_));
      return;
    }
    uint64_t target = reserve_vector_ ? start_ : lowest_;
    if (auto it = symbols_.find("start"); it != symbols_.end() && it->second.is_label) {
      target = static_cast<uint64_t>(it->second.value);
    } else if (!wrote_any_) {
      error(0, "program is empty");
      return;
    }
    if (target & 1) {
      error(0, fmt::format("reset vector target 0x{:06X} is odd", target));
      return;
    }
    if (program_.image.size() < 4) program_.image.resize(4, 0xFF);
    put(origin_, target, 4);
  }

  std::string_view source_;
  Options options_;
  std::vector<std::string> files_;  // [0] the main source's path, then each included file
  uint32_t origin_;
  bool image_mode_;
  bool reserve_vector_ = false;
  uint64_t start_ = 0;
  uint64_t emit_end_ = 0;
  uint64_t lowest_ = 0;        // lowest address that received bytes
  bool wrote_any_ = false;
  uint64_t vector_bytes_ = 0;  // bytes the source wrote at origin..origin+3
  int pass_ = 0;
  Program program_;
  std::vector<Statement> stmts_;
  std::map<std::string, Symbol> symbols_;
  SymbolResolver resolve_;
};

std::string format_messages(const std::vector<Error>& list, std::string_view file,
                            std::string_view kind) {
  std::string out;
  for (const Error& e : list) {
    const std::string_view name = e.file.empty() ? file : std::string_view(e.file);
    if (e.line > 0) {
      out += fmt::format("{}:{}: {}{}\n", name, e.line, kind, e.message);
    } else {
      out += fmt::format("{}: {}{}\n", name, kind, e.message);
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
  return Assembler(source, path, origin, false, options).run();
}

Program assemble_image(std::string_view source, std::string_view path, const Options& options) {
  return Assembler(source, path, kFlashBase, true, options).run();
}

}  // namespace tavik_as
