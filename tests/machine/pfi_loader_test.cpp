/*
 * Feeds hand-built PFI images to the header parser and to the loader that copies flash contents
 * into a Bus, and checks the exact error texts, the copied bytes and the sizes derived from the
 * header. Each test starts from an ImageBuilder, changes a few fields and builds the blob. Two
 * helpers turn a thrown std::runtime_error into its text, so that failures can be compared as
 * table rows.
 */
#include "machine/pfi_loader.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "memory/bus.h"
#include "tests/support/image_builder.h"

namespace tavik {

namespace {

// Gives the exception's text, or an empty string when parsing succeeds. use_data is needed because
// data is null by default: only with it set does a null pointer reach pfi_blob, still paired with
// the blob's real size.
std::string parse_error(const std::vector<uint8_t>& blob, const uint8_t* data = nullptr, bool use_data = false) {
  try {
    pfi_blob(use_data ? data : blob.data(), static_cast<uint32_t>(blob.size()));
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// The caller owns the bus, so it can look at the flash after a failed load.
std::string load_error(Bus& bus, const std::vector<uint8_t>& blob) {
  try {
    pfi_load_blob(bus, blob.data(), static_cast<uint32_t>(blob.size()));
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(PfiBlob, RejectsBadHeadersInOrder) {
  ImageBuilder ok;
  ok.flash = {0x01, 0x02};
  struct Case {
    const char* what;
    std::vector<uint8_t> blob;
    const char* message;
  };
  // Changes a copy of the valid image, so each row differs from it in one field only.
  auto with = [&](auto change) {
    ImageBuilder b = ok;
    change(b);
    return b.build();
  };
  std::vector<uint8_t> short_blob = ok.build();
  // One byte less than the 40-byte header.
  short_blob.resize(39);
  const Case cases[] = {
      {"39 bytes", short_blob, "pfi_blob: blob too short to read header (39 < 40)"},
      {"zero signature", with([](ImageBuilder& b) { b.signature = 0; }),
       "pfi_blob: invalid PFI signature (got 0x00000000)"},
      {"wrong letter", with([](ImageBuilder& b) { b.signature = 0x50464A07; }),
       "pfi_blob: invalid PFI signature (got 0x50464A07)"},
      {"offset 39", with([](ImageBuilder& b) { b.offset_to_flash = 39; }),
       "pfi_blob: offset_to_flash (39) < sizeof(PFIHEADER) (40)"},
      {"info size 40", with([](ImageBuilder& b) { b.info_size = 40; }),
       "pfi_blob: SYSTEMINFO.size mismatch (expected 32, got 40)"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_error(c.blob), c.message) << c.what;
  EXPECT_EQ(parse_error(ok.build(), nullptr, true), "pfi_blob: null data pointer");
}

TEST(PfiBlob, AcceptsAnyFirstByteAndCopiesTheRecord) {
  ImageBuilder b;
  // Only the low byte of the signature is free: 0xAB passes here, while 0x50464A07 above fails for
  // its second-lowest byte, 0x4A instead of 0x49.
  b.signature = 0x504649AB;
  b.hard_ver = 0x0123;
  b.sram_base = 0x100000;
  b.sram_limit = 0x120000;
  const auto blob = b.build();
  const PFIHEADER h = pfi_blob(blob.data(), static_cast<uint32_t>(blob.size()));
  EXPECT_EQ(h.signature, 0x504649ABu);
  EXPECT_EQ(h.offset_to_flash, 40u);
  EXPECT_EQ(h.info.hard_ver, 0x0123);
  EXPECT_EQ(h.info.pffs_end, 0xC80000u);
  EXPECT_EQ(pfi_sram_size(h.info), 0x20000u);
}

TEST(PfiLoadBlob, Failures) {
  struct Case {
    const char* what;
    std::vector<uint8_t> blob;
    const char* message;
  };
  ImageBuilder empty;  // 40 bytes, nothing after the header
  ImageBuilder at_base;
  at_base.pffs_end = 0xC00000;
  at_base.offset_to_flash = 200;  // the pffs_end check comes first
  ImageBuilder far_offset;
  far_offset.offset_to_flash = 200;
  std::vector<uint8_t> short_of_flash = far_offset.build();
  // The header still says 200, so the offset now points past the 100 bytes left.
  short_of_flash.resize(100);  // the blob ends before its flash offset
  const Case cases[] = {
      {"empty", empty.build(), "pfi_load_blob: flash image is empty"},
      {"pffs_end at base", at_base.build(),
       "pfi_load_blob: SYSTEMINFO.pffs_end (0xC00000) <= FLASH_BASE (0xC00000)"},
      {"offset past end", short_of_flash, "pfi_load_blob: flash offset (200) past blob end (100)"},
  };
  for (const Case& c : cases) {
    Bus bus(0x40000, 0x80000);
    EXPECT_EQ(load_error(bus, c.blob), c.message) << c.what;
  }

  ImageBuilder too_big;
  // 0xE00001 - 0xC00000 is 0x200001 bytes, one more than the flash of the bus below holds. The
  // 0x5A filling would show up in the erased flash if anything were copied before the size check.
  too_big.pffs_end = 0xE00001;
  too_big.flash.assign(0x200001, 0x5A);
  Bus bus(0x40000, 0x200000);
  EXPECT_EQ(load_error(bus, too_big.build()), "ELF segment exceeds flash capacity");
  EXPECT_EQ(bus.flash->data()[0], 0xFF);  // untouched
}

TEST(PfiLoadBlob, CopiesUpToPffsEndAndPrintsSummary) {
  ImageBuilder b;
  // Room for four bytes from 0xC00000, so the last two of the six supplied must stay out and leave
  // 0xFF behind.
  b.pffs_end = 0xC00004;
  // Leaves a gap of 8 bytes after the header: the copy has to start at the offset, not at byte 40.
  b.offset_to_flash = 48;
  b.sys_clock = 24000000;
  b.hard_ver = 0x0102;
  b.bios_ver = 0x0304;
  b.flash = {1, 2, 3, 4, 5, 6};
  Bus bus(0x40000, 0x80000);
  const auto blob = b.build();
  testing::internal::CaptureStderr();
  const LoadedImage li = pfi_load_blob(bus, blob.data(), static_cast<uint32_t>(blob.size()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Loaded PFI blob: flash=0x4 bytes, sys_clock=24000000 Hz, hard_ver=0x0102, bios_ver=0x0304\n");
  EXPECT_EQ(li.flash_bytes, 4u);
  EXPECT_EQ(li.offset_to_flash, 48u);
  const uint8_t* f = bus.flash->data();
  EXPECT_EQ(std::vector<uint8_t>(f, f + 6), (std::vector<uint8_t>{1, 2, 3, 4, 0xFF, 0xFF}));
}

TEST(PfiSizes, DerivedFromTheHeader) {
  SYSTEMINFO i;
  // An empty SRAM range gives the default of 256 KiB.
  i.sram_base = i.sram_limit = 0x100000;
  EXPECT_EQ(pfi_sram_size(i), 0x40000u);
  struct Case {
    uint32_t pffs_end, flash, chip;
  };
  // An end at or below 0xC00000 falls back to 512 KiB. One byte over that, 0xC80001, keeps its
  // exact flash size of 0x80001 but needs the 2 MiB chip.
  const Case cases[] = {
      {0xC00000, 0x80000, 0x80000}, {0x100, 0x80000, 0x80000},     {0xC80000, 0x80000, 0x80000},
      {0xC80001, 0x80001, 0x200000}, {0xD00000, 0x100000, 0x200000},
  };
  for (const Case& c : cases) {
    i.pffs_end = c.pffs_end;
    EXPECT_EQ(pfi_flash_size(i), c.flash) << std::hex << c.pffs_end;
    EXPECT_EQ(pfi_chip_size(pfi_flash_size(i)), c.chip) << std::hex << c.pffs_end;
  }
}

}  // namespace

}  // namespace tavik
