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
          "# Written by the runtime; one NAME=value each, a quoted value may span lines.\n";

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

    // NB: "~" is read bare as earlier files have it, but never written so: a shell turns "~" after the "=" or
    // a ":" into the home folder.
    bool stands_bare(unsigned char c)
    {
        return is_letter_or_digit(c)
            || std::string_view("_./:@+,%^=-").find(static_cast<char>(c)) != std::string_view::npos;
    }

    bool reads_bare(unsigned char c) { return stands_bare(c) || c == '~'; }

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
    // that `\` precedes; a NUL, which no shell variable holds, is written `\x00`.
    std::string in_quotes(std::string_view value)
    {
        std::string text = "\"";
        for (char c : value) {
            if (c == '\\' || c == '"' || c == '$' || c == '`')
                text += '\\';
            if (c == '\0')
                text += "\\x00";
            else
                text += c;
        }
        return text + "\"";
    }

    // The value after "NAME=" at the start of `text`, through the end of its line, or of the last line of a
    // quoted value that holds line breaks (counted in `line_breaks`); `text` is left after it. An error text for
    // a value that `in_quotes` never writes, nor a bare value is; the escapes of control characters that
    // earlier files hold are read too.
    Result<std::string> parse_value(std::string_view& text, std::size_t& line_breaks)
    {
        if (!text.starts_with('"')) {
            auto end = text.find('\n');
            auto bare = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            for (unsigned char c : bare) {
                if (!reads_bare(c))
                    return error("holds a value that is neither plain nor quoted");
            }
            return std::string(bare);
        }
        std::string value;
        for (std::size_t index = 1; index < text.size(); ++index) {
            unsigned char c = static_cast<unsigned char>(text[index]);
            if (c == '"') {
                if (index + 1 != text.size() && text[index + 1] != '\n')
                    return error("has more after its closing quote");
                text.remove_prefix(std::min(text.size(), index + 2));
                return value;
            }
            if (c == '\0')
                return error("holds a control character that is not written as an escape");
            line_breaks += c == '\n';
            if (c != '\\') {
                value += static_cast<char>(c);
                continue;
            }
            if (++index == text.size())
                break;
            switch (char escaped = text[index]) {
            case '\\':
            case '"':
            case '$':
            case '`':
                value += escaped;
                break;
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            case 'x': {
                int high = index + 2 < text.size() ? hex_digit(text[index + 1]) : -1;
                int low = index + 2 < text.size() ? hex_digit(text[index + 2]) : -1;
                if (high < 0 || low < 0)
                    return error("holds an unknown escape");
                value += static_cast<char>(high * 16 + low);
                index += 2;
                break;
            }
            default:
                return error("holds an unknown escape");
            }
        }
        return error("has no closing quote");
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

std::string format_env_file(SecretValues const& values)
{
    std::string text(HEADER);
    for (auto const& [name, value] : values) {
        bool bare = !value.empty()
            && std::ranges::all_of(value, [](char c) { return stands_bare(static_cast<unsigned char>(c)); });
        text += env_file_name(name) + "=" + (bare ? value : in_quotes(value)) + "\n";
    }
    return text;
}

Result<SecretValues> parse_env_file(std::string_view text)
{
    SecretValues values;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.empty() || line.starts_with('#')) {
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            continue;
        }
        auto equals = line.find('=');
        if (equals == std::string_view::npos)
            return error(fmt::format("line {} is not NAME=value", number));
        auto name = secret_name_of(line.substr(0, equals));
        if (!name)
            return error(fmt::format("line {} has a name that the runtime does not write", number));
        text.remove_prefix(equals + 1);
        std::size_t line_breaks = 0;
        auto value = parse_value(text, line_breaks);
        if (!value)
            return error(fmt::format("line {} {}", number, value.error()));
        if (!is_valid_utf8(*value))
            return error(fmt::format("line {} holds a value that is not UTF-8", number));
        if (!values.emplace(std::move(*name), std::move(*value)).second)
            return error(fmt::format("line {} gives a name again", number));
        number += line_breaks;
    }
    return values;
}

}
