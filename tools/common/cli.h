// The tools' command lines, read by CLI11 the same way in every tool.
//
// Each tool describes its options to a CLI::App made by `make_app`: --help
// then prints the tool's one-line description, its usage lines, the options
// with their descriptions and the footer (examples, exit statuses) on
// standard output and exits 0. A mistake on the command line is one line
// "tool: reason" on standard error, then the usage lines and where --help is,
// and the tool's usage exit status (2 in every tool).
//
// Conventions every tool gets: an option given twice keeps the last value (a
// repeatable option keeps all, in order); "--name=value" and "-Xvalue" read as
// "--name value" and "-X value"; "--" ends the options. Unknown options are
// not CLI11's errors: they are left in `extras` for the tool to name in its
// own words.
#pragma once

#include <CLI/CLI.hpp>

#include <map>
#include <string>
#include <vector>

namespace tavik::cli {

inline constexpr int kUsageStatus = 2;

// `usage`: the synopsis, one or more lines each starting "usage: " (or
// blanks, for a continuation); `footer`: what follows the options.
std::unique_ptr<CLI::App> make_app(const std::string& name, const std::string& description,
                                   const std::string& usage, const std::string& footer);

// The same conventions for a subcommand of `app`.
CLI::App* add_subcommand(CLI::App& app, const std::string& name, const std::string& description,
                         const std::string& footer = "");

// A repeatable option with one value each time it is given.
CLI::Option* add_repeatable(CLI::App& app, const std::string& names, std::vector<std::string>& values,
                            const std::string& description);

struct Parsed {
  bool go_on = false;  // false: exit with `status` (help printed, or a mistake reported)
  int status = 0;
};

// Parses `args` (without the program name). An option's value that is
// missing is "OPTION needs a value", or the text `needs_value` holds for it.
Parsed parse(CLI::App& app, std::vector<std::string> args,
             const std::map<std::string, std::string>& needs_value = {});
Parsed parse(CLI::App& app, int argc, char** argv, const std::map<std::string, std::string>& needs_value = {});

// The first argument no option or positional took (in `app` or the
// subcommand given), or "".
std::string first_extra(const CLI::App& app);

// Reports a mistake: "tool: reason", the usage lines and a pointer to --help,
// on standard error. The tool's usage exit status.
int usage_error(const CLI::App& app, const std::string& reason);

}  // namespace tavik::cli
