// The tools' file reading and writing: bounded reads, all-or-none writes that
// keep symbolic links and never replace what is not a regular file.
#include "tools/common/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/command.h"

namespace tavik {

namespace {

namespace fs = std::filesystem;

// Exercises the file helpers on real files, folders, links, pipes and devices, with a fresh
// TempDir in each test. The helpers return false and fill an error text on failure, and the tests
// compare that text as well as the result. contents() reads results back through a plain stream,
// independently of the code under test, and gives an empty string for a file it cannot open.
// leftovers() then shows whether a write left other names behind in a folder.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in `folder` other than the ones given: temporaries left behind.
std::vector<std::string> leftovers(const std::string& folder, std::initializer_list<std::string> expected) {
  std::vector<std::string> extra;
  // Looks at this one folder and not below it, so a caller must name the folder in which the
  // written file really lies. Expected names that are absent are not reported.
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
  }
  return extra;
}

TEST(ReadFile, ReadsUpToTheBoundAndRefusesMore) {
  TempDir dir;
  write_text(dir.file("four"), "abcd");
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(tavik::read_file(dir.file("four"), 4, out, error)) << error;
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcd");
  // The bound is inclusive: four bytes pass with a bound of 4 and fail with 3.
  EXPECT_FALSE(tavik::read_file(dir.file("four"), 3, out, error));
  EXPECT_EQ(error, "is larger than 3 bytes, more than this can be");
  // out still held "abcd" from the first read, so this shows that a failed read clears it.
  EXPECT_TRUE(out.empty());
  // A file that never ends stops at the bound.
  EXPECT_FALSE(tavik::read_file("/dev/zero", 1u << 20, out, error));
  // The bound of 1u << 20 is 1048576 bytes, which the message gives as 1 MiB, while the small
  // bound above is told in bytes.
  EXPECT_EQ(error, "is larger than 1 MiB, more than this can be");
}

TEST(ReadFile, RefusesWhatIsNoFile) {
  TempDir dir;
  // Nothing opens the other end of this pipe, so an ordinary blocking open for reading would hang
  // the test. The refusal has to come without waiting for a writer.
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  const struct {
    std::string path, error;
  } cases[] = {
      {dir.path, "is a directory, not a file"},
      {dir.file("pipe"), "is a FIFO (named pipe), not a file"},
      {dir.file("missing"), "No such file or directory"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(tavik::read_file(c.path, 100, out, error)) << c.path;
    // The text is the bare reason, without the path.
    EXPECT_EQ(error, c.error) << c.path;
  }
}

TEST(WhyNotReadable, OneReasonForEachKindOfPath) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  write_text(dir.file("file"), "x");
  write_text(dir.file("locked"), "x");
  ASSERT_EQ(chmod(dir.file("locked").c_str(), 0), 0);
  const bool root = geteuid() == 0;  // root reads any file
  // An empty reason means readable. "file/below" uses a regular file as if it were a folder, which
  // the system reports differently from a name that is missing.
  const struct {
    std::string path, why;
  } cases[] = {
      {dir.file("file"), ""},
      {"/dev/zero", ""},  // a device is read like a file, up to a bound
      {dir.path, "is a directory, not a file"},
      {dir.file("pipe"), "is a FIFO (named pipe), not a file"},
      {dir.file("missing"), "No such file or directory"},
      {dir.file("file/below"), "Not a directory"},
      {dir.file("locked"), root ? "" : "Permission denied"},
  };
  for (const auto& c : cases) EXPECT_EQ(tavik::why_not_readable(c.path), c.why) << c.path;
}

// The part .incbin takes: only those bytes of a regular file; a device read
// from its start; a part out of range tells the size instead.
TEST(ReadFilePart, ReadsThePartAndTellsTheSize) {
  TempDir dir;
  write_text(dir.file("ten"), "0123456789");
  // One call and its expected outcome. ok is the return value and says whether the read worked,
  // not whether the part exists: a range outside a regular file gives ok with in_range false. The
  // fields after ok are compared only when ok is true.
  struct Case {
    std::string path;
    uint64_t offset, length, max;
    bool ok, in_range, past_bound;
    std::string bytes;
    // The whole size for a regular file. For a device it is how far the read went: offset 4 and
    // length 3 give 7.
    uint64_t size;
  };
  // A part may end exactly at the end of the file: 10 + 0 is in range for ten bytes, 8 + 3 = 11 is
  // not. On the device, 90 + 20 = 110 passes the bound of 100, which sets past_bound rather than
  // failing the call. A length of 10 over a bound of 4 leaves bytes empty but still tells the
  // size.
  const Case cases[] = {
      {dir.file("ten"), 2, 3, 100, true, true, false, "234", 10},
      {dir.file("ten"), 7, tavik::kToEnd, 100, true, true, false, "789", 10},
      {dir.file("ten"), 10, 0, 100, true, true, false, "", 10},
      {dir.file("ten"), 8, 3, 100, true, false, false, "", 10},   // one byte past the end
      {dir.file("ten"), 11, tavik::kToEnd, 100, true, false, false, "", 10},
      {dir.file("ten"), 0, 10, 4, true, true, false, "", 10},     // longer than the bound: not read
      {"/dev/zero", 4, 3, 100, true, true, false, std::string(3, '\0'), 7},
      {"/dev/zero", 90, 20, 100, true, false, true, "", 0},       // reaches past the bound
      {"/dev/zero", 0, tavik::kToEnd, 100, false, false, false, "", 101},  // never ends
      {dir.path, 0, 1, 100, false, false, false, "", 0},
  };
  for (const Case& c : cases) {
    tavik::FilePart part;
    std::string error;
    const std::string what = c.path + " @" + std::to_string(c.offset) + "+" + std::to_string(c.length);
    EXPECT_EQ(tavik::read_file_part(c.path, c.offset, c.length, c.max, part, error), c.ok) << what << ": " << error;
    // After a failed call the part is not examined; the two failing cases have their error texts
    // checked after the loop.
    if (!c.ok) continue;
    EXPECT_EQ(part.in_range, c.in_range) << what;
    EXPECT_EQ(part.past_bound, c.past_bound) << what;
    EXPECT_EQ(part.bytes, c.bytes) << what;
    EXPECT_EQ(part.size, c.size) << what;
  }
  tavik::FilePart part;
  std::string error;
  EXPECT_FALSE(tavik::read_file_part("/dev/zero", 0, tavik::kToEnd, 100, part, error));
  EXPECT_EQ(error, "is larger than 100 bytes, more than this can be");
  EXPECT_FALSE(tavik::read_file_part(dir.path, 0, 1, 100, part, error));
  EXPECT_EQ(error, "is a directory, not a file");
}

TEST(WriteFiles, ReplacesTheTargetOfASymbolicLinkAndKeepsTheLink) {
  TempDir dir;
  fs::create_directory(dir.file("real"));
  write_text(dir.file("real/game.srm"), "old");
  // The link's target is relative, so it counts from the folder holding the link, not from the
  // current directory of the test.
  fs::create_symlink("real/game.srm", dir.file("game.srm"));
  std::string error;
  ASSERT_TRUE(tavik::write_file(dir.file("game.srm"), "new", 3, error)) << error;
  // Renaming a new file over the link's own path would turn the link into a regular file and leave
  // the old contents in real/.
  EXPECT_TRUE(fs::is_symlink(dir.file("game.srm")));
  EXPECT_EQ(contents(dir.file("real/game.srm")), "new");
  EXPECT_TRUE(leftovers(dir.file("real"), {"game.srm"}).empty());
  // A link to a file not there yet creates it.
  fs::create_symlink("real/later.bin", dir.file("later.bin"));
  // The link dangles at this point, so a check that follows it finds no file, yet the write must
  // go through it.
  ASSERT_TRUE(tavik::write_file(dir.file("later.bin"), "x", 1, error)) << error;
  EXPECT_TRUE(fs::is_symlink(dir.file("later.bin")));
  EXPECT_EQ(contents(dir.file("real/later.bin")), "x");
}

TEST(WriteFiles, KeepsTheFilesMode) {
  TempDir dir;
  write_text(dir.file("f"), "old");
  // Mode 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement
  // that forgot to copy the mode would show.
  fs::permissions(dir.file("f"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  std::string error;
  ASSERT_TRUE(tavik::write_file(dir.file("f"), "new", 3, error)) << error;
  EXPECT_EQ(fs::status(dir.file("f")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(WriteFiles, WritesAFifoInPlaceInsteadOfReplacingIt) {
  TempDir dir;
  const std::string pipe = dir.file("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::string received;
  // Opening a pipe for writing normally waits for a reader, and the reader sees the end only once
  // the writer closes. Both ends therefore have to run at the same time.
  std::thread reader([&] { received = contents(pipe); });
  std::string error;
  const bool ok = tavik::write_file(pipe, "through", 7, error);
  // The join comes before received is read, since the thread writes to it, and before the checks,
  // so the thread has ended whatever they find.
  reader.join();
  EXPECT_TRUE(ok) << error;
  EXPECT_EQ(received, "through");
  EXPECT_TRUE(fs::is_fifo(pipe));
  EXPECT_TRUE(leftovers(dir.path, {"pipe"}).empty());
}

TEST(WriteFiles, WritesAllOrNone) {
  TempDir dir;
  write_text(dir.file("image.pfi"), "old image");
  // A folder under the output's name makes that output impossible to write, even for root, whom
  // permission bits would not stop.
  fs::create_directory(dir.file("listing.lst"));
  std::string error;
  // The second output cannot be written: the first keeps its old contents.
  EXPECT_FALSE(tavik::write_files({{dir.file("image.pfi"), "new image"}, {dir.file("listing.lst"), "listing"}}, error));
  EXPECT_EQ(error, "cannot write '" + dir.file("listing.lst") + "': it is a directory");
  EXPECT_EQ(contents(dir.file("image.pfi")), "old image");
  EXPECT_FALSE(tavik::write_files({{dir.file("image.pfi"), "new image"}, {dir.file("no/such/map"), "map"}}, error));
  EXPECT_EQ(contents(dir.file("image.pfi")), "old image");
  // Both names were there before the calls, so anything more would be a temporary from one of the
  // two failed writes.
  EXPECT_TRUE(leftovers(dir.path, {"image.pfi", "listing.lst"}).empty());
  ASSERT_TRUE(tavik::write_files({{dir.file("image.pfi"), "new image"}, {dir.file("map"), "map"}}, error)) << error;
  EXPECT_EQ(contents(dir.file("image.pfi")), "new image");
  EXPECT_EQ(contents(dir.file("map")), "map");
}

TEST(CheckWritable, TellsAMissingFolderAndADirectoryBeforeAnythingIsWritten) {
  TempDir dir;
  std::string error;
  // A file that does not exist yet passes as long as its folder does.
  EXPECT_TRUE(tavik::check_writable(dir.file("new.srm"), error)) << error;
  EXPECT_FALSE(tavik::check_writable(dir.file("gone/new.srm"), error));
  EXPECT_EQ(error, "its folder " + dir.file("gone") + " does not exist");
  EXPECT_FALSE(tavik::check_writable(dir.path, error));
  EXPECT_EQ(error, "is a directory");
  EXPECT_TRUE(tavik::check_writable("/dev/null", error)) << error;
}

}  // namespace

}  // namespace tavik
