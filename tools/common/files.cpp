#include "tools/common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace tavik {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Without O_BINARY Windows may translate line ends, and the bytes read or written would differ
// from those in the file.
constexpr int kBinary = O_BINARY;
int close_fd(int fd) { return _close(fd); }
// The count is an unsigned here, so the callers ask for at most 64 KiB or 1 GiB at a time.
long long read_fd(int fd, void* p, size_t n) { return _read(fd, p, static_cast<unsigned>(n)); }
long long write_fd(int fd, const void* p, size_t n) { return _write(fd, p, static_cast<unsigned>(n)); }
// Reports success, because write_set takes a nonzero result for a failed write.
int sync_fd(int) { return 0; }
int process_id() { return _getpid(); }
#else
constexpr int kBinary = 0;
int close_fd(int fd) { return ::close(fd); }
long long read_fd(int fd, void* p, size_t n) { return ::read(fd, p, n); }
long long write_fd(int fd, const void* p, size_t n) { return ::write(fd, p, n); }
int sync_fd(int fd) { return ::fsync(fd); }
int process_id() { return static_cast<int>(::getpid()); }
#endif

std::string size_text(uint64_t bytes) {
  char text[64];
  // The largest unit that divides the count exactly is used, so nothing is rounded: 1048576 gives
  // "1 MiB", 1572864 gives "1536 KiB" and 1500 gives "1500 bytes".
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) {
    std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>(bytes >> 20));
  } else if (bytes >= 1024 && bytes % 1024 == 0) {
    std::snprintf(text, sizeof text, "%llu KiB", static_cast<unsigned long long>(bytes >> 10));
  } else {
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  }
  return text;
}

// Why `st` is no file to read, or empty when it is one (or a device, which is
// read up to the bound like a file).
std::string not_a_file(fs::file_type type) {
  // A missing path falls into the default too; the open or access that follows reports it through
  // errno. The callers ask before opening because opening a FIFO for reading can block until a
  // writer appears.
  switch (type) {
    case fs::file_type::directory: return "is a directory, not a file";
    case fs::file_type::fifo: return "is a FIFO (named pipe), not a file";
    case fs::file_type::socket: return "is a socket, not a file";
    default: return "";
  }
}

