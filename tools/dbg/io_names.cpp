/*
 * Two linear scans over one register table: name to address takes the first exact match, address
 * to names joins with '/' each entry whose halfword matches.
 */
#include "tools/dbg/io_names.h"

#include <algorithm>
#include <cctype>

#include "memory/bus.h"
#include "peripherals/io_registers.h"

namespace tavik {

namespace {

// Only a is folded to upper case, so an entry of b with a lower-case letter matches nothing. Both
// must end together: a prefix is no match.
bool same_name(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return i == a.size() && b[i] == '\0';
}

}  // namespace

std::optional<uint32_t> io_register_address(const std::string& name) {
  for (const io::Register& r : io::kRegisters) {
    if (same_name(name, r.name)) return r.address;
  }
  return std::nullopt;
}

std::string io_register_name(uint32_t address) {
  // The halfword's registers: a 16-bit one, or the byte registers at its two addresses.
  const uint32_t a = Bus::io_canonical(address & kAddressMask) & ~1u;
  std::string names;
  for (const io::Register& r : io::kRegisters) {
    if (io::halfword(r.address) != a) continue;
    if (!names.empty()) names += '/';
    names += r.name;
  }
  return names;
}

}  // namespace tavik
