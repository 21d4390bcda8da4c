#pragma once

#include "im/endpoint_key.h"
#include "store/database.h"

#include <optional>
#include <string>
#include <vector>

namespace qm {

struct ImChannel {
    std::string channel_id;
    std::string name;
    std::string app_id;
    bool enabled {};
    std::string updated_at;
};

struct ImBinding {
    std::string endpoint_key;
    std::string conversation_id;
    ImEndpoint endpoint;
    std::string state;
    std::int64_t generation {};
    std::optional<std::string> join_error;
    std::string bound_at;
};

struct ImDelivery {
    std::string conversation_id;
    std::string endpoint_key;
    std::string kind;
    std::string status;
    std::int64_t generation {};
    std::optional<std::string> error;
    std::string created_at;
};

/// Channels in the order they were added.
Result<std::vector<ImChannel>> list_im_channels(Database&);
Result<std::optional<ImChannel>> find_im_channel(Database&, std::string_view channel_id);
Result<void> save_im_channel(Database&, ImChannel const&);
Result<void> delete_im_channel(Database&, std::string_view channel_id);

/// A conversation's bindings in the order they were made.
Result<std::vector<ImBinding>> list_im_bindings(Database&, std::string_view conversation_id);
Result<std::optional<ImBinding>> find_im_binding(Database&, std::string_view endpoint_key);
/// The conversations that have a binding through the channel.
Result<std::vector<std::string>> conversations_bound_through(Database&, std::string_view channel_id);
Result<void> insert_im_binding(Database&, ImBinding const&);
/// Removes one binding of the conversation, or all of them without a key; answers how many.
Result<int> delete_im_bindings(
    Database&, std::string_view conversation_id, std::optional<std::string> const& endpoint_key);
Result<void> delete_channel_bindings(Database&, std::string_view channel_id);

Result<std::int64_t> im_binding_revision(Database&, std::string_view conversation_id);
/// Raises the conversation's revision by one and answers it.
Result<std::int64_t> raise_im_binding_revision(Database&, std::string_view conversation_id);

Result<void> insert_im_delivery(Database&, std::string_view run_id, ImDelivery const&);
/// Gives the run's pending deliveries of this kind their final status and error.
Result<void> settle_pending_im_deliveries(Database&, std::string_view run_id, std::string_view kind,
    std::string_view status, std::optional<std::string> const& error);
/// A run's deliveries, oldest first.
Result<std::vector<ImDelivery>> list_im_deliveries(Database&, std::string_view run_id);

}
