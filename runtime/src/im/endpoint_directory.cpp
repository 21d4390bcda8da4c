#include "im/endpoint_directory.h"

#include "common/json.h"
#include "files/text_files.h"

#include <algorithm>
#include <fmt/format.h>

namespace qm {

Result<ImEndpointDirectory> ImEndpointDirectory::load(std::optional<std::filesystem::path> const& file)
{
    ImEndpointDirectory directory;
    if (!file)
        return directory;
    auto bytes = QM_TRY(read_file_bytes(*file, 1024 * 1024));
    auto document = Json::parse(bytes, nullptr, false);
    if (!document.is_object() || !document.contains("endpoints") || !document["endpoints"].is_array())
        return error(fmt::format("{} must hold {{\"endpoints\": [...]}}", file->string()));
    for (auto const& entry : document["endpoints"]) {
        auto text = [&](char const* field) {
            return entry.is_object() && entry.contains(field) && entry[field].is_string()
                ? entry[field].get<std::string>()
                : std::string();
        };
        ImEndpoint endpoint { text("provider"), text("channel_id"), text("subject_type"), text("subject_id"),
            text("display_name") };
        bool known_provider
            = endpoint.provider == "feishu" || endpoint.provider == "dingtalk" || endpoint.provider == "wecom";
        bool known_subject = endpoint.subject_type == "direct" || endpoint.subject_type == "group";
        if (!known_provider || !known_subject || endpoint.channel_id.empty() || endpoint.subject_id.empty())
            return error(fmt::format(
                "{} lists an endpoint without provider, channel_id, subject_type or subject_id", file->string()));
        directory.m_endpoints.push_back(std::move(endpoint));
    }
    return directory;
}

std::optional<ImEndpoint> ImEndpointDirectory::find(std::string_view key) const
{
    auto found = std::ranges::find_if(
        m_endpoints, [&](ImEndpoint const& endpoint) { return im_endpoint_key(endpoint) == key; });
    return found == m_endpoints.end() ? std::nullopt : std::optional(*found);
}

std::int64_t ImEndpointDirectory::count_of_channel(std::string_view channel_id) const
{
    return std::ranges::count_if(
        m_endpoints, [&](ImEndpoint const& endpoint) { return endpoint.channel_id == channel_id; });
}

}
