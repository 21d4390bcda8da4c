/*
 * Reads typed values out of a command's JSON arguments. Each typed getter passes its JSON reader
 * to read(), which fetches the value through value() and wraps a reader's error with the key and
 * the command name.
 */
#include "lib/routing/command_arguments.h"

#include "common/strict_json.h"

#include <fmt/format.h>

namespace qm {

// The pointer leads into m_args and is good only while that JSON lives. Arguments that are no
// object at all fail like a missing key.
Result<Json const*> CommandArguments::value(std::string_view key) const
{
    if (m_args.is_object()) {
        if (auto found = m_args.find(key); found != m_args.end())
            return &*found;
    }
    return error(fmt::format("command {} missing required key {}", m_command, key));
}

template <typename T> Result<T> CommandArguments::read(std::string_view key, Result<T> (*reader)(Json const&)) const
{
    Json const* found = QM_TRY(value(key));
    auto result = reader(*found);
    if (!result)
        return error(fmt::format("invalid args `{}` for command `{}`: {}", key, m_command, result.error()));
    return result;
}

Result<std::string> CommandArguments::text(std::string_view key) const { return read(key, read_json_string); }
Result<double> CommandArguments::number(std::string_view key) const { return read(key, read_json_f64); }
Result<bool> CommandArguments::boolean(std::string_view key) const { return read(key, read_json_bool); }
Result<std::uint64_t> CommandArguments::unsigned64(std::string_view key) const { return read(key, read_json_u64); }

}
