/*
 * Turns guest source into an image, boots it through the test's own frontend and reads back memory
 * and labels.
 */
#include "tests/support/machine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tavik {

GuestMachine::~GuestMachine() { frontend.disconnect(); }

bool GuestMachine::load(std::string_view source, const tavik_as::PfiOptions& options) {
  program = tavik_as::assemble_image(source);
  if (!program.ok()) {
    ADD_FAILURE() << "assembly failed:\n" << program.error_text("guest.s");
    return false;
  }
  const std::vector<uint8_t> image = tavik_as::make_pfi(program, options);
  // The frontend is connected before the image is handed to the core.
  frontend.connect();
  testing::internal::CaptureStderr();  // the loader's summary line
  const bool ok = frontend.load(image);
  // The capture ends before a failure is reported, so the loader's text can go into the message.
  const std::string err = testing::internal::GetCapturedStderr();
  if (!ok) ADD_FAILURE() << "the core refused the image:\n" << err;
  return ok;
}

uint32_t GuestMachine::iram32(uint32_t address) {
  uint32_t v;
  // The mask aligns the address to a word and wraps it within 8 KiB, so 0x2006 reads at 4.
  std::memcpy(&v, &bus().iram[address & 0x1FFC], 4);
  return v;
}

uint32_t GuestMachine::label(const std::string& name) const {
  auto it = program.labels.find(name);
  if (it == program.labels.end()) {
    ADD_FAILURE() << "no label " << name;
    return 0;
  }
  return it->second;
}

}  // namespace tavik
