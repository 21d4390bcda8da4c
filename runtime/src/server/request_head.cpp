/*
 * Finds where a request's head ends, rewrites the head so that it can be read in one way, and
 * takes chunked bodies apart. `head_length` locates the empty line, `prepare_head` refuses or
 * normalizes the lines before it, and `declared_length` and `with_body_length` rely on the text
 * that it leaves. The views handed out point into the caller's bytes, which must outlive them.
 * `ChunkedBody` keeps its place between calls, so a body may be fed to it in pieces of any size.
 */
#include "server/request_head.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fmt/format.h>
#include <utility>
#include <vector>

namespace qm {

namespace {

    // The words of the request line at the start of the bytes as the HTTP layer reads them:
    // separated by spaces, a run of spaces taken as one.
    std::vector<std::string_view> request_line_words(std::string_view bytes)
    {
        auto line = bytes.substr(0, bytes.find('\n'));
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        std::vector<std::string_view> words;
        // A space at the front is skipped without adding a word, so "GET  /a HTTP/1.1" with two
        // spaces still gives three words. The last word has no space after it, and npos ends the
        // loop.
        while (!line.empty()) {
            auto space = line.find(' ');
            if (space != 0)
                words.push_back(line.substr(0, space));
            if (space == std::string_view::npos)
                break;
            line.remove_prefix(space + 1);
        }
        return words;
    }

