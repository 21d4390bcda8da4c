#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm {

/// Cuts a byte stream into lines as it arrives. A line ends after the first
/// line feed among the bytes not yet cut; when they hold none, after the first
/// carriage return, so progress lines written with a lone "\r" come through
/// one by one. Each line keeps its terminator.
class LineSplitter {
public:
    /// Adds the bytes just read and gives the lines they complete.
    std::vector<std::string> feed(std::string_view bytes);
    /// At the end of the stream: the remaining bytes as the last line, without a terminator.
    std::optional<std::string> finish();

private:
    std::string m_pending;
};

}
