// Writing the converters' results: all files or none, the small assembly
// source that puts a binary under a label, and the C header that holds it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/common/files.h"

namespace tavik {

namespace tavik_conv {

// One file to write: its path and its whole contents.
using OutputFile = tavik::OutputFile;

// Writes all the files or none (tavik::write_files: each under a temporary
// name beside it, then all renamed into place; a link's target is replaced and
// the link kept; a device such as /dev/null is written in place). On failure
// Error is thrown and no output is left changed.
void write_all(const std::vector<OutputFile>& files);

// The bytes of a binary output as a string (for OutputFile).
std::string as_bytes(const std::vector<uint8_t>& bytes);
std::string as_halfwords_le(const std::vector<uint16_t>& values);

// True for a name the assembler takes as a label: a letter, '_' or '.' and
// then letters, digits, '_' or '.'.
bool valid_label(const std::string& name);

// True for a name C takes as an identifier of its own: a letter or '_' and
// then letters, digits or '_', and no keyword of C (C17 and C23).
bool valid_c_identifier(const std::string& name);

// A C header: the comment (any "*/" in it broken up), an include guard
// TAVIK_CONV_<label>_H, <stdint.h>, one `#define label_<name> value` per
// entry of `defines`, then `static const uint8_t label[n]` (or uint16_t with
// `halfwords`) holding `values`, 4-byte aligned, 16 (or 12) values a line.
std::string c_header(const std::string& comment, const std::string& label,
                     const std::vector<std::pair<std::string, uint64_t>>& defines,
                     const std::vector<uint16_t>& values, bool halfwords);

// An assembly source: a comment line, `.align align`, `label:`, `.incbin` of
// the binary (its path relative to the source's folder), then one
// `.equ label_<name>, value` per entry of `equs`.
std::string asm_source(const std::string& comment, const std::string& label, unsigned align,
                       const std::string& bin_path, const std::string& asm_path,
                       const std::vector<std::pair<std::string, uint64_t>>& equs);

}  // namespace tavik_conv

}  // namespace tavik
