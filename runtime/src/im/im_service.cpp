/*
 * Turns stored IM channels into JSON, passes binding changes to the event hub and keeps delivery
 * records for runs. A run's records take two steps: pending replies are inserted when its answer
 * starts, then settled as failed when it ends, together with an end notice for each binding. Each
 * step writes in one transaction and does nothing for a conversation without bindings or earlier
 * records.
 */
#include "im/im_service.h"

#include "base/time_stamps.h"
#include "secrets/secret_store.h"
#include "store/records.h"
#include "store/store.h"
#include "streams/im_event_hub.h"

#include <algorithm>
#include <fmt/format.h>

namespace qm {

ImService::ImService(Store& store, SecretStore& secrets, ImEndpointDirectory const& directory, ImEventHub& events)
    : m_store(store)
    , m_secrets(secrets)
    , m_directory(directory)
    , m_events(events)
{
}

Json ImService::channel_json(ImChannel const& channel) const
{
    // Only the presence of a secret goes into the JSON, never its value. A disabled channel
    // reports "disabled" whether or not it has one.
    bool has_secret = m_secrets.get(im_channel_secret_name(channel.channel_id, "app_secret")).has_value();
    // An enabled bot would connect now; without a connection to the service it stays offline.
    std::string status = !channel.enabled ? "disabled" : has_secret ? "error" : "missing_credentials";
    Json status_error
        = status == "error" ? Json("This runtime does not connect to Feishu, so the bot stays offline.") : Json();
    return {
        { "provider", "feishu" },
        { "channel_id", channel.channel_id },
        { "name", channel.name },
        { "app_id", channel.app_id },
        { "enabled", channel.enabled },
        { "app_secret_configured", has_secret },
        { "verification_token_configured",
            m_secrets.get(im_channel_secret_name(channel.channel_id, "verification_token")).has_value() },
        { "encrypt_key_configured",
            m_secrets.get(im_channel_secret_name(channel.channel_id, "encrypt_key")).has_value() },
        { "status", status },
        { "status_error", status_error },
        { "discovered_endpoint_count", m_directory.count_of_channel(channel.channel_id) },
        { "updated_at", channel.updated_at },
    };
}

void ImService::announce(std::string const& conversation_id, Json snapshot) const
{
    m_events.publish_bindings(conversation_id, std::move(snapshot));
}

void ImService::announce(ImBindingChanges changes) const
{
    for (auto& [id, snapshot] : changes)
        announce(id, std::move(snapshot));
}

Result<void> ImService::clear_all_bindings()
{
    // A failed removal returns here, before anything is announced.
    auto changes = QM_TRY(m_store.with([](Database& db) { return remove_all_im_bindings(db); }));
    announce(std::move(changes));
    return {};
}

Result<void> ImService::record_answer_started(Run const& run)
{
    return m_store.with([&](Database& db) -> Result<void> {
        auto bindings = QM_TRY(list_im_bindings(db, run.conversation_id));
        if (bindings.empty())
            return {};
        // Every insert must succeed before the commit: an error returns early, so the bindings are
        // never recorded in part.
        auto transaction = QM_TRY(Transaction::begin(db));
        auto now = utc_now();
        for (auto const& binding : bindings) {
            QM_TRY(insert_im_delivery(db, run.id,
                { .conversation_id = run.conversation_id,
                    .endpoint_key = binding.endpoint_key,
                    .kind = "assistant_delta",
                    .status = "pending",
                    .generation = binding.generation,
                    .error = std::nullopt,
                    .created_at = now }));
        }
        return transaction.commit();
    });
}

Result<void> ImService::record_run_end(Run const& run, std::string const& status)
{
    // Any status other than these two, not just a failure, is recorded as "error".
    std::string notice = status == "succeeded" ? "completed" : status == "cancelled" ? "cancelled" : "error";
    return m_store.with([&](Database& db) -> Result<void> {
        auto bindings = QM_TRY(list_im_bindings(db, run.conversation_id));
        // Read before the settling below, which is harmless because only the endpoint and kind of
        // these rows are looked at later, not their status.
        auto recorded = QM_TRY(list_im_deliveries(db, run.id));
        // Both must be empty to stop here: a binding removed during the run can leave a pending
        // reply that still has to be settled.
        if (bindings.empty() && recorded.empty())
            return {};
        auto transaction = QM_TRY(Transaction::begin(db));
        std::optional<std::string> reason { std::string(IM_NOT_CONNECTED) };
        QM_TRY(settle_pending_im_deliveries(db, run.id, "assistant_delta", "failed", reason));
        auto now = utc_now();
        auto failed = [&](ImBinding const& binding, std::string const& kind) {
            return insert_im_delivery(db, run.id,
                { .conversation_id = run.conversation_id,
                    .endpoint_key = binding.endpoint_key,
                    .kind = kind,
                    .status = "failed",
                    .generation = binding.generation,
                    .error = reason,
                    .created_at = now });
        };
        // With endpoint A bound from the start and B bound during the run, A has its pending reply
        // settled above and gains a notice, while B gains both a failed reply and a notice.
        for (auto const& binding : bindings) {
            // A binding made after the answer began has no reply recorded yet.
            bool streamed = std::ranges::any_of(recorded, [&](ImDelivery const& delivery) {
                return delivery.endpoint_key == binding.endpoint_key && delivery.kind == "assistant_delta";
            });
            if (!streamed)
                QM_TRY(failed(binding, "assistant_delta"));
            QM_TRY(failed(binding, notice));
        }
        return transaction.commit();
    });
}

}
