#pragma once

#include "base/domain_error.h"
#include "common/json.h"
#include "secrets/secret_store.h"
#include "store/im_store.h"
#include "store/records.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm {

/// What a real connection would deliver and this runtime cannot.
inline constexpr std::string_view IM_NOT_CONNECTED = "Not delivered: this runtime does not connect to IM services.";

/// The secret that holds one credential (`app_secret`, `verification_token`, `encrypt_key`) of a channel.
std::string im_channel_secret_name(std::string_view channel_id, std::string_view member);

Result<Json> im_endpoint_json(Database&, ImEndpoint const&);
Result<Json> im_binding_json(Database&, ImBinding const&);
/// {conversation_id, bindings, revision}.
Result<Json> im_bindings_snapshot(Database&, std::string const& conversation_id);
/// Raises the conversation's revision for a change made in this transaction and answers the
/// snapshot to announce once it is committed.
Result<Json> im_bindings_changed(Database&, std::string const& conversation_id);

/// Conversations whose bindings a committed change touched, with the snapshots to announce.
using ImBindingChanges = std::vector<std::pair<std::string, Json>>;

/// Removes the bindings made through a channel, inside the caller's transaction.
Result<ImBindingChanges> remove_channel_bindings(Database&, std::string const& channel_id);

/// Removes every binding of every conversation.
Result<ImBindingChanges> remove_all_im_bindings(Database&);

/// The conversation, when endpoints may be bound to it (it exists and is not archived).
DomainResult<Conversation> bindable_conversation(Database&, std::string const& conversation_id);

struct ImBindReply {
    /// {join_status, snapshot, error}.
    Json reply;
    bool changed {};
};
/// Binds a discovered endpoint to an active conversation; the join stays "failed", as no bot
/// is connected to send its notice.
DomainResult<ImBindReply> bind_im_endpoint(
    Database&, std::string const& conversation_id, std::string const& endpoint_key, ImEndpoint const&);
/// Removes one binding of the conversation, or all of them without a key: {removed, snapshot}.
DomainResult<Json> unbind_im_endpoints(
    Database&, std::string const& conversation_id, std::optional<std::string> const& endpoint_key);

/// Saves the channel with the changes of its credentials, and, when `remove_bindings`, removes
/// the bindings made through it: all of it, or nothing.
Result<ImBindingChanges> save_im_channel_with_secrets(
    Database&, SecretStore&, ImChannel const&, std::vector<SecretChange> const&, bool remove_bindings);
/// Deletes the channel with its bindings and credentials, all or nothing.
Result<ImBindingChanges> delete_im_channel_with_secrets(Database&, SecretStore&, std::string const& channel_id);

}
