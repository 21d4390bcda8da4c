#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

/// Whether handing this file to the desktop's opener could run it: a regular file with an
/// executable permission bit, or one whose type the desktop treats as a program or script.
/// Folders never count, though they carry execute bits.
bool may_run_as_program(std::filesystem::path const& file);

/// The code of the refusal to open such a file, by which the page knows to reveal it instead.
inline constexpr std::string_view PROGRAM_REFUSED_CODE = "program_file";

/// The text of that refusal.
std::string program_refusal(std::filesystem::path const& file);

}
