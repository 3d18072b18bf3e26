#include "tools/run/save_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "machine/pfi_loader.h"
#include "tools/common/files.h"

namespace tavik {

SaveFileCheck check_save_file(const std::vector<uint8_t>& saved, const std::vector<uint8_t>& image,
                              size_t save_size) {
  SaveFileCheck check;
  if (saved.empty()) {
    check.kind = SaveFileCheck::kEmpty;
    return check;
  }
  if (saved.size() != save_size) {
    check.kind = SaveFileCheck::kWrongSize;
    return check;
  }
  // The save memory starts with the image's header: the signature's last
  // three bytes and the system record's size, as the core checks them.
  if (saved.size() < kPfiHeaderSize || (pfi_le32(saved.data()) & 0xFFFFFF00u) != kPfiSignature ||
      pfi_le16(saved.data() + 8) != kSystemInfoSize) {
    check.kind = SaveFileCheck::kNotASave;
    return check;
  }
  // Byte i of the save memory mirrors byte i of the image file (the header,
  // then the flash from the image's flash offset on), so the program's bytes
  // compare in place. Erased bytes of the image are where a program keeps its
  // data: they are expected to differ.
  const size_t n = std::min(saved.size(), image.size());
  for (size_t i = 0; i < n; ++i)
    if (image[i] != 0xFF && saved[i] != image[i]) ++check.program_bytes_differing;
  return check;
}

std::string save_refusal(const SaveFileCheck& check, const std::string& path, size_t saved_size, size_t save_size) {
  const std::string fresh = " (--save-fresh starts from the image and keeps the file as a backup)";
  switch (check.kind) {
    case SaveFileCheck::kWrongSize:
      return "save '" + path + "' is " + std::to_string(saved_size) + " bytes, but this image's save memory is " +
             std::to_string(save_size) + ": it belongs to another image or is damaged; not used" + fresh;
    case SaveFileCheck::kNotASave:
      return "save '" + path + "' does not start with an image header: it is no save memory; not used" + fresh;
    default: return "";
  }
}

std::string backup_name(const std::string& path) {
  auto taken = [](const std::string& p) { return tavik::path_kind(p) != tavik::PathKind::kMissing; };
  std::string name = path + ".bak";
  for (int i = 1; taken(name); ++i) {
    if (i > 999) return "";
    name = path + ".bak." + std::to_string(i);
  }
  return name;
}

void Autosave::start(const uint8_t* mem, size_t size) {
  seen_.assign(mem, mem + size);
  unwritten_ = false;
  changed_at_ = 0;
}

bool Autosave::due(uint64_t frame, const uint8_t* mem, size_t size, double seconds) {
  if (frame % kCheckFrames != 0 || !mem) return false;
  if (size != seen_.size() || std::memcmp(mem, seen_.data(), size) != 0) {
    seen_.assign(mem, mem + size);
    changed_at_ = frame;
    unwritten_ = true;
    return false;
  }
  return unwritten_ && frame - changed_at_ >= kQuietFrames && seconds - last_write_ >= kMinSeconds;
}

void Autosave::written(double seconds) {
  last_write_ = seconds;
  unwritten_ = false;
}

}  // namespace tavik
