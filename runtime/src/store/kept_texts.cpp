/*
 * Holds shared texts in a list whose front entry was served or stored last. Both find and keep
 * first drop entries of another mark, then put their own entry at the front, so eviction can take
 * from the back. The byte total counts capacities and changes with each insertion and drop.
 */
#include "store/kept_texts.h"

#include <algorithm>

namespace qm {

KeptTexts::KeptTexts(std::size_t max_entries, std::size_t max_bytes)
    : m_max_entries(max_entries)
    , m_max_bytes(max_bytes)
{
}

void KeptTexts::drop(std::size_t index)
{
    m_bytes -= m_entries[index].text->capacity();
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
}

std::shared_ptr<std::string const> KeptTexts::find(std::string_view key, DataMark mark)
{
    for (std::size_t index = m_entries.size(); index-- > 0;) {
        if (m_entries[index].mark != mark)
            drop(index);
    }
    auto found = std::ranges::find(m_entries, key, &Entry::key);
    if (found == m_entries.end())
        return nullptr;
    std::rotate(m_entries.begin(), found, found + 1);
    return m_entries.front().text;
}

void KeptTexts::keep(std::string key, DataMark mark, std::shared_ptr<std::string const> text)
{
    for (std::size_t index = m_entries.size(); index-- > 0;) {
        if (m_entries[index].key == key || m_entries[index].mark != mark)
            drop(index);
    }
    if (m_max_entries == 0 || text->capacity() > m_max_bytes)
        return;
    // With a bound of 100 bytes, kept texts of 50 and 40 and a new one of 30, 120 is too much;
    // dropping the last leaves 80.
    while (!m_entries.empty() && (m_entries.size() >= m_max_entries || m_bytes + text->capacity() > m_max_bytes))
        drop(m_entries.size() - 1);
    m_bytes += text->capacity();
    m_entries.insert(m_entries.begin(), Entry { std::move(key), mark, std::move(text) });
}

}
