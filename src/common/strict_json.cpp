#include "common/strict_json.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

namespace qm {

namespace {

    std::string escape_pointer_token(std::string_view token)
    {
        std::string escaped;
        for (char c : token) {
            if (c == '~')
                escaped += "~0";
            else if (c == '/')
                escaped += "~1";
            else
                escaped += c;
        }
        return escaped;
    }

    // Builds the document like nlohmann's own DOM parser, but notes repeated keys
    // instead of silently keeping the last one.
    class DuplicateNotingBuilder : public nlohmann::json_sax<Json> {
    public:
        explicit DuplicateNotingBuilder(StrictJsonDocument& document)
            : m_document(document)
        {
        }

        bool null() override { return insert(nullptr); }
        bool boolean(bool value) override { return insert(value); }
        bool number_integer(number_integer_t value) override { return insert(value); }
        bool number_unsigned(number_unsigned_t value) override { return insert(value); }
        bool number_float(number_float_t value, string_t const&) override { return insert(value); }
        bool string(string_t& value) override { return insert(std::move(value)); }
        bool binary(binary_t& value) override { return insert(Json::binary(std::move(value))); }

        bool start_object(std::size_t) override { return open(Json::object()); }
        bool start_array(std::size_t) override { return open(Json::array()); }
        bool end_object() override { return close(); }
        bool end_array() override { return close(); }

        bool key(string_t& key) override
        {
            Json const& object = *m_containers.back();
            m_pending_key = escape_pointer_token(key);
            if (object.contains(key))
                m_document.duplicate_keys.insert(m_paths.back() + "/" + m_pending_key);
            m_raw_key = std::move(key);
            return true;
        }

        bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const& exception) override
        {
            std::string_view message = exception.what();
            // Drop nlohmann's "[json.exception.parse_error.101] " tag; the rest describes the problem.
            if (auto tag_end = message.find("] ");
                message.starts_with("[json.exception.") && tag_end != std::string_view::npos)
                message.remove_prefix(tag_end + 2);
            m_error = std::string(message);
            return false;
        }

        std::string const& error_text() const { return m_error; }

    private:
        // Places a value in the current container and returns where it landed with its pointer.
        std::pair<Json*, std::string> place(Json value)
        {
            if (m_containers.empty()) {
                m_document.value = std::move(value);
                return { &m_document.value, "" };
            }
            Json& parent = *m_containers.back();
            if (parent.is_array()) {
                std::string pointer = fmt::format("{}/{}", m_paths.back(), parent.size());
                parent.push_back(std::move(value));
                return { &parent.back(), std::move(pointer) };
            }
            Json& slot = parent[m_raw_key];
            slot = std::move(value);
            return { &slot, m_paths.back() + "/" + m_pending_key };
        }

        bool insert(Json value)
        {
            place(std::move(value));
            return true;
        }

        bool open(Json container)
        {
            auto [slot, pointer] = place(std::move(container));
            m_containers.push_back(slot);
            m_paths.push_back(std::move(pointer));
            return true;
        }

        bool close()
        {
            m_containers.pop_back();
            m_paths.pop_back();
            return true;
        }

        StrictJsonDocument& m_document;
        // NB: pointers into the tree stay valid because a container only grows while it is the innermost one.
        std::vector<Json*> m_containers;
        std::vector<std::string> m_paths;
        std::string m_raw_key;
        std::string m_pending_key;
        std::string m_error;
    };

    std::string plural_elements(std::size_t count) { return fmt::format("{} element{}", count, count == 1 ? "" : "s"); }

    Result<std::uint64_t> read_unsigned(Json const& value, std::uint64_t max, std::string_view type_name)
    {
        // A non-negative integer may be stored signed when it was built in code rather than parsed.
        bool non_negative = value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
        if (non_negative && value.get<std::uint64_t>() <= max)
            return value.get<std::uint64_t>();
        if (value.is_number_integer())
            return error(fmt::format("invalid value: {}, expected {}", describe_json_value(value), type_name));
        return error(invalid_type(value, type_name));
    }

}

Result<StrictJsonDocument> parse_strict_json(std::string_view text)
{
    StrictJsonDocument document;
    DuplicateNotingBuilder builder(document);
    if (!Json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, /* strict */ true))
        return error(builder.error_text());
    return document;
}

std::string describe_json_value(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return fmt::format("floating point `{}`", value.get<double>());
    case Json::value_t::string:
        return fmt::format("string {}", value.dump());
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "byte array";
    }
}

std::string invalid_type(Json const& value, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

Result<std::string> read_json_string(Json const& value)
{
    if (!value.is_string())
        return error(invalid_type(value, "a string"));
    return value.get<std::string>();
}

Result<bool> read_json_bool(Json const& value)
{
    if (!value.is_boolean())
        return error(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Result<double> read_json_f64(Json const& value)
{
    if (!value.is_number())
        return error(invalid_type(value, "f64"));
    return value.get<double>();
}

Result<std::uint64_t> read_json_u64(Json const& value) { return read_unsigned(value, UINT64_MAX, "u64"); }

Result<std::uint16_t> read_json_u16(Json const& value)
{
    return static_cast<std::uint16_t>(QM_TRY(read_unsigned(value, UINT16_MAX, "u16")));
}

Result<JsonStructReader> JsonStructReader::open(StrictJsonDocument const& document, Json const& value,
    std::string pointer, std::string_view struct_name, std::span<std::string_view const> fields)
{
    if (value.is_array() && value.size() != fields.size())
        return error(fmt::format(
            "invalid length {}, expected {} with {}", value.size(), struct_name, plural_elements(fields.size())));
    if (!value.is_object() && !value.is_array())
        return error(invalid_type(value, struct_name));
    return JsonStructReader(document, value, std::move(pointer), fields);
}

std::string JsonStructReader::pointer_of(std::string_view name) const
{
    if (m_value.is_array()) {
        auto index = std::ranges::find(m_fields, name) - m_fields.begin();
        return fmt::format("{}/{}", m_pointer, index);
    }
    return m_pointer + "/" + escape_pointer_token(name);
}

Result<Json const*> JsonStructReader::field(std::string_view name) const
{
    if (m_value.is_array())
        return &m_value.at(std::ranges::find(m_fields, name) - m_fields.begin());
    if (m_document.duplicate_keys.contains(pointer_of(name)))
        return error(fmt::format("duplicate field `{}`", name));
    auto found = m_value.find(name);
    if (found == m_value.end())
        return error(fmt::format("missing field `{}`", name));
    return &*found;
}

Result<std::string> JsonStructReader::string_field(std::string_view name) const
{
    return read_json_string(*QM_TRY(field(name)));
}

}
