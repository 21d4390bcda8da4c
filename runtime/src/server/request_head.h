#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

/// A request head as the watcher received it, before a worker parses it.
struct RequestHead {
    std::string_view method;
    std::string_view target;
    /// The head's header lines.
    std::string_view headers;

    /// The value of the first header of this name (names compared without case); empty when absent.
    std::string_view header(std::string_view name) const;
};

/// Where the request head at the start of the bytes ends, after its empty line; a line ends with
/// CRLF or a bare LF. None while the head is incomplete.
std::optional<std::size_t> head_length(std::string_view bytes);

/// The head at the start of the bytes (all of them while it is incomplete), its request line read
/// as the HTTP layer reads it: words separated by spaces, a run of spaces taken as one.
RequestHead parse_head(std::string_view bytes);

/// The length a prepared head (see `prepare_head`) gives its body; none for a chunked one.
std::optional<std::uint64_t> declared_length(RequestHead const&);

/// How many bytes of the next request a worker needs at hand: its head, and a short body of known
/// length (at most `buffered_body_bytes`) whole. None while the head is incomplete.
std::optional<std::size_t> bytes_needed(std::string_view bytes, std::size_t buffered_body_bytes);

/// A request that the watcher answers itself, before any worker sees it.
struct HeadRefusal {
    int status;
    std::string_view reason;
    std::string_view text;
};

struct PreparedHead {
    std::string text;
    /// The client waits for "100 Continue" before it sends the body.
    bool expects_continue {};
};

/// The head as the HTTP layer reads it well: every line ended with CRLF (a CR anywhere else in a
/// line is refused), one body length that is a plain number within `max_body_bytes` or the chunked
/// coding alone, and a length of 0 stated where neither is (the layer would read such a body until
/// the connection ends). "Expect: 100-continue" is taken out: the watcher answers it.
std::expected<PreparedHead, HeadRefusal> prepare_head(std::string_view head, std::uint64_t max_body_bytes);

/// Whether two header field names (or other ASCII words) are the same, compared without case.
bool equal_ignoring_case(std::string_view, std::string_view);
/// The text without the blanks (spaces and tabs) around it.
std::string_view trimmed_blanks(std::string_view);

/// Calls `take` with the name and the value (blanks around it trimmed) of each "name: value" line of
/// header fields, lines ended by LF or CRLF; a line without a colon is passed over.
void for_each_field(
    std::string_view fields, std::function<void(std::string_view name, std::string_view value)> const& take);

/// The prepared head (see `prepare_head`) of a request whose body was taken aside, for the HTTP layer
/// to read it as a body of `length` bytes: its own Content-Length or Transfer-Encoding replaced.
std::string with_body_length(std::string_view prepared_head, std::uint64_t length);

/// Reads a body in the chunked transfer coding as it arrives: the data of its chunks, without their
/// framing; its trailer is read and dropped. Lines may end with CRLF or a bare LF.
class ChunkedBody {
public:
    enum class State { Going, Ended, Malformed };

    /// Decodes from the start of `bytes`, appending the data to `data`, and answers how many of the
    /// bytes it used: once the body has ended (or is malformed) it uses no more.
    std::size_t decode(std::string_view bytes, std::string& data);
    State state() const { return m_state; }

private:
    enum class Step { Size, Data, DataEnd, Trailer };

    bool take_line_byte(char byte);
    void end_size_line();

    Step m_step { Step::Size };
    State m_state { State::Going };
    std::string m_line;
    std::uint64_t m_left {};
    std::size_t m_trailer_bytes {};
};

}
