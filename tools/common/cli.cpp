/*
 * Wraps CLI11 so that a tool builds its parser, hands over its arguments and gets back either
 * leave to go on or an exit status. make_app installs a formatter that holds the usage text, and
 * usage_error finds it again through the root app, so that text is kept in one place. parse turns
 * CLI11's parse exceptions into printed text and a status. Options must be added after make_app or
 * add_subcommand, whose defaults apply to options created later. As extras are allowed, a tool has
 * to call first_extra after a successful parse to notice unknown arguments.
 */
#include "tools/common/cli.h"

#include <algorithm>
#include <cstdio>

namespace tavik::cli {

namespace {

// Our usage lines instead of CLI11's, and every subcommand's options in the
// main --help.
class Formatter : public CLI::Formatter {
 public:
  explicit Formatter(std::string usage) : usage_(std::move(usage)) {}
  std::string make_usage(const CLI::App*, std::string) const override {
    return usage_ + (usage_.empty() || usage_.back() == '\n' ? "" : "\n");
  }
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
    // All mode expands each subcommand with its options. The accept-all filter is needed because
    // get_subcommands without one returns the subcommands parsed on this command line, which may
    // be none.
    if (mode == CLI::AppFormatMode::Normal && app->get_parent() == nullptr &&
        !app->get_subcommands([](const CLI::App*) { return true; }).empty())
      mode = CLI::AppFormatMode::All;
    return CLI::Formatter::make_help(app, name, mode);
  }
  // "  --frames N   description", the description wrapped to the width of a
  // terminal under the column.
  std::string make_option(const CLI::Option* opt, bool is_positional) const override {
    std::string left = "  " + make_option_name(opt, is_positional);
    if (!is_positional && opt->get_type_size() != 0 && !opt->get_type_name().empty())
      left += " " + opt->get_type_name();
    const size_t column = get_column_width();
    std::string out = left;
    size_t at = left.size();
    // At least one space must part name and description. With column 26, a left part of 25
    // characters stays on the line, while one of 26 sends the description to the next line. This
    // also keeps column - at from wrapping around.
    if (at + 1 > column) {
      out += "\n";
      at = 0;
    }
    out += std::string(column - at, ' ');
    at = column;
    bool first = true;
    for (const std::string& word : words(make_option_desc(opt))) {
      // The 1 is the space before the word: at 94, a five-letter word ends exactly at 100 and
      // stays, a six-letter one wraps.
      if (!first && at + 1 + word.size() > kWidth) {
        out += "\n" + std::string(column, ' ');
        at = column;
      } else if (!first) {
        out += ' ';
        ++at;
      }
      out += word;
      at += word.size();
      first = false;
    }
    return out + "\n";
  }
  const std::string& usage() const { return usage_; }

 private:
  static constexpr size_t kWidth = 100;
  static std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && text[i] == ' ') ++i;
      const size_t start = i;
      while (i < text.size() && text[i] != ' ') ++i;
      if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
  }
  std::string usage_;
};

void conventions(CLI::App& app) {
  // Options are written --name or -n on every system: CLI11 would otherwise
  // read /path/to/file.s as an option on Windows.
  app.allow_windows_style_options(false);
  app.allow_extras();
  // Affects options created from here on, so it must run before the app gets its own;
  // add_repeatable overrides it for its option.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.set_help_flag("-h,--help", "print this help and exit");
}

const CLI::App& root_of(const CLI::App& app) {
  const CLI::App* a = &app;
  while (a->get_parent() != nullptr) a = a->get_parent();
  return *a;
}

// The option name CLI11 puts first in its message ("--frames: 1 required TEXT missing").
std::string option_in(const std::string& message) {
  const size_t colon = message.find(':');
  return colon == std::string::npos ? std::string() : message.substr(0, colon);
}

}  // namespace

std::unique_ptr<CLI::App> make_app(const std::string& name, const std::string& description,
                                   const std::string& usage, const std::string& footer) {
  auto app = std::make_unique<CLI::App>(description, name);
  conventions(*app);
  auto formatter = std::make_shared<Formatter>(usage);
  formatter->column_width(26);
  formatter->label("Positionals", "Arguments");
  formatter->label("OPTIONS", "options");
  app->formatter(formatter);
  if (!footer.empty()) app->footer(footer);
  return app;
}

CLI::App* add_subcommand(CLI::App& app, const std::string& name, const std::string& description,
                         const std::string& footer) {
  // The app owns the subcommand, so the returned pointer is valid as long as the app lives.
  CLI::App* sub = app.add_subcommand(name, description);
  conventions(*sub);  // its --help prints the main help, which shows every subcommand
  if (!footer.empty()) sub->footer(footer);
  return sub;
}

CLI::Option* add_repeatable(CLI::App& app, const std::string& names, std::vector<std::string>& values,
                            const std::string& description) {
  // values is bound by reference and filled during parse, so it must outlive that call. Without
  // the limit to one value, a vector option would also swallow the arguments after it.
  return app.add_option(names, values, description)
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
}

Parsed parse(CLI::App& app, std::vector<std::string> args, const std::map<std::string, std::string>& needs_value) {
  std::reverse(args.begin(), args.end());  // CLI11 takes them last first
  // CallForHelp and ArgumentMismatch both derive from ParseError, so the general handler has to
  // come last.
  try {
    app.parse(args);
  } catch (const CLI::CallForHelp&) {
    std::string help = app.help();
    if (!help.empty() && help.back() != '\n') help += '\n';
    std::fputs(help.c_str(), stdout);
    return {false, 0};
  } catch (const CLI::ArgumentMismatch& e) {
    const std::string option = option_in(e.what());
    // The keys of needs_value must be spelled as CLI11 names the option in its message, such as
    // "--frames".
    const auto special = needs_value.find(option);
    return {false, usage_error(app, special != needs_value.end() ? special->second
                                    : option.empty() ? std::string(e.what())
                                                     : option + " needs a value")};
  } catch (const CLI::ParseError& e) {
    return {false, usage_error(app, e.what())};
  }
  return {true, 0};
}

Parsed parse(CLI::App& app, int argc, char** argv, const std::map<std::string, std::string>& needs_value) {
  return parse(app, std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + std::max(argc, 1)), needs_value);
}

std::string first_extra(const CLI::App& app) {
  // The app's own leftovers win over a subcommand's, whatever their order on the command line.
  if (!app.remaining().empty()) return app.remaining().front();
  for (const CLI::App* sub : app.get_subcommands()) {
    if (!sub->remaining().empty()) return sub->remaining().front();
  }
  return "";
}

int usage_error(const CLI::App& app, const std::string& reason) {
  const CLI::App& root = root_of(app);
  // The root keeps its own reference to the formatter, so the raw pointer outlives the temporary
  // shared_ptr. For a formatter of another type the cast gives null and the usage lines are left
  // out.
  const auto* formatter = dynamic_cast<const Formatter*>(root.get_formatter().get());
  std::string text = root.get_name() + ": " + reason + "\n";
  if (formatter != nullptr && !formatter->usage().empty()) {
    text += formatter->usage();
    if (text.back() != '\n') text += '\n';
  }
  text += "(" + root.get_name() + " --help lists the options)\n";
  std::fputs(text.c_str(), stderr);
  return kUsageStatus;
}

}  // namespace tavik::cli
