#pragma once

#include "server/api_failure.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace qm {

/// Takes a request's body as it arrives, before any worker serves the request: a part at a time,
/// each as soon as it is here, on a body worker, which never waits for the client. The calls come
/// one after another, never at once.
class BodySink {
public:
    virtual ~BodySink() = default;

    /// Before any of the body: false when the request is refused without it.
    virtual bool begin() { return true; }
    /// The next bytes of the body; false to read no more of it (the request is refused, say).
    virtual bool take(std::string_view bytes) = 0;
    /// The body has ended; false when that refuses the request.
    virtual bool end() { return true; }
    /// Why the request is refused, once a call said so; the answer is this failure.
    virtual std::optional<ApiFailure> const& refusal() const = 0;

    /// The bytes of the body kept for the HTTP layer to read once it is whole; none when the sink
    /// took what it needs itself.
    virtual std::uint64_t kept_size() const { return 0; }
    /// Up to `size` kept bytes from `offset`; 0 at their end, -1 on failure.
    virtual ssize_t read_kept(std::uint64_t /*offset*/, char* /*destination*/, std::size_t /*size*/) const
    {
        return -1;
    }
};

/// A body kept whole, up to a limit, for the HTTP layer: in a file without a name in `folder`, so
/// that many bodies arriving at once hold no memory, and nothing is left behind by a crash.
class KeptBody final : public BodySink {
public:
    KeptBody(std::filesystem::path folder, std::uint64_t max_bytes);
    ~KeptBody() override;
    KeptBody(KeptBody const&) = delete;
    KeptBody& operator=(KeptBody const&) = delete;

    /// Opens the file: false (500) when it cannot be made.
    bool begin() override;
    /// False beyond the limit (413), or when the file cannot be written (500).
    bool take(std::string_view bytes) override;
    std::optional<ApiFailure> const& refusal() const override { return m_refusal; }
    std::uint64_t kept_size() const override { return m_size; }
    ssize_t read_kept(std::uint64_t offset, char* destination, std::size_t size) const override;

private:
    std::filesystem::path m_folder;
    std::uint64_t m_max_bytes;
    int m_fd = -1;
    std::uint64_t m_size {};
    std::optional<ApiFailure> m_refusal;
};

/// How the body of a request is taken, decided from its head alone (see
/// `ConnectionServer::set_body_planner`).
struct BodyPlan {
    /// The request is answered without its body (refused before it, say): it goes to a worker at
    /// once, and its body is never read.
    bool unread {};
    /// Takes the body as it arrives; none: it is kept whole for the HTTP layer, up to `max_bytes`.
    std::unique_ptr<BodySink> sink;
    std::uint64_t max_bytes {};
};

/// The sink that took the current request's body as it arrived (see `BodyPlan`); none when no sink
/// took it (a short body that came with its head, say, or a request not served by a
/// `ConnectionServer`).
BodySink* body_sink();

}
