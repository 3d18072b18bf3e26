/*
 * Formats one diagnostic as a framed block on standard error: header line, then the details text
 * if there is any, then a closing rule.
 */
#include "memory/diagnostics.h"

#include <cstdio>

namespace tavik {

void StderrDiagSink::report(const Diagnostic& d) {
  std::fprintf(stderr, "\n--- %s [%s] at 0x%06X: %s ---\n",
               d.severity == Diagnostic::Fault ? "FAULT" : "WARNING", d.id,
               static_cast<unsigned>(d.pc), d.message.c_str());
  if (!d.details.empty()) std::fputs(d.details.c_str(), stderr);
  std::fputs("---\n\n", stderr);
}

}  // namespace tavik
