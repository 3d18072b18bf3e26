// Reports of broken hardware rules and faults raised by the bus and the processor.
#pragma once

#include <cstdint>
#include <string>

namespace tavik {

struct Diagnostic {
  enum Severity : int32_t { Warning = 0, Fault = 1 };

  int32_t severity = Warning;
  const char* id = "";  // static text, e.g. "misalign_read16"
  uint32_t pc = 0;      // the address the report refers to
  std::string message;  // one line (the processor's "undef" report has several)
  std::string details;  // extra text, may be empty: a fault's register dump
};

// Where diagnostics go. A sink neither owns nor keeps the record.
class DiagSink {
 public:
  virtual ~DiagSink() = default;
  virtual void report(const Diagnostic& d) = 0;
};

// Prints each report to standard error:
//   "\n--- FAULT [id] at 0x00C00100: message ---\n" details "---\n\n"
class StderrDiagSink final : public DiagSink {
 public:
  void report(const Diagnostic& d) override;
};

}  // namespace tavik
