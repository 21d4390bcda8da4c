#include "store/secret_commit.h"

#include "secrets/secret_store.h"

namespace qm {

Result<void> commit_with_secret(Transaction& transaction, SecretStore& secrets, SecretChange const& change)
{
    auto apply = [&](std::optional<std::string> const& value) {
        return value ? secrets.set(change.name, *value) : secrets.erase(change.name);
    };
    auto previous = secrets.get(change.name);
    QM_TRY(apply(change.value));
    auto committed = transaction.commit();
    // NB: best effort; the commit's own failure is the one to report.
    if (!committed)
        (void)apply(previous);
    return committed;
}

}