    // A header field's name: one or more of the characters of a token.
    bool is_field_name(std::string_view name)
    {
        return !name.empty() && std::ranges::all_of(name, [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").contains(c);
        });
    }

}

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        // The casts matter: a byte above 0x7F may be negative as a char, and tolower is undefined
        // for such values.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trimmed_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string_view RequestHead::header(std::string_view name) const
{
    auto rest = headers;
    while (!rest.empty()) {
        auto line = rest.substr(0, rest.find('\n'));
        // The last line may lack its LF; the minimum keeps the removal within what is left.
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        auto colon = line.find(':');
        if (colon == std::string_view::npos || colon != name.size()
            || !std::ranges::equal(line.substr(0, colon), name, [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               }))
            continue;
        auto value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
            value.remove_suffix(1);
        return value;
    }
    return {};
}

std::optional<std::size_t> head_length(std::string_view bytes)
{
    // Looks behind each LF for an empty line. In "GET / HTTP/1.1\r\n\r\n" the first LF is at index
    // 15 and CRLF follows, so the length is 15 + 3 = 18. If the bytes stop between that CR and its
    // LF, the head still counts as incomplete.
    for (auto lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', lf + 1)) {
        if (bytes.substr(lf + 1).starts_with('\n'))
            return lf + 2;
        if (bytes.substr(lf + 1).starts_with("\r\n"))
            return lf + 3;
    }
    return std::nullopt;
}

RequestHead parse_head(std::string_view bytes)
{
    auto head = bytes.substr(0, head_length(bytes).value_or(bytes.size()));
    auto words = request_line_words(head);
    auto first_line_end = head.find('\n');
    return { words.empty() ? "" : words[0], words.size() < 2 ? "" : words[1],
        first_line_end == std::string_view::npos ? "" : head.substr(first_line_end + 1) };
}

std::optional<std::uint64_t> declared_length(RequestHead const& head)
{
    auto declared = head.header("Content-Length");
    std::uint64_t length = 0;
    // An absent Content-Length is an empty text, on which from_chars fails, so it gives none too.
    // Digits followed by something else would pass, which is why the head must have gone through
    // `prepare_head`.
    if (!head.header("Transfer-Encoding").empty()
        || std::from_chars(declared.data(), declared.data() + declared.size(), length).ec != std::errc())
        return std::nullopt;
    return length;
}

std::optional<std::size_t> bytes_needed(std::string_view bytes, std::size_t buffered_body_bytes)
{
    auto head = head_length(bytes);
    if (!head)
        return std::nullopt;
    auto length = declared_length(parse_head(bytes));
    // A body of unknown length, or one above the limit, is not waited for. With a limit of 1000
    // and a head of 200 bytes, a length of 50 needs 250 bytes at hand, and a length of 5000 needs
    // the 200 of the head.
    if (!length || *length > buffered_body_bytes)
        return head;
    return *head + *length;
}

std::expected<PreparedHead, HeadRefusal> prepare_head(std::string_view head, std::uint64_t max_body_bytes)
{
    PreparedHead prepared;
    std::optional<std::uint64_t> length;
    std::size_t codings = 0;
    std::string_view coding;
    bool first = true;
    bool http_1_1 = false;
    while (!head.empty()) {
        auto line = head.substr(0, head.find('\n'));
        head.remove_prefix(std::min(head.size(), line.size() + 1));
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        // Some readers end a line at a bare CR and others do not, so what follows it (a body length)
        // would frame the request differently for each.
        if (line.contains('\r'))
            return std::unexpected(
                HeadRefusal { 400, "Bad Request", "A line of the request head holds a bare carriage return" });
        if (line.empty())
            break;
        // The exchange sends the first line alone through this branch: a request line has no field
        // name to check.
        if (std::exchange(first, false)) {
            auto words = request_line_words(line);
            http_1_1 = words.size() == 3 && words[2] == "HTTP/1.1";
        } else {
            // The HTTP layer would pass over such a line, and with it a body length that it states, so
            // that the body would be read as the next request.
            if (line.starts_with(' ') || line.starts_with('\t'))
                return std::unexpected(
                    HeadRefusal { 400, "Bad Request", "Header lines may not be folded onto the next line" });
            auto colon = line.find(':');
            auto name = line.substr(0, colon);
            if (colon == std::string_view::npos || !is_field_name(name))
                return std::unexpected(HeadRefusal { 400, "Bad Request",
                    "A header line must be a field name, a colon and the value, with no blank before the colon" });
            auto value = trimmed_blanks(line.substr(colon + 1));
            if (equal_ignoring_case(name, "Content-Length")) {
                std::uint64_t given = 0;
                auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), given);
                // from_chars stops without an error at the first character that is no digit, so
                // its end is compared too: "12, 12" parses as 12 and is still refused. A number
                // beyond 64 bits sets the failure.
                if (value.empty() || failure != std::errc() || end != value.data() + value.size()
                    || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; }))
                    return std::unexpected(
                        HeadRefusal { 400, "Bad Request", "The Content-Length header must be a whole number" });
                if (length && *length != given)
                    return std::unexpected(
                        HeadRefusal { 400, "Bad Request", "The request gives two different Content-Length values" });
                length = given;
            } else if (equal_ignoring_case(name, "Transfer-Encoding")) {
                // Lines are counted, not joined, so that two of them are refused below even if
                // both say "chunked".
                ++codings;
                coding = value;
            } else if (equal_ignoring_case(name, "Expect") && equal_ignoring_case(value, "100-continue")) {
                // The line is dropped for other versions as well, but an HTTP/1.0 client must not
                // be sent an interim reply, so for it no wait is noted.
                prepared.expects_continue = http_1_1;
                continue;
            }
        }
        prepared.text.append(line).append("\r\n");
    }
    // These checks wait for the end of the loop because the two headers may come in either order.
    // `max_body_bytes` is held against a stated length alone: a chunked body states none, so its
    // size has to be bounded while it is read.
    if (codings > 0 && (codings > 1 || !equal_ignoring_case(coding, "chunked")))
        return std::unexpected(
            HeadRefusal { 501, "Not Implemented", "Request bodies are taken with the chunked transfer coding alone" });
    if (codings > 0 && length)
        return std::unexpected(
            HeadRefusal { 400, "Bad Request", "A request may not give both a Content-Length and a Transfer-Encoding" });
    if (length && *length > max_body_bytes)
        return std::unexpected(HeadRefusal { 413, "Payload Too Large", "The request body is too large" });
    if (codings == 0 && !length)
        prepared.text.append("Content-Length: 0\r\n");
    prepared.text.append("\r\n");
    return prepared;
}

void for_each_field(
    std::string_view fields, std::function<void(std::string_view name, std::string_view value)> const& take)
{
    // The name is passed on untrimmed and in its own case; both views point into `fields`.
    while (!fields.empty()) {
        auto line = fields.substr(0, fields.find('\n'));
        fields.remove_prefix(std::min(fields.size(), line.size() + 1));
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (auto colon = line.find(':'); colon != std::string_view::npos)
            take(line.substr(0, colon), trimmed_blanks(line.substr(colon + 1)));
    }
}

