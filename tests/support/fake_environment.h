/*
 * Answers environment lookups from a map that the returned lambda owns; a name outside the map
 * gives nullopt, and the process's real environment is not consulted.
 */
#pragma once

#include "platform/os/environment.h"

#include <map>
#include <string>

namespace qm::test {

/// An environment made of the given variables only.
inline EnvironmentLookup fake_environment(std::map<std::string, std::string> variables)
{
    return [variables = std::move(variables)](char const* name) -> std::optional<std::string> {
        if (auto found = variables.find(name); found != variables.end())
            return found->second;
        return std::nullopt;
    };
}

}
