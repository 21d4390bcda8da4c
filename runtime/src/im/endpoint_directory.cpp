/*
 * Loads IM endpoints from a JSON file and answers lookups from a list in memory. The lookup by key
 * and the count by channel both go through endpoints(), which has refresh() reload a changed file
 * and then copies the list. One mutex guards the list and the modification time it was read at,
 * taken once for the refresh and again for the copy.
 */
#include "im/endpoint_directory.h"

#include "common/json.h"
#include "common/json_parse.h"
#include "files/text_files.h"
#include "server/log.h"

#include <algorithm>
#include <fmt/format.h>

namespace qm {

namespace {

    // One bad entry fails the whole file, so the caller never gets a partial list.
    Result<std::vector<ImEndpoint>> parse_endpoints(std::filesystem::path const& file)
    {
        auto bytes = QM_TRY(read_file_bytes(file, 1024 * 1024));
        // Malformed JSON becomes null here and ends in the same error as a missing array.
        auto document = parse_json(bytes).value_or(Json());
        if (!document.is_object() || !document.contains("endpoints") || !document["endpoints"].is_array())
            return error(fmt::format("{} must hold {{\"endpoints\": [...]}}", file.string()));
        std::vector<ImEndpoint> endpoints;
        for (auto const& entry : document["endpoints"]) {
            // An absent or non-string field reads as empty, which the checks below refuse for all
            // but display_name.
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
                    "{} lists an endpoint without provider, channel_id, subject_type or subject_id", file.string()));
            endpoints.push_back(std::move(endpoint));
        }
        return endpoints;
    }

}

ImEndpointDirectory::ImEndpointDirectory(std::optional<std::filesystem::path> file)
    : m_file(std::move(file))
{
}

Result<void> ImEndpointDirectory::refresh() const
{
    if (!m_file)
        return {};
    std::lock_guard lock(m_mutex);
    std::error_code failure;
    // Taken before the contents are read, so that a write landing during the read can still show
    // as a different time on the next call.
    auto modified = std::filesystem::last_write_time(*m_file, failure);
    if (failure)
        return error(fmt::format("Cannot read {}: {}", m_file->string(), failure.message()));
    // No time is held before the first good read, so that one always goes ahead.
    if (m_read_at == modified)
        return {};
    // NB: the time is kept only after a good read, so that a file caught half written is read again.
    m_endpoints = QM_TRY(parse_endpoints(*m_file));
    m_read_at = modified;
    return {};
}

std::vector<ImEndpoint> ImEndpointDirectory::endpoints() const
{
    if (auto refreshed = refresh(); !refreshed)
        log_line(fmt::format("The IM endpoints were not read again: {}", refreshed.error()));
    // Locked only after refresh() has released the mutex, which is not recursive.
    std::lock_guard lock(m_mutex);
    return m_endpoints;
}

std::optional<ImEndpoint> ImEndpointDirectory::find(std::string_view key) const
{
    auto endpoints = this->endpoints();
    auto found
        = std::ranges::find_if(endpoints, [&](ImEndpoint const& endpoint) { return im_endpoint_key(endpoint) == key; });
    return found == endpoints.end() ? std::nullopt : std::optional(*found);
}

std::int64_t ImEndpointDirectory::count_of_channel(std::string_view channel_id) const
{
    return std::ranges::count_if(
        endpoints(), [&](ImEndpoint const& endpoint) { return endpoint.channel_id == channel_id; });
}

}
