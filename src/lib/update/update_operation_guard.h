#pragma once

#include "common/result.h"
#include "lib/update/downloaded_update.h"

#include <string_view>

namespace qm {

inline constexpr std::string_view UPDATE_OPERATION_BUSY = "Another update operation is already in progress";
inline constexpr std::string_view UPDATE_STORE_UNAVAILABLE = "Update store is unavailable";

/// Holds the busy mark of one running download or installation and clears it
/// when it ends, however the operation ends.
class UpdateOperationGuard {
public:
    UpdateOperationGuard(UpdateOperationGuard&& other) noexcept;
    UpdateOperationGuard(UpdateOperationGuard const&) = delete;
    UpdateOperationGuard& operator=(UpdateOperationGuard const&) = delete;
    UpdateOperationGuard& operator=(UpdateOperationGuard&&) = delete;
    ~UpdateOperationGuard();

private:
    friend Result<UpdateOperationGuard> begin_update_operation(DownloadedUpdateState&);
    explicit UpdateOperationGuard(DownloadedUpdateState& state)
        : m_state(&state)
    {
    }
    void end_update_operation();

    DownloadedUpdateState* m_state;
};

/// Sets the busy mark, or refuses at once: UPDATE_OPERATION_BUSY while another
/// operation holds it, UPDATE_STORE_UNAVAILABLE once the lock is broken.
/// The lock is held only for these few steps.
Result<UpdateOperationGuard> begin_update_operation(DownloadedUpdateState&);

}
