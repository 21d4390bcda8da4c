#pragma once

#include "secrets/secret_store.h"
#include "store/database.h"

#include <vector>

namespace qm {

/// Commits `transaction` together with changes of secrets, so that a record is never kept
/// without the secrets it was saved with, nor the reverse: the secrets are written first, in one
/// write, and a failure to write them returns with the transaction still open, to be rolled back;
/// a commit that fails puts the secrets back as they were.
Result<void> commit_with_secrets(Transaction&, SecretStore&, std::vector<SecretChange> const&);
Result<void> commit_with_secret(Transaction&, SecretStore&, SecretChange const&);

/// The removal of every secret whose name starts with `prefix`.
std::vector<SecretChange> secret_removals(SecretStore const&, std::string_view prefix);

}
