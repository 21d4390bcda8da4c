#pragma once

#include "common/json.h"
#include "im/endpoint_directory.h"
#include "server/api_failure.h"
#include "store/im_changes.h"

#include <string>

namespace qm {

class Store;
class SecretStore;
class ImEventHub;
struct Run;

/// The IM records as the page reads them, and the changes that the IM stream announces.
class ImService {
public:
    ImService(Store&, SecretStore&, ImEndpointDirectory const&, ImEventHub&);

    ImEndpointDirectory const& directory() const { return m_directory; }

    Json channel_json(ImChannel const&) const;
    void announce(std::string const& conversation_id, Json snapshot) const;
    void announce(ImBindingChanges) const;

    /// Removes every binding and announces the change (at start, when bindings are not kept).
    Result<void> clear_all_bindings();
    /// Records, for each binding of the run's conversation, its reply as being delivered while the
    /// run streams it.
    Result<void> record_answer_started(Run const&);
    /// Records, for each binding of the run's conversation, that its reply and end notice were not
    /// delivered.
    Result<void> record_run_end(Run const&, std::string const& status);

private:
    Store& m_store;
    SecretStore& m_secrets;
    ImEndpointDirectory const& m_directory;
    ImEventHub& m_events;
};

}
