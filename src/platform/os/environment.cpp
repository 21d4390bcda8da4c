#include "platform/os/environment.h"

#include <cstdlib>

namespace qm {

std::optional<std::string> process_environment(char const* name)
{
    if (char const* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

}
