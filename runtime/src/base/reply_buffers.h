#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qm {

/// Text buffers for long replies, kept from one request to the next: a reply written into memory
/// that is already mapped costs no page faults, where a fresh buffer of half a megabyte costs
/// hundreds of them. At most `kept` buffers are kept, none larger than `max_capacity` bytes, so
/// what stays resident is bounded however many workers write at once.
class ReplyBuffers {
public:
    ReplyBuffers(std::size_t kept, std::size_t max_capacity);

    /// An empty buffer (a kept one when there is one); it goes back when the last copy of the
    /// pointer is gone.
    std::shared_ptr<std::string> take();

    /// How many buffers wait to be taken again.
    std::size_t kept() const;

private:
    void give_back(std::string*);

    std::size_t m_kept;
    std::size_t m_max_capacity;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<std::string>> m_free;
};

/// The runtime's buffers for long replies (a conversation list of a few thousand rows fits one).
ReplyBuffers& reply_buffers();

}
