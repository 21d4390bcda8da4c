#pragma once

#include "common/json.h"
#include "im/endpoint_directory.h"
#include "server/api_failure.h"
#include "store/im_store.h"

#include <string>

namespace qm {

class Store;
class SecretStore;
class ImEventHub;
struct Run;

/// What a real connection would deliver and this runtime cannot.
inline constexpr std::string_view IM_NOT_CONNECTED = "Not delivered: this runtime does not connect to IM services.";

/// The IM records as the page reads them, and the changes that the IM stream announces.
class ImService {
public:
    ImService(Store&, SecretStore&, ImEndpointDirectory const&, ImEventHub&);

    ImEndpointDirectory const& directory() const { return m_directory; }

    Json channel_json(ImChannel const&) const;
    Result<Json> endpoint_json(Database&, ImEndpoint const&) const;
    Result<Json> binding_json(Database&, ImBinding const&) const;
    /// {conversation_id, bindings, revision}.
    Result<Json> snapshot(Database&, std::string const& conversation_id) const;

    /// Raises the conversation's revision for a change made in this transaction and answers the
    /// snapshot to announce once it is committed.
    Result<Json> changed(Database&, std::string const& conversation_id) const;
    void announce(std::string const& conversation_id, Json snapshot) const;

    /// Removes the bindings made through a channel and announces the changed conversations.
    Result<void> clear_channel_bindings(std::string const& channel_id);
    /// Removes every binding and announces the change (at start, when bindings are not kept).
    Result<void> clear_all_bindings();
    /// Records, for each binding of the run's conversation, its reply as being delivered while the
    /// run streams it.
    Result<void> record_answer_started(Run const&);
    /// Records, for each binding of the run's conversation, that its reply and end notice were not
    /// delivered.
    Result<void> record_run_end(Run const&, std::string const& status);

    std::string secret_name(std::string_view channel_id, std::string_view member) const;

private:
    Result<void> clear(std::vector<std::string> const& conversation_ids, std::optional<std::string> const& channel_id);

    Store& m_store;
    SecretStore& m_secrets;
    ImEndpointDirectory const& m_directory;
    ImEventHub& m_events;
};

}
