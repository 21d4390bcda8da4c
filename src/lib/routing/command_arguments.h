#pragma once

#include "common/json.h"
#include "common/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

/// Reads a command's arguments from its JSON object, failing with the texts
/// the page sees for a missing key or a value of the wrong type.
class CommandArguments {
public:
    CommandArguments(std::string_view command, Json const& args)
        : m_command(command)
        , m_args(args)
    {
    }

    Result<std::string> text(std::string_view key) const;
    Result<double> number(std::string_view key) const;
    Result<bool> boolean(std::string_view key) const;
    Result<std::uint64_t> unsigned64(std::string_view key) const;

private:
    Result<Json const*> value(std::string_view key) const;
    template <typename T> Result<T> read(std::string_view key, Result<T> (*reader)(Json const&)) const;

    std::string_view m_command;
    Json const& m_args;
};

}
