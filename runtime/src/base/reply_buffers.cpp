#include "base/reply_buffers.h"

namespace qm {

ReplyBuffers::ReplyBuffers(std::size_t kept, std::size_t max_capacity)
    : m_kept(kept)
    , m_max_capacity(max_capacity)
{
}

std::shared_ptr<std::string> ReplyBuffers::take()
{
    std::unique_ptr<std::string> buffer;
    {
        std::lock_guard lock(m_mutex);
        if (!m_free.empty()) {
            buffer = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    if (!buffer)
        buffer = std::make_unique<std::string>();
    // NB: the previous reply's text must not show through; clear keeps the capacity.
    buffer->clear();
    return { buffer.release(), [this](std::string* text) { give_back(text); } };
}

std::size_t ReplyBuffers::kept() const
{
    std::lock_guard lock(m_mutex);
    return m_free.size();
}

void ReplyBuffers::give_back(std::string* text)
{
    std::unique_ptr<std::string> buffer(text);
    if (buffer->capacity() > m_max_capacity)
        return;
    std::lock_guard lock(m_mutex);
    if (m_free.size() < m_kept)
        m_free.push_back(std::move(buffer));
}

ReplyBuffers& reply_buffers()
{
    // NB: never destroyed, so that a reply still going out while the process ends can give its
    // buffer back.
    static auto* buffers = new ReplyBuffers(2, 1024 * 1024);
    return *buffers;
}

}