bool write_all_fd(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const size_t chunk = std::min<size_t>(size - done, size_t{1} << 30);
    const long long n = write_fd(fd, data + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes sets no errno, so EIO gives the caller a reason to report; trying again
      // could loop forever.
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// A new, empty file beside `target` (so that the rename stays on one file
// system) with the permissions the target has or a new file would get.
int create_temporary(const std::string& target, std::string& name) {
  // Process id and counter keep names apart between processes and within one, so a target listed
  // twice still gets two temporaries.
  static std::atomic<unsigned> counter{0};
  mode_t mode = 0666;
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target + ".tmp-" + std::to_string(process_id()) + "-" + std::to_string(counter++);
    // O_EXCL refuses a name that exists instead of writing into another run's file. EEXIST moves
    // on to the next counter value; another errno ends the search.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | kBinary, mode);
    if (fd >= 0) {
#ifndef _WIN32
      // An existing file's mode as it was; a new file's as the umask allows.
      if (mode != 0666) ::fchmod(fd, mode);
#endif
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// The folder that holds `file` ("." for a bare name).
std::string folder_of(const std::string& file) {
  const fs::path folder = fs::path(file).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

// A rename changes the folder, so syncing the file alone may not preserve it across a crash.
// Failures are ignored, as the new file is already in place.
void sync_folder(const std::string& file) {
#ifndef _WIN32
  const std::string folder = folder_of(file);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
#else
  (void)file;
#endif
}

// Opens `path` to read: the descriptor and what kind of file it is, or -1
// with the one-line reason (a directory, a FIFO, the system's error).
int open_to_read(const std::string& path, fs::file_type& type, std::string& error) {
  std::error_code ec;
  type = fs::status(path, ec).type();
  if (const std::string why = not_a_file(type); !why.empty()) {
    error = why;
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | kBinary);
  if (fd < 0) error = std::strerror(errno);
  return fd;
}

// A name in `temporary` stands for a file still to be renamed or removed; clearing it ends that
// duty, and discard then passes over it.
struct Planned {
  std::string target;     // where the bytes land
  std::string temporary;  // written and renamed over `target`; empty: write `target` directly
};

}  // namespace

std::string why_not_readable(const std::string& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (const std::string why = not_a_file(st.type()); !why.empty()) return why;
#ifdef _WIN32
  const int fd = ::open(path.c_str(), O_RDONLY | kBinary);
  if (fd < 0) return std::strerror(errno);
  close_fd(fd);
#else
  if (::access(path.c_str(), R_OK) != 0) return std::strerror(errno);
#endif
  return "";
}

PathKind path_kind(const std::string& path) {
  std::error_code ec;
  // Links are followed: a link to a directory counts as a directory, a dangling one as missing.
  const fs::file_status st = fs::status(path, ec);
  switch (st.type()) {
    case fs::file_type::not_found: return PathKind::kMissing;
    case fs::file_type::regular: return PathKind::kRegular;
    case fs::file_type::directory: return PathKind::kDirectory;
    // When the lookup itself fails, for instance in a folder that may not be searched, ec is set
    // and the path counts as missing. Devices, FIFOs and sockets come here without an error.
    default: return ec ? PathKind::kMissing : PathKind::kOther;
  }
}

bool read_file(const std::string& path, uint64_t max_bytes, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  fs::file_type type{};
  const int fd = open_to_read(path, type, error);
  if (fd < 0) return false;
  // Read up to one byte past the bound: that byte tells a file of exactly
  // max_bytes from a larger one.
  std::error_code ec;
  if (type == fs::file_type::regular) {
    const uint64_t size = fs::file_size(path, ec);
    if (!ec && size <= max_bytes) out.reserve(static_cast<size_t>(size));
  }
  uint8_t buffer[65536];
  for (;;) {
    const uint64_t room = max_bytes + 1 - out.size();
    const long long n = read_fd(fd, buffer, static_cast<size_t>(std::min<uint64_t>(room, sizeof buffer)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      close_fd(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
    if (out.size() > max_bytes) {
      close_fd(fd);
      out.clear();
      out.shrink_to_fit();
      error = "is larger than " + size_text(max_bytes) + ", more than this can be";
      return false;
    }
  }
  close_fd(fd);
  return true;
}

bool read_file_part(const std::string& path, uint64_t offset, uint64_t length, uint64_t max_bytes, FilePart& part,
                    std::string& error) {
  part = FilePart{};
  const bool to_end = length == kToEnd;
  fs::file_type type{};
  const int fd = open_to_read(path, type, error);
  if (fd < 0) return false;
  std::error_code ec;
  // Reads up to `n` bytes at the file's current place; what it got.
  auto read_up_to = [&](char* into, uint64_t n, uint64_t& got) {
    got = 0;
    while (got < n) {
      const long long r = read_fd(fd, into + got, static_cast<size_t>(std::min<uint64_t>(n - got, 1u << 30)));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return false;
      if (r == 0) break;
      got += static_cast<uint64_t>(r);
    }
    return true;
  };
  auto in_range = [&](uint64_t take) { return offset <= part.size && take <= part.size - offset; };
  bool ok = true;
  if (type == fs::file_type::regular) {
    part.size = fs::file_size(path, ec);
    if (ec) {
      error = ec.message();
      close_fd(fd);
      return false;
    }
    const uint64_t take = to_end ? part.size - std::min(offset, part.size) : length;
    part.in_range = in_range(take);
    if (part.in_range && take <= max_bytes) {
      part.bytes.resize(static_cast<size_t>(take));
      uint64_t got = 0;
#ifdef _WIN32
      const bool placed = _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) >= 0;
#else
      const bool placed = ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
#endif
      if (!placed || !read_up_to(part.bytes.data(), take, got)) {
        error = std::strerror(errno);
        ok = false;
      } else if (got != take) {
        error = "the file ended early (changed while read?)";
        ok = false;
      }
    }
  } else if (!to_end && (offset > max_bytes || length > max_bytes - offset)) {
    // A device: read from its start up to the end of the part, or one byte
    // past the bound when the part runs to its end (that byte tells a device
    // that ends from one that goes on).
    part.past_bound = true;
  } else {
    const uint64_t reach = to_end ? max_bytes + 1 : offset + length;
    std::string all(static_cast<size_t>(reach), '\0');
    if (!read_up_to(all.data(), reach, part.size)) {
      error = std::strerror(errno);
      ok = false;
    } else if (part.size > max_bytes) {
      error = "is larger than " + size_text(max_bytes) + ", more than this can be";
      ok = false;
    } else {
      const uint64_t take = to_end ? part.size - std::min(offset, part.size) : length;
      part.in_range = in_range(take);
      if (part.in_range) part.bytes = all.substr(static_cast<size_t>(offset), static_cast<size_t>(take));
    }
  }
  close_fd(fd);
  if (!ok) part.bytes.clear();
  return ok;
}

bool read_text_file(const std::string& path, uint64_t max_bytes, std::string& out, std::string& error) {
  std::vector<uint8_t> bytes;
  // On failure `out` keeps its old contents.
  if (!read_file(path, max_bytes, bytes, error)) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

// Renaming over a link would replace the link itself, so the writers need the path it leads to. A
// path that does not exist is no link and is returned as it stands, which lets new files through.
std::string write_target(const std::string& path, std::string& error) {
  fs::path p = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p, ec))) return p.string();
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) {
      error = ec.message();
      return "";
    }
    // A relative link counts from the folder that holds it: out/latest pointing to ../v2/a gives
    // out/../v2/a.
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  error = "too many levels of symbolic links";
  return "";
}

bool check_writable(const std::string& path, std::string& error) {
  const std::string target = write_target(path, error);
  if (target.empty()) return false;
  switch (path_kind(target)) {
    case PathKind::kDirectory:
      error = "is a directory";
      return false;
    case PathKind::kRegular:
    case PathKind::kOther:
      // A rename needs write permission on the folder, not on the file; asking for both makes a
      // write-protected file count as not writable.
      if (::access(target.c_str(), W_OK) != 0) {
        error = std::strerror(errno);
        return false;
      }
      // A device or FIFO is written in place, so its folder does not matter.
      if (path_kind(target) == PathKind::kOther) return true;
      break;
    case PathKind::kMissing: break;
  }
  // A regular file is replaced through a new file in its folder: the folder
  // must take one.
  const std::string folder = folder_of(target);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    error = "its folder " + folder + " does not exist";
    return false;
  }
  if (::access(folder.c_str(), W_OK) != 0) {
    error = "its folder " + folder + " cannot be written: " + std::strerror(errno);
    return false;
  }
  return true;
}

namespace {

// Writes the set; on failure `why` is the reason and `failed` the file's index.
bool write_set(const std::vector<OutputFile>& files, std::string& why_out, size_t& failed) {
  // Until the first pass has finished no target is touched, so a failure there leaves them all as
  // they were. A failure in the second pass keeps the files already put in place and removes the
  // remaining temporaries.
  std::vector<Planned> plan(files.size());
  auto discard = [&plan]() {
    for (const Planned& p : plan)
      if (!p.temporary.empty()) std::remove(p.temporary.c_str());
  };
  // The reason arrives as a finished string, so the removals in discard cannot spoil it by
  // changing errno.
  auto fail = [&](size_t index, const std::string& why) {
    discard();
    why_out = why;
    failed = index;
    return false;
  };
  // First every regular file complete under its temporary name...
  for (size_t i = 0; i < files.size(); ++i) {
    std::string why;
    plan[i].target = write_target(files[i].path, why);
    if (plan[i].target.empty()) return fail(i, why);
    const PathKind kind = path_kind(plan[i].target);
    if (kind == PathKind::kDirectory) return fail(i, "it is a directory");
    if (kind == PathKind::kOther) continue;  // a device or FIFO: written directly below
    const int fd = create_temporary(plan[i].target, plan[i].temporary);
    if (fd < 0) {
      const int err = errno;
      // create_temporary leaves the last name it tried, which may be another's file; discard must
      // not delete it.
      plan[i].temporary.clear();
      return fail(i, std::strerror(err));
    }
    // Synced before the rename, so that a crash does not leave the target's name on data that had
    // not reached the disk.
    const bool ok = write_all_fd(fd, files[i].contents.data(), files[i].contents.size()) && sync_fd(fd) == 0;
    const int err = errno;
    // close_fd stands first so that the descriptor is released even after a failed write. A close
    // can itself report a write error: its errno counts if all went well before, otherwise the one
    // saved above.
    if (close_fd(fd) != 0 || !ok) return fail(i, std::strerror(ok ? errno : err));
  }
  // ...then all put in place.
  for (size_t i = 0; i < files.size(); ++i) {
    if (plan[i].temporary.empty()) {
      // Without O_CREAT, a device that has vanished since the first pass is an error rather than a
      // new regular file.
      const int fd = ::open(plan[i].target.c_str(), O_WRONLY | kBinary);
      if (fd < 0) return fail(i, std::strerror(errno));
      const bool ok = write_all_fd(fd, files[i].contents.data(), files[i].contents.size());
      const int err = errno;
      close_fd(fd);
      if (!ok) return fail(i, std::strerror(err));
      continue;
    }
    std::error_code ec;
    fs::rename(plan[i].temporary, plan[i].target, ec);
    if (ec) return fail(i, ec.message());
    plan[i].temporary.clear();
    sync_folder(plan[i].target);
  }
  return true;
}

}  // namespace

bool write_files(const std::vector<OutputFile>& files, std::string& error) {
  size_t failed = 0;
  std::string why;
  if (write_set(files, why, failed)) return true;
  // Names the path as the caller gave it, not the end of a link.
  error = "cannot write '" + files[failed].path + "': " + why;
  return false;
}

bool write_file(const std::string& path, const void* data, size_t size, std::string& error) {
  size_t failed = 0;
  // Unlike in write_files, `error` gets the bare reason, without the path.
  return write_set({OutputFile{path, std::string(static_cast<const char*>(data), size)}}, error, failed);
}

}  // namespace tavik
