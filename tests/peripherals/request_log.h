// Records the (vector, level) pairs that an interrupt controller or watchdog
// hands to the processor, for tests of the peripherals that request them.
#pragma once

#include <utility>
#include <vector>

#include "memory/callback.h"

namespace tavik {

struct RequestLog {
  using Entry = std::pair<int, int>;  // (vector, level)
  std::vector<Entry> entries;

  Callback<void(int, int)> callable() {
    return [self = this](int vector, int level) { self->entries.emplace_back(vector, level); };
  }
  int count(int vector) const {
    int n = 0;
    for (const Entry& e : entries) n += e.first == vector;
    return n;
  }
  void clear() { entries.clear(); }
};

}  // namespace tavik
