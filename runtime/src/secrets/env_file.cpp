#include "secrets/env_file.h"

#include "common/text.h"

#include <algorithm>
#include <fmt/format.h>

namespace qm {

namespace {

    constexpr std::string_view ENVIRONMENT_PREFIX = "env:";
    constexpr std::string_view ENCODED_PREFIX = "QUILLMERE_";
    constexpr std::string_view HEADER
        = "# The runtime's secrets: API keys, credentials and managed environment variables.\n"
          "# One NAME=value each, read as a shell reads it; a quoted value may span lines.\n";

    bool is_letter_or_digit(unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    bool is_variable_name(std::string_view name)
    {
        if (name.empty() || (name.front() >= '0' && name.front() <= '9'))
            return false;
        for (unsigned char c : name) {
            if (!is_letter_or_digit(c) && c != '_')
                return false;
        }
        return true;
    }

    // NB: never "~", which a shell turns into the home folder after the "=" or a ":".
    bool stands_bare(unsigned char c)
    {
        return is_letter_or_digit(c)
            || std::string_view("_./:@+,%^=-").find(static_cast<char>(c)) != std::string_view::npos;
    }

    int hex_digit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    std::optional<std::string> decode_name(std::string_view encoded)
    {
        std::string name;
        for (std::size_t index = 0; index < encoded.size(); ++index) {
            char c = encoded[index];
            if (c != '_') {
                name += c;
                continue;
            }
            if (index + 1 < encoded.size() && encoded[index + 1] == '_') {
                name += '_';
                ++index;
                continue;
            }
            if (index + 2 >= encoded.size())
                return std::nullopt;
            int high = hex_digit(encoded[index + 1]);
            int low = hex_digit(encoded[index + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            name += static_cast<char>(high * 16 + low);
            index += 2;
        }
        return name;
    }

    // Between double quotes a shell takes every character as it stands, line breaks included, but for the four
    // that `\` precedes.
    std::string in_quotes(std::string_view value)
    {
        std::string text = "\"";
        for (char c : value) {
            if (c == '\\' || c == '"' || c == '$' || c == '`')
                text += '\\';
            text += c;
        }
        return text + "\"";
    }

    std::string written_value(std::string_view value)
    {
        bool bare = !value.empty()
            && std::ranges::all_of(value, [](char c) { return stands_bare(static_cast<unsigned char>(c)); });
        return bare ? std::string(value) : in_quotes(value);
    }

    constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

    bool is_blank(char c) { return c == ' ' || c == '\t'; }

    // One line of the file as a shell reads it: physical lines joined by a quoted line break or a `\` before one.
    struct EnvLine {
        std::size_t start {};
        /// Where its line end begins (a LF, or the CR before one), or the text's end.
        std::size_t end {};
        /// After its line end.
        std::size_t next {};
        std::size_t number {};
        /// The variable it assigns; empty for a blank line, a comment, and a line that assigns nothing.
        std::string_view name;
        /// The value's bytes as written, and what they stand for where they can be read.
        std::size_t value_start {};
        std::size_t value_end {};
        std::optional<std::string> value;
        /// Why it cannot be read; none for a blank line, a comment and an assignment that is read.
        std::optional<std::string> fault;
        /// It opens a quote that the text never closes, and so runs to the text's end.
        bool open_quote {};
    };

    class LineReader {
    public:
        LineReader(std::string_view text, std::size_t start, std::size_t number)
            : m_text(text)
        {
            m_line.start = start;
            m_line.number = number;
        }

        EnvLine read()
        {
            std::size_t at = skip_blanks(m_line.start);
            if (at_line_end(at))
                return finish(at);
            if (m_text[at] == '#')
                return skip_comment(at);
            if (m_text.substr(at).starts_with("export") && at + 6 < m_text.size() && is_blank(m_text[at + 6]))
                at = skip_blanks(at + 6);
            auto name_end = at;
            while (name_end < m_text.size() && (is_letter_or_digit(m_text[name_end]) || m_text[name_end] == '_'))
                ++name_end;
            auto name = m_text.substr(at, name_end - at);
            if (!is_variable_name(name) || name_end == m_text.size() || m_text[name_end] != '=')
                return skip_rest(at, "is not NAME=value");
            m_line.name = name;
            m_line.value_start = name_end + 1;
            return read_value(m_line.value_start);
        }

    private:
        bool at_line_end(std::size_t at) const
        {
            return at == m_text.size() || m_text[at] == '\n'
                || (m_text[at] == '\r' && m_text.substr(at + 1).starts_with('\n'));
        }

        std::size_t skip_blanks(std::size_t at) const
        {
            while (at < m_text.size() && is_blank(m_text[at]))
                ++at;
            return at;
        }

        EnvLine finish(std::size_t end)
        {
            m_line.end = end;
            m_line.next = end == m_text.size() ? end : end + (m_text[end] == '\r' ? 2 : 1);
            return std::move(m_line);
        }

        EnvLine skip_comment(std::size_t at)
        {
            auto lf = m_text.find('\n', at);
            if (lf == std::string_view::npos)
                return finish(m_text.size());
            return finish(lf > at && m_text[lf - 1] == '\r' ? lf - 1 : lf);
        }

        EnvLine open_quote(std::string reason)
        {
            m_line.fault = std::move(reason);
            m_line.open_quote = true;
            return finish(m_text.size());
        }

        // The rest of a line that is not read, from `at`, as a shell would find its end: past quoted line breaks,
        // those after a `\` and a comment.
        EnvLine skip_rest(std::size_t at, std::string reason)
        {
            m_line.fault = std::move(reason);
            m_line.value.reset();
            while (at < m_text.size()) {
                char c = m_text[at];
                if (c == '\n')
                    return finish(at > m_line.start && m_text[at - 1] == '\r' ? at - 1 : at);
                if (c == '#' && (at == m_line.start || std::string_view(" \t;&|()<>").contains(m_text[at - 1])))
                    return skip_comment(at);
                if (c == '\\') {
                    at += 2;
                } else if (c == '\'') {
                    auto close = m_text.find('\'', at + 1);
                    if (close == std::string_view::npos)
                        return open_quote(*m_line.fault);
                    at = close + 1;
                } else if (c == '"' || c == '`') {
                    auto close = at + 1;
                    while (close < m_text.size() && m_text[close] != c)
                        close += m_text[close] == '\\' ? 2 : 1;
                    if (close >= m_text.size())
                        return open_quote(*m_line.fault);
                    at = close + 1;
                } else {
                    ++at;
                }
            }
            return finish(m_text.size());
        }

        // The value, a word of the shell, from `at`; `value` gathers what it stands for.
        EnvLine read_value(std::size_t at)
        {
            std::string value;
            bool after_colon = false;
            while (!at_line_end(at) && !is_blank(m_text[at])) {
                char c = m_text[at];
                bool colon = false;
                if (c == '\\') {
                    if (at + 1 == m_text.size() || m_text[at + 1] == '\r')
                        return skip_rest(at, "has a backslash before its line end");
                    // NB: a `\` before a line break joins the lines.
                    if (m_text[at + 1] != '\n')
                        value += m_text[at + 1];
                    at += 2;
                } else if (c == '\'') {
                    auto close = m_text.find('\'', at + 1);
                    if (close == std::string_view::npos)
                        return open_quote("leaves a quote open");
                    value.append(m_text.substr(at + 1, close - at - 1));
                    at = close + 1;
                } else if (c == '"') {
                    auto close = read_double_quoted(at + 1, value);
                    if (!close)
                        return skip_rest(at, "would be expanded by a shell ($ or ` between double quotes)");
                    if (*close == m_text.size())
                        return open_quote("leaves a quote open");
                    at = *close + 1;
                } else if (c == '$' || c == '`') {
                    return skip_rest(at, "would be expanded by a shell ($ or `)");
                } else if (c == '~' && (at == m_line.value_start || after_colon)) {
                    return skip_rest(at, "would be expanded by a shell (~)");
                } else if (std::string_view(";&|<>()").contains(c) || c == '\0') {
                    return skip_rest(at, "is more than one assignment");
                } else {
                    value += c;
                    colon = c == ':';
                    ++at;
                }
                after_colon = colon;
            }
            m_line.value_end = at;
            at = skip_blanks(at);
            if (!at_line_end(at) && m_text[at] != '#')
                return skip_rest(at, "has more than one word");
            if (!is_valid_utf8(value))
                return skip_rest(at, "holds a value that is not UTF-8");
            m_line.value = std::move(value);
            return at_line_end(at) ? finish(at) : skip_comment(at);
        }

        // What the bytes from `at` up to the closing double quote stand for, appended to `value`: where that quote
        // is (the text's size when there is none), or none when a shell would expand something there.
        std::optional<std::size_t> read_double_quoted(std::size_t at, std::string& value) const
        {
            for (; at < m_text.size(); ++at) {
                char c = m_text[at];
                if (c == '"')
                    return at;
                if (c == '$' || c == '`')
                    return std::nullopt;
                if (c == '\\' && at + 1 < m_text.size()) {
                    char next = m_text[at + 1];
                    if (next == '"' || next == '\\' || next == '$' || next == '`') {
                        value += next;
                        ++at;
                        continue;
                    }
                    if (next == '\n') {
                        ++at;
                        continue;
                    }
                }
                value += c;
            }
            return m_text.size();
        }

        std::string_view m_text;
        EnvLine m_line;
    };

    std::vector<EnvLine> read_lines(std::string_view text)
    {
        std::vector<EnvLine> lines;
        std::size_t at = text.starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
        std::size_t number = 1;
        while (at < text.size()) {
            lines.push_back(LineReader(text, at, number).read());
            auto const& line = lines.back();
            number += static_cast<std::size_t>(std::ranges::count(text.substr(at, line.next - at), '\n'));
            at = line.next;
        }
        return lines;
    }

    // The line end that the file's lines have: a CR and a LF where its first line ends so.
    std::string_view line_end_of(std::string_view text)
    {
        auto lf = text.find('\n');
        return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
    }

}

std::string env_file_name(std::string_view secret_name)
{
    if (secret_name.starts_with(ENVIRONMENT_PREFIX)) {
        auto variable = secret_name.substr(ENVIRONMENT_PREFIX.size());
        if (is_variable_name(variable) && !variable.starts_with(ENCODED_PREFIX))
            return std::string(variable);
    }
    std::string name(ENCODED_PREFIX);
    for (unsigned char c : secret_name) {
        if (is_letter_or_digit(c))
            name += static_cast<char>(c);
        else if (c == '_')
            name += "__";
        else
            name += fmt::format("_{:02X}", c);
    }
    return name;
}

std::optional<std::string> secret_name_of(std::string_view name)
{
    if (!is_variable_name(name))
        return std::nullopt;
    if (!name.starts_with(ENCODED_PREFIX))
        return std::string(ENVIRONMENT_PREFIX) + std::string(name);
    auto decoded = decode_name(name.substr(ENCODED_PREFIX.size()));
    // NB: the file's names stand for one secret each: a name whose secret would be written
    // another way is none of them.
    if (!decoded || !is_valid_utf8(*decoded) || env_file_name(*decoded) != name)
        return std::nullopt;
    return decoded;
}

ReadEnvFile parse_env_file(std::string_view text)
{
    ReadEnvFile read;
    for (auto const& line : read_lines(text)) {
        if (line.name.empty()) {
            if (line.fault)
                read.unread.push_back({ line.number, {}, *line.fault });
            continue;
        }
        auto secret = secret_name_of(line.name);
        if (line.fault) {
            read.unread.push_back({ line.number, std::string(line.name), *line.fault });
            // NB: a shell gives the name whatever this line holds, so no earlier value stands.
            if (secret)
                read.values.erase(*secret);
        } else if (!secret) {
            read.unread.push_back({ line.number, std::string(line.name), "names no secret of the runtime" });
        } else {
            read.values.insert_or_assign(std::move(*secret), *line.value);
        }
    }
    return read;
}

std::string_view new_env_file_text() { return HEADER; }

Result<std::string> env_file_with(std::string_view text, std::string_view secret_name, std::string_view value)
{
    if (value.contains('\0'))
        return error("A secret cannot hold a NUL character, which no environment variable holds");
    auto lines = read_lines(text);
    auto name = env_file_name(secret_name);
    auto last
        = std::ranges::find_if(lines.rbegin(), lines.rend(), [&](EnvLine const& line) { return line.name == name; });
    std::string changed;
    if (last != lines.rend() && !last->fault) {
        changed = std::string(text.substr(0, last->value_start)) + written_value(value)
            + std::string(text.substr(last->value_end));
    } else {
        if (!lines.empty() && lines.back().open_quote)
            return error(
                fmt::format("Line {} of the secrets file leaves a quote open, so that no line can be added after it",
                    lines.back().number));
        auto line_end = line_end_of(text);
        changed = text;
        if (!changed.empty() && !changed.ends_with('\n'))
            changed += line_end;
        changed += name + "=" + written_value(value) + std::string(line_end);
    }
    // What a shell reads from the text changed must be the secret's new value, and nothing else new.
    auto expected = parse_env_file(text).values;
    expected.insert_or_assign(std::string(secret_name), std::string(value));
    if (parse_env_file(changed).values != expected)
        return error("The secrets file cannot take the change where it stands (see its lines that are not read)");
    return changed;
}

std::string env_file_without(std::string_view text, std::string_view secret_name)
{
    auto name = env_file_name(secret_name);
    std::string changed(text);
    auto lines = read_lines(text);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->name == name && !line->fault)
            changed.erase(line->start, line->next - line->start);
    }
    return changed;
}

}
