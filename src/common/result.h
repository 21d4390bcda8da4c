#pragma once

#include <expected>
#include <string>

namespace qm {

/// Every fallible operation answers a value or the human-readable text that the
/// page (or the log) shows for its failure.
template <typename T = void> using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> error(std::string text) { return std::unexpected(std::move(text)); }

}

/// Evaluates a Result expression; on failure returns its error from the enclosing
/// function, otherwise yields its value (nothing for a Result<void>).
#define QM_TRY(expression)                                                                                             \
    __extension__({                                                                                                    \
        auto _qm_result = (expression);                                                                                \
        if (!_qm_result) [[unlikely]]                                                                                  \
            return std::unexpected(std::move(_qm_result).error());                                                     \
        std::move(_qm_result).value();                                                                                 \
    })
