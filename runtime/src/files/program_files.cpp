/*
 * Judges whether a file could start as a program, by its execute permission or its extension, and
 * words the refusal.
 */
#include "files/program_files.h"

#include "files/content_types.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <string_view>
#include <system_error>

namespace qm {

namespace {

    // The size must equal the number of entries: a larger one pads the array with empty views,
    // which would match a file name without an extension.
    constexpr std::array<std::string_view, 66> PROGRAM_EXTENSIONS { ".exe", ".com", ".bat", ".cmd", ".msi", ".msp",
        ".mst", ".msc", ".scr", ".pif", ".cpl", ".lnk", ".url", ".hta", ".vb", ".vbs", ".vbe", ".js", ".jse", ".ws",
        ".wsf", ".wsh", ".wsc", ".ps1", ".psm1", ".psd1", ".reg", ".inf", ".scf", ".chm", ".jar", ".appx",
        ".appxbundle", ".msix", ".msixbundle", ".appinstaller", ".application", ".appref-ms", ".gadget", ".sh", ".bash",
        ".zsh", ".ksh", ".csh", ".fish", ".command", ".tool", ".run", ".bin", ".appimage", ".desktop", ".deb", ".rpm",
        ".flatpakref", ".snap", ".py", ".pyw", ".pl", ".rb", ".php", ".lua", ".tcl", ".app", ".pkg", ".dmg", ".scpt" };

}

bool may_run_as_program(std::filesystem::path const& file)
{
    namespace fs = std::filesystem;
    std::error_code failure;
    // Follows links, so type and permissions are the target's, while the extension below is that
    // of the name given.
    auto status = fs::status(file, failure);
    if (failure || !fs::is_regular_file(status))
        return false;
    auto executable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // One execute bit is enough, whoever it is for: mode 0710 counts, 0644 goes on to the
    // extension.
    if ((status.permissions() & executable) != fs::perms::none)
        return true;
    return std::ranges::find(PROGRAM_EXTENSIONS, lower_extension(file.filename().string())) != PROGRAM_EXTENSIONS.end();
}

std::string program_refusal(std::filesystem::path const& file)
{
    return fmt::format("{} can run as a program or script, so it is not opened", file.filename().string());
}

}
