/*
 * Lets one update operation run at a time through a busy flag behind a lock. Beginning sets the
 * flag and hands out a guard, whose destruction clears it.
 */
#include "lib/update/update_operation_guard.h"

#include <utility>

namespace qm {

// The source is left with null, so its destructor does not clear a mark that has moved on.
UpdateOperationGuard::UpdateOperationGuard(UpdateOperationGuard&& other) noexcept
    : m_state(std::exchange(other.m_state, nullptr))
{
}

UpdateOperationGuard::~UpdateOperationGuard()
{
    if (m_state)
        end_update_operation();
}

void UpdateOperationGuard::end_update_operation()
{
    // A broken lock keeps the mark: every later operation is refused anyway.
    if (auto update = m_state->lock())
        (*update)->busy = false;
}

Result<UpdateOperationGuard> begin_update_operation(DownloadedUpdateState& state)
{
    auto update = state.lock();
    if (!update)
        return error(std::string(UPDATE_STORE_UNAVAILABLE));
    if ((*update)->busy)
        return error(std::string(UPDATE_OPERATION_BUSY));
    (*update)->busy = true;
    return UpdateOperationGuard(state);
}

}