std::string with_body_length(std::string_view prepared_head, std::uint64_t length)
{
    std::string head;
    while (!prepared_head.empty()) {
        // The line keeps its LF and can be copied as it stands. When no LF is left, npos + 1 wraps
        // to 0, and the empty line that results ends the loop.
        auto line = prepared_head.substr(0, prepared_head.find('\n') + 1);
        prepared_head.remove_prefix(line.size());
        if (line == "\r\n" || line.empty())
            break;
        auto name = line.substr(0, line.find(':'));
        if (equal_ignoring_case(name, "Content-Length") || equal_ignoring_case(name, "Transfer-Encoding"))
            continue;
        head.append(line);
    }
    // The loop stopped before copying the empty line, so the new length still lands among the
    // fields, and the empty line is written after it.
    return head.append(fmt::format("Content-Length: {}\r\n\r\n", length));
}

namespace {

    // Far beyond a chunk's size with its extensions, and a trailer's fields.
    constexpr std::size_t MAX_CHUNK_LINE_BYTES = 4096;
    constexpr std::size_t MAX_TRAILER_BYTES = 64 * 1024;

}

// A chunk takes `m_step` through Size, Data and DataEnd back to Size; a size of 0 leads to
// Trailer, where the first empty line ends the body. "3\r\nabc\r\n0\r\n\r\n" appends "abc" and
// uses 13 bytes. Bytes behind the end are left to the caller, as they belong to the next request.
std::size_t ChunkedBody::decode(std::string_view bytes, std::string& data)
{
    std::size_t used = 0;
    while (used < bytes.size() && m_state == State::Going) {
        if (m_step == Step::Data) {
            // Takes what the chunk still lacks or what has arrived, whichever is less. The
            // comparison is made in 64 bits, so a huge chunk size is not cut short where size_t is
            // narrower.
            auto count = static_cast<std::size_t>(std::min<std::uint64_t>(m_left, bytes.size() - used));
            data.append(bytes.substr(used, count));
            used += count;
            m_left -= count;
            if (m_left == 0)
                m_step = Step::DataEnd;
            continue;
        }
        char byte = bytes[used++];
        // A line that grows too long sets Malformed in this call and answers false; the loop's
        // condition then stops the decoding.
        if (!take_line_byte(byte))
            continue;
        // A whole line is in m_line, without its end.
        if (m_step == Step::Size) {
            end_size_line();
        } else if (m_step == Step::DataEnd) {
            // A chunk's data is followed by a line end alone.
            if (!m_line.empty())
                m_state = State::Malformed;
            m_step = Step::Size;
        } else if (m_line.empty()) {
            m_state = State::Ended;
        }
        // A trailer field matched no branch above, so it is dropped here.
        m_line.clear();
    }
    return used;
}

// Adds a byte to the line being read; true once the line has ended.
bool ChunkedBody::take_line_byte(char byte)
{
    if (byte == '\n') {
        if (m_line.ends_with('\r'))
            m_line.pop_back();
        return true;
    }
    m_line.push_back(byte);
    // Trailer bytes are summed over its lines, so that many short fields are bounded like one long
    // one. Other lines are bounded singly, since `m_line` is emptied after each.
    if (m_step == Step::Trailer && ++m_trailer_bytes > MAX_TRAILER_BYTES)
        m_state = State::Malformed;
    if (m_step != Step::Trailer && m_line.size() > MAX_CHUNK_LINE_BYTES)
        m_state = State::Malformed;
    return false;
}

// A chunk's size in hexadecimal, perhaps followed by extensions (dropped); 0 is the last chunk.
void ChunkedBody::end_size_line()
{
    std::string_view line = m_line;
    // "1A;x=y" gives the digits "1A", a size of 26, and the rest ";x=y", which is ignored. "1A x"
    // is malformed, as its rest does not begin with a semicolon.
    auto digits = line.substr(0, line.find_first_not_of("0123456789abcdefABCDEF"));
    auto rest = trimmed_blanks(line.substr(digits.size()));
    std::uint64_t size = 0;
    auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
    if (digits.empty() || failure != std::errc() || end != digits.data() + digits.size()
        || (!rest.empty() && !rest.starts_with(';'))) {
        m_state = State::Malformed;
        return;
    }
    m_left = size;
    m_step = size == 0 ? Step::Trailer : Step::Data;
}

}
