// A DiagSink that keeps every report, for comparing whole texts in tests.
#pragma once

#include <vector>

#include "memory/diagnostics.h"

namespace tavik {

struct CaptureSink final : DiagSink {
  std::vector<Diagnostic> reports;
  void report(const Diagnostic& d) override { reports.push_back(d); }
};

}  // namespace tavik
