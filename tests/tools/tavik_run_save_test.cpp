// tavik-run's save file: what it refuses to use or overwrite, its backup, and
// that a run stopped by a signal or killed outright keeps what the program saved.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/command.h"
#include "tests/support/flash_program.h"
#include "tools/as/assembler.h"
#include "tools/run/save_file.h"

namespace tavik {

namespace {

namespace fs = std::filesystem;

// The save is 40 header bytes followed by 0x80000 (524288) bytes of flash, 524328 in all, which is
// the number the refusal messages below spell out.
constexpr size_t kSaveSize = 40 + 0x80000;
constexpr size_t kCounter = 40 + 0x10000;  // the boot counter's place in the save

std::string tavik_run() { return shell_quote(build_path("tavik-run")); }

// Reads the counter low byte first, so the bytes 02 00 give 2. A file of any other size, a missing
// one included, gives 0; that keeps the indexing in range and matches no count the tests expect.
uint16_t boot_count(const std::vector<uint8_t>& save) {
  return save.size() == kSaveSize ? static_cast<uint16_t>(save[kCounter] | save[kCounter + 1] << 8) : 0;
}

struct Counter {
  // The folder has to stay the first member: image and save are initialised from it, and members
  // are initialised in the order of their declaration.
  TempDir dir;
  std::string image = dir.file("counter.pfi"), save = dir.file("counter.srm");
  Counter() {
    const tavik_as::Program p = tavik_as::assemble_image(boot_counter_program());
    // EXPECT and not ASSERT, since ASSERT returns from the function it is in, which does not
    // compile in a constructor.
    EXPECT_TRUE(p.ok()) << p.error_text();
    write_file(image, tavik_as::make_pfi(p));
  }
  // Each call on one Counter uses the same save, so a further successful run raises the count by
  // one. Two frames are enough because the program writes its counter in the first.
  CommandResult run(const std::string& extra = "") const {
    return run_command(tavik_run() + " --quiet --frames 2 " + extra + " --save " + shell_quote(save) + " " +
                       shell_quote(image));
  }
};

TEST(TavikRunSave, RefusesAFileThatIsNoSaveOfThisImageAndKeepsIt) {
  Counter c;
  std::vector<uint8_t> noise(kSaveSize);
  // A fixed pattern that starts 7, 138, 13. Its length is right, so the size check lets it through
  // and only the look at the header can refuse it.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
  // The messages are searched for as substrings: the first row spells out the whole advice, the
  // others only the part that tells their case apart.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    std::string message;
  } cases[] = {
      {"truncated", std::vector<uint8_t>(1000, 0xFF),
       "save '" + c.save + "' is 1000 bytes, but this image's save memory is 524328: it belongs to another image "
       "or is damaged; not used (--save-fresh starts from the image and keeps the file as a backup)"},
      {"grown", std::vector<uint8_t>(kSaveSize + 1, 0xFF),
       "save '" + c.save + "' is 524329 bytes, but this image's save memory is 524328"},
      {"random bytes of the right size", noise,
       "save '" + c.save + "' does not start with an image header: it is no save memory; not used"},
  };
  for (const auto& k : cases) {
    write_file(c.save, k.file);
    const CommandResult r = c.run();
    EXPECT_EQ(r.exit_code, 1) << k.what << "\n" << r.output;
    EXPECT_NE(r.output.find("tavik-run: " + k.message), std::string::npos) << k.what << "\n" << r.output;
    // Compared byte for byte, because a refusal must leave the file as it was, whatever it holds.
    EXPECT_EQ(read_file(c.save), k.file) << k.what << ": the file was changed";
  }
  // An empty file holds nothing to lose: it is a new save.
  write_file(c.save, {});
  ASSERT_EQ(c.run().exit_code, 0);
  EXPECT_EQ(boot_count(read_file(c.save)), 1);
}

TEST(TavikRunSave, FreshStartKeepsTheOldFileAsABackup) {
  Counter c;
  ASSERT_EQ(c.run().exit_code, 0);
  ASSERT_EQ(c.run().exit_code, 0);
  // Two runs come first so that the old save (count 2) can be told from one started afresh (count
  // 1).
  const auto two = read_file(c.save);
  ASSERT_EQ(boot_count(two), 2);
  const CommandResult fresh = c.run("--save-fresh");
  ASSERT_EQ(fresh.exit_code, 0) << fresh.output;
  EXPECT_EQ(boot_count(read_file(c.save)), 1) << "did not start from the image";
  EXPECT_EQ(read_file(c.save + ".bak"), two);
  // A second fresh start does not overwrite the first backup.
  ASSERT_EQ(c.run("--save-fresh").exit_code, 0);
  EXPECT_EQ(read_file(c.save + ".bak"), two);
  // The second fresh start moved aside what the first one had written, a save with count 1, under
  // the next free name.
  EXPECT_EQ(boot_count(read_file(c.save + ".bak.1")), 1);
  // A refused file is used with --save-fresh, and kept.
  write_file(c.save, std::vector<uint8_t>(99, 1));
  ASSERT_EQ(c.run("--save-fresh").exit_code, 0);
  // At 99 bytes this file would be refused for its size without the option. It holds no counter,
  // so the backup is compared as raw bytes.
  EXPECT_EQ(read_file(c.save + ".bak.2"), std::vector<uint8_t>(99, 1));
  EXPECT_EQ(boot_count(read_file(c.save)), 1);
}

TEST(TavikRunSave, AnUnwritableSavePathIsAnErrorBeforeTheRun) {
  Counter c;
  // The folder "gone" is never made. --quiet is left out on purpose: a finished run would then
  // print its summary, and the last check looks for that.
  const CommandResult r = run_command(tavik_run() + " --frames 2 --save " + shell_quote(c.dir.file("gone/x.srm")) +
                                      " " + shell_quote(c.image));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("tavik-run: cannot write '" + c.dir.file("gone/x.srm") + "': its folder " +
                          c.dir.file("gone") + " does not exist"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("frames,"), std::string::npos) << "it ran first:\n" << r.output;
}

TEST(TavikRunSave, ASymlinkedSaveKeepsItsLinkAndItsTargetIsUpdated) {
  Counter c;
  fs::create_directory(c.dir.file("saves"));
  // The link's target is relative, so it is resolved from the link's own folder. The target does
  // not exist yet: the first run has to create it through the link, the second to read and update
  // it.
  fs::create_symlink("saves/real.srm", c.save);
  ASSERT_EQ(c.run().exit_code, 0);
  ASSERT_EQ(c.run().exit_code, 0);
  // Putting a new file in place under the link's own name would replace the link, and this would
  // catch it.
  EXPECT_TRUE(fs::is_symlink(c.save));
  EXPECT_EQ(boot_count(read_file(c.dir.file("saves/real.srm"))), 2);
}

TEST(TavikRunSave, WarnsWhenTheSaveHoldsAnotherBuildOfTheProgram) {
  Counter c;
  ASSERT_EQ(c.run().exit_code, 0);
  // The same counter behind a few more instructions: another build.
  const tavik_as::Program p = tavik_as::assemble_image("    nop\n    nop\n" + boot_counter_program());
  ASSERT_TRUE(p.ok()) << p.error_text();
  write_file(c.dir.file("newer.pfi"), tavik_as::make_pfi(p));
  const CommandResult r = run_command(tavik_run() + " --frames 2 --save " + shell_quote(c.save) + " " +
                                      shell_quote(c.dir.file("newer.pfi")));
  EXPECT_NE(r.output.find("tavik-run: warning: save '" + c.save + "' holds another build of the program"),
            std::string::npos)
      << r.output;
  // The same build gives no warning.
  EXPECT_EQ(c.run().output.find("warning"), std::string::npos);
}

// A program that programs one more flash halfword every few hundred thousand
// cycles, for longer than any test waits: its save memory never settles.
std::string endless_writer() {
  // %r5 is the flash address and %r6 the value, zero. Each round programs one halfword, moves on
  // by 2 and then counts %r7 down from 100000, so the writes never stop for long.
  return "start:\n"
         "    li      %r5, 0xC20000\n"
         "    ld.w    %r6, 0\n"
         "next:\n" +
         flash_program_r5_r6() +
         "    add     %r5, 2\n"
         "    li      %r7, 100000\n"
         "wait:\n"
         "    sub     %r7, 1\n"
         "    jrne    wait\n"
         "    jp      next\n";
}

TEST(TavikRunSave, SigintAndSigtermWriteTheSaveBeforeExiting) {
  TempDir dir;
  const tavik_as::Program p = tavik_as::assemble_image(endless_writer());
  ASSERT_TRUE(p.ok()) << p.error_text();
  write_file(dir.file("writer.pfi"), tavik_as::make_pfi(p));
  for (const char* sig : {"INT", "TERM"}) {
    // One save for each signal, so the TERM case cannot pass on the file the INT case left.
    const std::string save = dir.file(std::string("w-") + sig + ".srm");
    // The run is stopped once it has run a while; it would take hours otherwise.
    const CommandResult r = run_command(
        "( " + tavik_run() + " --quiet --frames 100000000 --save " + shell_quote(save) + " " +
        shell_quote(dir.file("writer.pfi")) + " & pid=$!; sleep 1; kill -" + sig +
        " $pid; wait $pid; echo \"status $?\" )");
    // A stop by a signal shows as 128 plus its number: 130 for SIGINT (2) and 143 for SIGTERM
    // (15).
    EXPECT_NE(r.output.find(std::string("status ") + (sig[0] == 'I' ? "130" : "143")), std::string::npos)
        << sig << "\n" << r.output;
    EXPECT_NE(r.output.find(std::string("tavik-run: stopped by SIG") + sig), std::string::npos) << r.output;
    const auto saved = read_file(save);
    ASSERT_EQ(saved.size(), kSaveSize) << sig;
    // The first halfwords the program wrote are in the file.
    EXPECT_EQ(saved[40 + 0x20000] | saved[40 + 0x20001] << 8, 0) << sig;
    EXPECT_EQ(saved[40 + 0x20002] | saved[40 + 0x20003] << 8, 0) << sig;
  }
}

TEST(TavikRunSave, ALongRunWritesTheSaveOnceItSettlesSoAKillLosesNothing) {
  Counter c;
  // The counter is written at the first frame; the run would go on for hours.
  const CommandResult r = run_command(
      "( " + tavik_run() + " --quiet --frames 100000000 --save " + shell_quote(c.save) + " " +
      shell_quote(c.image) + " & pid=$!; for i in $(seq 100); do [ -e " + shell_quote(c.save) +
      " ] && break; sleep 0.1; done; kill -KILL $pid; wait $pid; echo \"status $?\" )");
  EXPECT_NE(r.output.find("status 137"), std::string::npos) << r.output;
  // The kill may follow the file's appearance at once, so the file has to be complete when it
  // first shows under its name; a partial one would count as 0.
  EXPECT_EQ(boot_count(read_file(c.save)), 1) << r.output;
}

TEST(Autosave, WritesOnceTheSaveMemoryHasSettledAndNotMoreThanOnceASecond) {
  std::vector<uint8_t> mem(64, 0xFF);
  Autosave a;
  // The memory as it is now is the state later changes are measured against. The clock is an
  // argument of due and written, so the test needs no waiting.
  a.start(mem.data(), mem.size());
  uint64_t frame = 0;
  // Gives the number of frames until a write is due, or 0 if none was within the limit. The frame
  // number goes on rising from one call to the next, as in a real run.
  auto frames_until_due = [&](double seconds, uint64_t most) {
    for (uint64_t n = 1; n <= most; ++n)
      if (a.due(++frame, mem.data(), mem.size(), seconds)) return n;
    return uint64_t{0};
  };
  EXPECT_EQ(frames_until_due(0.0, 600), 0u) << "nothing changed, nothing to write";
  mem[3] = 0;
  const uint64_t n = frames_until_due(0.0, 600);
  EXPECT_GE(n, Autosave::kQuietFrames);
  EXPECT_LE(n, Autosave::kQuietFrames + 2 * Autosave::kCheckFrames);
  a.written(0.0);
  mem[4] = 0;
  EXPECT_EQ(frames_until_due(0.5, 600), 0u) << "written again within a second";
  // Nothing changed since the last call: the change to mem[4] was held back by the one-second
  // limit, not forgotten, and is due once the time has passed.
  EXPECT_NE(frames_until_due(1.5, 600), 0u);
}

}  // namespace

}  // namespace tavik
