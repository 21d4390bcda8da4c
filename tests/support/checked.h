#pragma once

#include "common/result.h"

#include <stdexcept>
#include <type_traits>
#include <utility>

namespace qm::test {

/// The value of a result that a test expects to hold; a failure ends the test with its text.
template <typename T> T checked(Result<T> result)
{
    if (!result)
        throw std::runtime_error(result.error());
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

}
