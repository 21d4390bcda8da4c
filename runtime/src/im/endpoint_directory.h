#pragma once

#include "common/result.h"
#include "im/endpoint_key.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qm {

/// The IM endpoints discovered since the runtime started. This runtime reaches no IM service, so
/// nothing is discovered by itself: the endpoints come from the JSON file that
/// QUILLMERE_RUNTIME_IM_ENDPOINTS names, {"endpoints": [{provider, channel_id, subject_type,
/// subject_id, display_name}]}, standing in for the chats a bot would have seen. The file is read
/// again whenever its modification time changes, as new chats would be discovered while running.
class ImEndpointDirectory {
public:
    /// No file: no endpoints.
    explicit ImEndpointDirectory(std::optional<std::filesystem::path> file);

    /// Reads the file if it changed since the last good read. A file that cannot be read or parsed
    /// leaves the endpoints read before, and is tried again on the next call.
    Result<void> refresh() const;

    /// The endpoints after a refresh; a failed refresh is logged and the earlier list answered.
    std::vector<ImEndpoint> endpoints() const;
    std::optional<ImEndpoint> find(std::string_view key) const;
    std::int64_t count_of_channel(std::string_view channel_id) const;

private:
    std::optional<std::filesystem::path> m_file;
    mutable std::mutex m_mutex;
    mutable std::optional<std::filesystem::file_time_type> m_read_at;
    mutable std::vector<ImEndpoint> m_endpoints;
};

}
