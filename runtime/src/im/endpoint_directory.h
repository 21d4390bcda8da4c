#pragma once

#include "common/result.h"
#include "im/endpoint_key.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qm {

/// The IM endpoints discovered since the runtime started. This runtime reaches no IM service, so
/// nothing is discovered by itself: the endpoints come from the JSON file that
/// QUILLMERE_RUNTIME_IM_ENDPOINTS names, {"endpoints": [{provider, channel_id, subject_type,
/// subject_id, display_name}]}, standing in for the chats a bot would have seen.
class ImEndpointDirectory {
public:
    /// No file: no endpoints.
    static Result<ImEndpointDirectory> load(std::optional<std::filesystem::path> const& file);

    std::vector<ImEndpoint> const& endpoints() const { return m_endpoints; }
    std::optional<ImEndpoint> find(std::string_view key) const;
    std::int64_t count_of_channel(std::string_view channel_id) const;

private:
    std::vector<ImEndpoint> m_endpoints;
};

}
