/*
 * Parses JSON text into a tree plus a set of the places where an object repeats a key, then reads
 * typed values out of that tree with errors that say what was found and what was expected. The
 * text is read twice: once to build the tree, once to record repeats as JSON pointers. A repeat
 * does not fail the parse; it becomes an error when a struct reader is asked for that field. The
 * finder and the reader must therefore spell pointers identically, which is why both use the same
 * escaping.
 */
#include "common/strict_json.h"

#include "common/json_parse.h"

#include <algorithm>
#include <fmt/format.h>
#include <unordered_set>
#include <vector>

namespace qm {

namespace {

    // Goes character by character, so the "~" of an escape it has just written is not escaped
    // again: "a/b~c" gives "a~1b~0c". Without this, a key "a/b" would share its pointer with key
    // "b" inside "a".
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

    // Reads the text once more, building nothing, to find the keys an object repeats: the tree itself
    // comes from `parse_json`, whose limits have already held for this text.
    class DuplicateFinder : public nlohmann::json_sax<Json> {
    public:
        // Keeps a reference, so the set must outlive the finder.
        explicit DuplicateFinder(std::set<std::string>& duplicates)
            : m_duplicates(duplicates)
        {
        }

        bool null() override { return value(); }
        bool boolean(bool) override { return value(); }
        bool number_integer(number_integer_t) override { return value(); }
        bool number_unsigned(number_unsigned_t) override { return value(); }
        bool number_float(number_float_t, string_t const&) override { return value(); }
        bool string(string_t&) override { return value(); }
        bool binary(binary_t&) override { return value(); }

        bool start_object(std::size_t) override { return open(true); }
        bool start_array(std::size_t) override { return open(false); }
        bool end_object() override { return close(); }
        bool end_array() override { return close(); }

        bool key(string_t& key) override
        {
            auto& frame = m_frames.back();
            // Must come before the insert below, which moves the key away.
            frame.key = escape_pointer_token(key);
            // Names are compared raw and per object. In {"a":{"b":1,"b":2}} the second "b" is
            // refused by the set, and "/a/b" is recorded.
            if (!frame.keys.insert(std::move(key)).second)
                m_duplicates.insert(frame.pointer + "/" + frame.key);
            return true;
        }

        bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) override { return false; }

    private:
        struct Frame {
            std::string pointer;
            bool object {};
            std::unordered_set<std::string> keys;
            std::string key;
            // Values finished so far, which in an array is the index of the next element. Objects
            // count too, but their pointers use the key instead.
            std::size_t items {};
        };

        // The pointer of the value that comes next in the innermost container.
        std::string next_pointer() const
        {
            if (m_frames.empty())
                return "";
            auto const& frame = m_frames.back();
            return frame.pointer + "/" + (frame.object ? frame.key : std::to_string(frame.items));
        }

        bool value()
        {
            if (!m_frames.empty())
                ++m_frames.back().items;
            return true;
        }

        bool open(bool object)
        {
            // The pointer is worked out before the push, while the innermost frame is still the
            // parent. The outermost container gets "".
            m_frames.push_back(Frame { .pointer = next_pointer(), .object = object });
            return true;
        }

        bool close()
        {
            // Popping first makes the closed container count as one item of its parent. In
            // [[1],{"k":1,"k":2}] the inner array moves the outer count to 1, so the repeat is
            // recorded as "/1/k".
            m_frames.pop_back();
            return value();
        }

        std::set<std::string>& m_duplicates;
        std::vector<Frame> m_frames;
    };

    std::string plural_elements(std::size_t count) { return fmt::format("{} element{}", count, count == 1 ? "" : "s"); }

    Result<std::uint64_t> read_unsigned(Json const& value, std::uint64_t max, std::string_view type_name)
    {
        // A non-negative integer may be stored signed when it was built in code rather than parsed.
        bool non_negative = value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
        // The sign test guards the conversion: -1 read as unsigned would become the largest u64
        // and pass that limit.
        if (non_negative && value.get<std::uint64_t>() <= max)
            return value.get<std::uint64_t>();
        // Integers of either storage land here when negative or too large: 70000 for a u16 is an
        // "invalid value", while 1.5 or a string is an "invalid type".
        if (value.is_number_integer())
            return error(fmt::format("invalid value: {}, expected {}", describe_json_value(value), type_name));
        return error(invalid_type(value, type_name));
    }

}

// For {"a":1,"a":2} this succeeds, with 2 as the value of "a" and "/a" among the duplicate keys.
Result<StrictJsonDocument> parse_strict_json(std::string_view text)
{
    auto value = parse_json(text);
    if (!value)
        return error(std::move(value.error().text));
    StrictJsonDocument document { .value = std::move(*value), .duplicate_keys = {} };
    DuplicateFinder finder(document.duplicate_keys);
    // The result can be ignored, as the same text has just been parsed under the same strict
    // setting.
    Json::sax_parse(text, &finder, nlohmann::detail::input_format_t::json, /* strict */ true);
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
        // The dump supplies the quotes and escapes.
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

// Integers are accepted too; those beyond 2^53 may be rounded.
Result<double> read_json_f64(Json const& value)
{
    if (!value.is_number())
        return error(invalid_type(value, "f64"));
    return value.get<double>();
}

Result<std::uint64_t> read_json_u64(Json const& value) { return read_unsigned(value, UINT64_MAX, "u64"); }

Result<std::uint16_t> read_json_u16(Json const& value)
{
    // The bound passed here keeps the cast from losing bits.
    return static_cast<std::uint16_t>(QM_TRY(read_unsigned(value, UINT16_MAX, "u16")));
}

// A struct may be written as an object or as an array of its values in the order of `fields`. An
// array must match in length; an object's missing fields are reported only when read. `pointer`
// must be the value's own place in the document, "" for the root, or repeated keys will not be
// found.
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
    // The length check in `open` makes each listed field's position valid; a name outside `fields`
    // gives the position past the end, and `at` throws.
    if (m_value.is_array())
        return &m_value.at(std::ranges::find(m_fields, name) - m_fields.begin());
    // Checked before the lookup, because the tree holds just the last value of a repeated key and
    // would hide the repeat.
    if (m_document.duplicate_keys.contains(pointer_of(name)))
        return error(fmt::format("duplicate field `{}`", name));
    auto found = m_value.find(name);
    if (found == m_value.end())
        return error(fmt::format("missing field `{}`", name));
    // Points at the member itself, not a copy, so it is usable only while the value lives
    // unchanged.
    return &*found;
}

Result<std::string> JsonStructReader::string_field(std::string_view name) const
{
    return read_json_string(*QM_TRY(field(name)));
}

}
