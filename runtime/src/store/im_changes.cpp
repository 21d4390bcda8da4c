/*
 * Combines the row operations on IM channels, bindings and revisions into changes that succeed or
 * fail as one, and builds the JSON snapshots that describe a conversation's bindings. A change
 * opens a transaction, checks its conditions, alters rows, raises the conversation's revision,
 * takes the snapshot and commits, so that the snapshot carries the new revision. Helpers that take
 * part in a larger change open no transaction of their own, because SQLite refuses a BEGIN inside
 * another.
 */
#include "store/im_changes.h"

#include "base/time_stamps.h"
#include "store/lookups.h"
#include "store/secret_commit.h"

#include <fmt/format.h>

namespace qm {

DomainResult<Conversation> bindable_conversation(Database& db, std::string const& id)
{
    auto conversation = QM_TRY(existing_conversation(db, id));
    if (conversation.lifecycle_state != "active")
        return conflict("Restore the conversation before binding IM endpoints to it");
    return conversation;
}

// With an empty member the result, such as "im-channel:c1:", is the common start of the names of
// that channel's credentials. The closing colon keeps c1 apart from c10.
std::string im_channel_secret_name(std::string_view channel_id, std::string_view member)
{
    return fmt::format("im-channel:{}:{}", channel_id, member);
}

Result<Json> im_endpoint_json(Database& db, ImEndpoint const& endpoint)
{
    // Only this provider's endpoints have a channel row to look up; for others, or when the
    // channel is gone, the name becomes JSON null.
    auto channel = endpoint.provider == "feishu" ? QM_TRY(find_im_channel(db, endpoint.channel_id)) : std::nullopt;
    return Json { { "provider", endpoint.provider }, { "channel_id", endpoint.channel_id },
        { "channel_name", channel ? Json(channel->name) : Json() }, { "subject_type", endpoint.subject_type },
        { "subject_id", endpoint.subject_id },
        { "display_name", endpoint.display_name.empty() ? Json() : Json(endpoint.display_name) } };
}

Result<Json> im_binding_json(Database& db, ImBinding const& binding)
{
    return Json { { "conversation_id", binding.conversation_id },
        { "endpoint", QM_TRY(im_endpoint_json(db, binding.endpoint)) }, { "state", binding.state },
        { "generation", binding.generation }, { "bound_at", binding.bound_at } };
}

Result<Json> im_bindings_snapshot(Database& db, std::string const& conversation_id)
{
    Json bindings = Json::array();
    for (auto const& binding : QM_TRY(list_im_bindings(db, conversation_id)))
        bindings.push_back(QM_TRY(im_binding_json(db, binding)));
    return Json { { "conversation_id", conversation_id }, { "bindings", std::move(bindings) },
        { "revision", QM_TRY(im_binding_revision(db, conversation_id)) } };
}

Result<Json> im_bindings_changed(Database& db, std::string const& conversation_id)
{
    // Raised before the snapshot is read, or the snapshot would show the new bindings under the
    // old revision.
    QM_TRY(raise_im_binding_revision(db, conversation_id));
    return im_bindings_snapshot(db, conversation_id);
}

Result<ImBindingChanges> remove_channel_bindings(Database& db, std::string const& channel_id)
{
    // Collected before the delete, as the binding rows are the only link from the channel to its
    // conversations.
    auto conversations = QM_TRY(conversations_bound_through(db, channel_id));
    QM_TRY(delete_channel_bindings(db, channel_id));
    ImBindingChanges changes;
    for (auto const& id : conversations)
        changes.emplace_back(id, QM_TRY(im_bindings_changed(db, id)));
    return changes;
}

Result<ImBindingChanges> remove_all_im_bindings(Database& db)
{
    // Begins its own transaction, so it must not be called inside one.
    auto transaction = QM_TRY(Transaction::begin(db));
    auto statement = QM_TRY(db.prepare("SELECT DISTINCT conversation_id FROM im_bindings ORDER BY conversation_id"));
    std::vector<std::string> conversations;
    // All ids are read before the loop below deletes from the same table.
    while (QM_TRY(statement.step()))
        conversations.push_back(statement.text(0));
    ImBindingChanges changes;
    for (auto const& id : conversations) {
        QM_TRY(delete_im_bindings(db, id, std::nullopt));
        changes.emplace_back(id, QM_TRY(im_bindings_changed(db, id)));
    }
    QM_TRY(transaction.commit());
    return changes;
}

DomainResult<ImBindReply> bind_im_endpoint(
    Database& db, std::string const& conversation_id, std::string const& endpoint_key, ImEndpoint const& endpoint)
{
    auto transaction = QM_TRY(Transaction::begin(db));
    // Checked under the write lock, so the conversation cannot be archived by another connection
    // between this check and the insert.
    auto conversation = QM_TRY(bindable_conversation(db, conversation_id));
    if (endpoint.provider == "feishu") {
        auto channel = QM_TRY(find_im_channel(db, endpoint.channel_id));
        if (!channel || !channel->enabled)
            return conflict("Enable the endpoint's bot channel before binding it");
    }
    auto existing = QM_TRY(find_im_binding(db, endpoint_key));
    if (existing && existing->conversation_id != conversation.id)
        return conflict("This endpoint is bound to another conversation; unbind it there first");
    // Binding the same endpoint again writes nothing: the revision stays, `changed` stays false,
    // and the transaction that ends without a commit has nothing to undo.
    if (existing) {
        auto snapshot = QM_TRY(im_bindings_snapshot(db, conversation.id));
        bool active = existing->state == "active";
        return ImBindReply { { { "join_status", active ? "already_active" : "failed" },
            { "snapshot", std::move(snapshot) }, { "error", active ? Json() : Json(IM_NOT_CONNECTED) } } };
    }
    // The new revision doubles as the binding's generation. If the revision was 4, the binding
    // gets generation 5; unbinding raises it to 6, and binding the endpoint again gives generation
    // 7, so the two bindings can be told apart.
    auto revision = QM_TRY(raise_im_binding_revision(db, conversation.id));
    QM_TRY(insert_im_binding(db,
        { .endpoint_key = endpoint_key,
            .conversation_id = conversation.id,
            .endpoint = endpoint,
            .state = "joining",
            .generation = revision,
            .join_error = std::string(IM_NOT_CONNECTED),
            .bound_at = utc_now() }));
    auto snapshot = QM_TRY(im_bindings_snapshot(db, conversation.id));
    QM_TRY(transaction.commit());
    return ImBindReply {
        { { "join_status", "failed" }, { "snapshot", std::move(snapshot) }, { "error", IM_NOT_CONNECTED } }, true
    };
}

DomainResult<Json> unbind_im_endpoints(
    Database& db, std::string const& conversation_id, std::optional<std::string> const& endpoint_key)
{
    auto transaction = QM_TRY(Transaction::begin(db));
    auto conversation = QM_TRY(existing_conversation(db, conversation_id));
    auto removed = QM_TRY(delete_im_bindings(db, conversation.id, endpoint_key));
    // The revision moves only when a row was removed; an unknown key answers `removed` 0 with the
    // unchanged snapshot.
    auto snapshot = removed > 0 ? QM_TRY(im_bindings_changed(db, conversation.id))
                                : QM_TRY(im_bindings_snapshot(db, conversation.id));
    QM_TRY(transaction.commit());
    return Json { { "removed", removed }, { "snapshot", std::move(snapshot) } };
}

Result<ImBindingChanges> save_im_channel_with_secrets(Database& db, SecretStore& secrets, ImChannel const& channel,
    std::vector<SecretChange> const& changes, bool remove_bindings)
{
    auto transaction = QM_TRY(Transaction::begin(db));
    QM_TRY(save_im_channel(db, channel));
    auto removed = remove_bindings ? QM_TRY(remove_channel_bindings(db, channel.channel_id)) : ImBindingChanges {};
    // The secrets are changed only at this last step, so a failure in the steps above rolls the
    // rows back with the credentials untouched.
    QM_TRY(commit_with_secrets(transaction, secrets, changes));
    return removed;
}

Result<ImBindingChanges> delete_im_channel_with_secrets(
    Database& db, SecretStore& secrets, std::string const& channel_id)
{
    auto transaction = QM_TRY(Transaction::begin(db));
    // Runs while the binding rows still exist, since the conversations to announce are found
    // through them.
    auto removed = QM_TRY(remove_channel_bindings(db, channel_id));
    QM_TRY(delete_im_channel(db, channel_id));
    QM_TRY(commit_with_secrets(transaction, secrets, secret_removals(secrets, im_channel_secret_name(channel_id, ""))));
    return removed;
}

}
