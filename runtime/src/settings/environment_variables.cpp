/*
 * Keeps each environment variable as one entry of the secret store, under its name with a fixed
 * prefix that sets it apart from other secrets. Nothing is cached here: reads, writes and the
 * listing all go to the store.
 */
#include "settings/environment_variables.h"

#include "secrets/secret_store.h"

namespace qm {

namespace {

    constexpr std::string_view PREFIX = "env:";

}

std::string EnvironmentVariables::secret_name(std::string_view name) { return std::string(PREFIX) + std::string(name); }

// Compares against ASCII ranges, so accented letters fail whatever the locale: "_A1" passes, "1A"
// and "" do not. set and remove do not call this; a caller must check first.
bool EnvironmentVariables::is_valid_name(std::string_view name)
{
    if (name.empty() || (name.front() >= '0' && name.front() <= '9'))
        return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

Json EnvironmentVariables::listing() const
{
    // Starts as an array so that having no variables gives an empty list.
    Json variables = Json::array();
    for (auto const& name : m_secrets.names_with_prefix(PREFIX))
        variables.push_back({ { "name", name.substr(PREFIX.size()) }, { "value_length", m_secrets.length(name) } });
    return Json { { "variables", std::move(variables) } };
}

std::optional<std::string> EnvironmentVariables::value(std::string_view name) const
{
    return m_secrets.get(secret_name(name));
}

Result<void> EnvironmentVariables::set(std::string const& name, std::string const& value)
{
    return m_secrets.set(secret_name(name), value);
}

Result<void> EnvironmentVariables::remove(std::string const& name) { return m_secrets.erase(secret_name(name)); }

}
