// Reading and writing the tools' files.
//
// Reading: a whole file, but never more than a bound the caller sets (an image,
// a save or a script has a largest size that can make sense; /dev/zero or a
// runaway file must not take the machine's memory). A directory, FIFO or
// socket where a file is expected is an error of its own.
//
// Writing: all of a set of files or none. Each is written under a temporary
// name beside the file it replaces and renamed over it once every file of the
// set is complete, so a reader never sees half a file and a failure leaves the
// old files as they were. A symbolic link is followed: its target is replaced
// and the link stays. A path that names something other than a regular file
// (/dev/null, a terminal, a FIFO) is written directly, never replaced; a
// directory is an error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik {

// Reads `path` whole into `out`. False with a one-line reason in `error`
// (without the path) when the file cannot be opened, is not a file, or holds
// more than `max_bytes` bytes.
bool read_file(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>& out, std::string& error);
bool read_text_file(const std::string& path, uint64_t max_bytes, std::string& out, std::string& error);

// Why `path` cannot be read as a file, in the words read_file uses ("No such
// file or directory", "is a directory, not a file", "is a FIFO (named pipe),
// not a file", "Permission denied", ...), or "" when it can (a regular file,
// or a device, which is read like one up to a bound). For checks before a
// run and for libraries that open files themselves.
std::string why_not_readable(const std::string& path);

// A part of a file: `length` bytes from `offset`, or everything from `offset`
// on when `length` is kToEnd. A regular file gives just those bytes (nothing
// else is read) and its size; a device is read from its start as far as the
// part reaches, never past `max_bytes`.
inline constexpr uint64_t kToEnd = UINT64_MAX;
struct FilePart {
  std::string bytes;        // the part, when `in_range` and no longer than max_bytes
  uint64_t size = 0;        // the file's size (a device: what it gave)
  bool in_range = false;    // false: the part reaches past the end; `size` tells
  bool past_bound = false;  // a device's part that reaches past max_bytes (nothing read)
};
// False with a one-line reason (as read_file's) when the file cannot be read,
// or is a device that goes on past `max_bytes` when read to its end. A part
// out of range or longer than `max_bytes` is no error here: `part` tells.
bool read_file_part(const std::string& path, uint64_t offset, uint64_t length, uint64_t max_bytes, FilePart& part,
                    std::string& error);

// What a path names now, for messages and checks before a run.
enum class PathKind { kMissing, kRegular, kDirectory, kOther };
PathKind path_kind(const std::string& path);

// Where writing `path` really lands: the final target of a chain of symbolic
// links (the path itself when it is no link). Empty with `error` set for a
// chain that loops or is too long.
std::string write_target(const std::string& path, std::string& error);

// Checks that `path` can be written (its folder exists and takes new files,
// or the file itself is writable), without writing anything. For tools that
// write at the end of a long run and want to fail before it.
bool check_writable(const std::string& path, std::string& error);

// One file of a set to write: its path and its whole contents.
struct OutputFile {
  std::string path;
  std::string contents;
};

// Writes every file of `files` or none (see above). False with a one-line
// message naming the file in `error`: "cannot write 'PATH': reason".
bool write_files(const std::vector<OutputFile>& files, std::string& error);
// One file; on failure `error` is the reason alone (the caller names the file).
bool write_file(const std::string& path, const void* data, size_t size, std::string& error);

}  // namespace tavik
