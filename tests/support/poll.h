#pragma once

#include <chrono>
#include <thread>

namespace qm::test {

/// Polls `condition` until it holds or `deadline` passes; false when it never held.
template <typename Condition> bool poll_until(std::chrono::steady_clock::time_point deadline, Condition condition)
{
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return true;
}

/// Polls `condition` for up to 20 seconds, ample for a loaded machine; false when it never held.
template <typename Condition> bool eventually(Condition condition)
{
    return poll_until(std::chrono::steady_clock::now() + std::chrono::seconds(20), condition);
}

}
