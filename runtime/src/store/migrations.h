#pragma once

#include "store/database.h"

namespace qm {

/// Brings the schema up to date: every migration not yet applied (by `PRAGMA user_version`)
/// runs in its own transaction, in order.
Result<void> migrate(Database&);

}
