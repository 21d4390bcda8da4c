#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

/// Where the stored data stands: it differs after every change committed since, through the
/// runtime's connection or any other.
struct DataMark {
    std::int64_t own_changes {};
    std::int64_t others_version {};
    bool operator==(DataMark const&) const = default;
};

/// Texts written from the database, kept to be answered again while the data is unchanged. At
/// most `max_entries` texts and `max_bytes` in all are kept; the one served longest ago goes
/// first. Not thread-safe by itself: the store's lock serialises its use.
class KeptTexts {
public:
    KeptTexts(std::size_t max_entries, std::size_t max_bytes);

    /// The text kept for `key` when it was written at `mark`; texts of any other mark are
    /// dropped, since none of them can be served again.
    std::shared_ptr<std::string const> find(std::string_view key, DataMark mark);
    /// Keeps `text` for `key` unless it alone is larger than the bound.
    void keep(std::string key, DataMark mark, std::shared_ptr<std::string const> text);

    std::size_t count() const { return m_entries.size(); }
    std::size_t bytes() const { return m_bytes; }

private:
    struct Entry {
        std::string key;
        DataMark mark;
        std::shared_ptr<std::string const> text;
    };

    void drop(std::size_t index);

    std::size_t m_max_entries;
    std::size_t m_max_bytes;
    std::size_t m_bytes {};
    // NB: the most recently served first; a handful of entries, so a vector searched in order.
    std::vector<Entry> m_entries;
};

}
