#pragma once

#include "store/database.h"

#include <optional>
#include <string>

namespace qm {

class SecretStore;

/// One change of a secret: its new value, or its removal (no value).
struct SecretChange {
    std::string name;
    std::optional<std::string> value;
};

/// Commits `transaction` together with a change of a secret, so that a record is never kept
/// without the secret it was saved with, nor the reverse: the secret is written first, and a
/// failure to write it returns with the transaction still open, to be rolled back; a commit that
/// fails puts the secret back as it was.
Result<void> commit_with_secret(Transaction&, SecretStore&, SecretChange const&);

}
