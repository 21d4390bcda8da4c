/*
 * Collects bytes in one buffer, cuts off the lines they complete and keeps the unfinished rest for
 * the next call.
 */
#include "platform/os/line_splitter.h"

namespace qm {

std::vector<std::string> LineSplitter::feed(std::string_view bytes)
{
    m_pending.append(bytes);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < m_pending.size()) {
        // "10%\r20%\r" gives two lines, but "10%\rdone\n" gives one, because a later line feed
        // wins.
        auto end = m_pending.find('\n', start);
        if (end == std::string::npos)
            end = m_pending.find('\r', start);
        if (end == std::string::npos)
            break;
        lines.push_back(m_pending.substr(start, end + 1 - start));
        start = end + 1;
    }
    m_pending.erase(0, start);
    return lines;
}

std::optional<std::string> LineSplitter::finish()
{
    if (m_pending.empty())
        return std::nullopt;
    return std::exchange(m_pending, {});
}

}
