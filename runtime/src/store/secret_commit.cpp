/*
 * Ties a database commit to a write of secrets by noting the old values, applying the new ones and
 * putting the old ones back if the commit fails.
 */
#include "store/secret_commit.h"

namespace qm {

Result<void> commit_with_secrets(
    Transaction& transaction, SecretStore& secrets, std::vector<SecretChange> const& changes)
{
    // The old values must be read before `apply` replaces them. A change without a value stands
    // for a removal, as in `secret_removals`.
    std::vector<SecretChange> previous;
    previous.reserve(changes.size());
    for (auto const& change : changes)
        previous.push_back({ change.name, secrets.get(change.name) });
    QM_TRY(secrets.apply(changes));
    auto committed = transaction.commit();
    // NB: best effort; the commit's own failure is the one to report.
    if (!committed)
        (void)secrets.apply(previous);
    return committed;
}

Result<void> commit_with_secret(Transaction& transaction, SecretStore& secrets, SecretChange const& change)
{
    return commit_with_secrets(transaction, secrets, { change });
}

std::vector<SecretChange> secret_removals(SecretStore const& secrets, std::string_view prefix)
{
    std::vector<SecretChange> removals;
    for (auto& name : secrets.names_with_prefix(prefix))
        removals.push_back({ std::move(name), std::nullopt });
    return removals;
}

}
