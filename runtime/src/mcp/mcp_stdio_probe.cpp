/*
 * Runs one short MCP session to find out what a server offers: it opens the session, asks for the
 * lists whose capability the handshake announced, and reduces their entries to a few text members.
 * The session is local to the probe, so the server ends on success and on failure alike.
 */
#include "mcp/mcp_stdio_probe.h"

namespace qm {

namespace {

    // The named members of each entry of a listing.
    Json entries(Json const& result, char const* list, std::vector<char const*> const& fields)
    {
        Json items = Json::array();
        for (auto const& entry : result.value(list, Json::array())) {
            if (!entry.is_object())
                continue;
            Json item = Json::object();
            for (auto field : fields) {
                // A member that is missing or not a string is left out, while its entry stays in
                // the list, possibly empty.
                if (entry.contains(field) && entry[field].is_string())
                    item[field] = entry[field];
            }
            items.push_back(std::move(item));
        }
        return items;
    }

}

Reply<Json> probe_stdio_server(StdioLaunch const& launch, std::chrono::milliseconds timeout, std::stop_token give_up)
{
    // One deadline covers the start, the handshake and the listings together, not each of them.
    auto deadline = McpStdioSession::Clock::now() + timeout;
    auto server = QM_TRY(McpStdioSession::open(launch, deadline, std::move(give_up)));
    auto const& capabilities = server->capabilities();
    Json discovery { { "tools", Json::array() }, { "prompts", Json::array() }, { "resources", Json::array() } };
    struct Listing {
        char const* capability;
        char const* method;
        std::vector<char const*> fields;
    };
    for (auto const& [capability, method, fields] : { Listing { "tools", "tools/list", { "name", "description" } },
             Listing { "prompts", "prompts/list", { "name", "description" } },
             Listing { "resources", "resources/list", { "uri", "name" } } }) {
        // A capability that was not announced keeps its empty array; a failed request for an
        // announced one fails the whole probe.
        if (capabilities.contains(capability))
            discovery[capability]
                = entries(QM_TRY(server->request(method, Json::object(), deadline)), capability, fields);
    }
    return discovery;
}

}
