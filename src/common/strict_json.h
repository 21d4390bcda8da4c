#pragma once

#include "common/json.h"
#include "common/result.h"

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace qm {

/// A parsed JSON document that remembers where an object repeated a key
/// (nlohmann keeps only the last value and says nothing).
struct StrictJsonDocument {
    Json value;
    /// JSON pointers ("/paths/logFileName") of every key that appeared twice in its object.
    std::set<std::string> duplicate_keys;
};

/// Parses exactly one JSON value followed by nothing but white space, within `parse_json`'s default
/// limits. The error text is the reader's description of the problem.
Result<StrictJsonDocument> parse_strict_json(std::string_view text);

/// How a value that does not fit reads in an error description: "null",
/// "integer `-1`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(Json const&);

/// "invalid type: {described value}, expected {expected}".
std::string invalid_type(Json const& value, std::string_view expected);

Result<std::string> read_json_string(Json const&);
Result<bool> read_json_bool(Json const&);
/// Any JSON number, integers included.
Result<double> read_json_f64(Json const&);
/// An integer from 0 to 2^64-1 without a fraction.
Result<std::uint64_t> read_json_u64(Json const&);
/// An integer from 0 to 65535 without a fraction.
Result<std::uint16_t> read_json_u16(Json const&);

/// Reads a record that may be written as an object (its fields by name, each
/// exactly once, other keys skipped) or as an array of its fields in order.
class JsonStructReader {
public:
    /// `struct_name` reads like "struct ProductPaths"; `pointer` is where `value` sits in `document`.
    static Result<JsonStructReader> open(StrictJsonDocument const& document, Json const& value, std::string pointer,
        std::string_view struct_name, std::span<std::string_view const> fields);

    /// The field's value; an error when it is missing or repeated.
    Result<Json const*> field(std::string_view name) const;
    /// Where the field sits, for reading a nested record.
    std::string pointer_of(std::string_view name) const;

    Result<std::string> string_field(std::string_view name) const;

private:
    JsonStructReader(StrictJsonDocument const& document, Json const& value, std::string pointer,
        std::span<std::string_view const> fields)
        : m_document(document)
        , m_value(value)
        , m_pointer(std::move(pointer))
        , m_fields(fields)
    {
    }

    StrictJsonDocument const& m_document;
    Json const& m_value;
    std::string m_pointer;
    std::span<std::string_view const> m_fields;
};

}
