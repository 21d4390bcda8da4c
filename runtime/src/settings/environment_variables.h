#pragma once

#include "common/json.h"
#include "common/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace qm {

class SecretStore;

/// The environment variables that the runtime manages for its runs and service profiles. Their
/// values are secrets: lists carry only names and lengths.
class EnvironmentVariables {
public:
    explicit EnvironmentVariables(SecretStore& secrets)
        : m_secrets(secrets)
    {
    }

    /// Letters, digits and "_", not starting with a digit.
    static bool is_valid_name(std::string_view);
    /// The secret that holds a variable's value.
    static std::string secret_name(std::string_view name);

    /// {variables: [{name, value_length}]} in name order.
    Json listing() const;
    std::optional<std::string> value(std::string_view name) const;
    Result<void> set(std::string const& name, std::string const& value);
    Result<void> remove(std::string const& name);

private:
    SecretStore& m_secrets;
};

}
