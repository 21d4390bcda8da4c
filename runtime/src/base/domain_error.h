#pragma once

#include "common/result.h"

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qm {

/// What kind of refusal a `DomainError` is; the HTTP layer answers each kind with its status.
enum class ErrorKind {
    /// A failure of the runtime itself: storage, the file system.
    Internal,
    /// The record addressed is not there.
    NotFound,
    /// The records' state does not allow the change: an active run, an archived project, ….
    Conflict,
    /// A member of what was given does not fit the records (`DomainError::field` names it).
    InvalidField,
};

/// Why an operation on the runtime's records did not happen, in the records' own terms. `text`
/// is what the page shows.
struct DomainError {
    ErrorKind kind { ErrorKind::Internal };
    std::string text;
    /// For `InvalidField`: the member of the request body at fault, outermost name first.
    std::vector<std::string> field {};

    DomainError(ErrorKind kind, std::string text, std::vector<std::string> field = {})
        : kind(kind)
        , text(std::move(text))
        , field(std::move(field))
    {
    }

    /// A failure of the runtime itself, so that `QM_TRY` on a `Result` propagates.
    DomainError(std::string text)
        : DomainError(ErrorKind::Internal, std::move(text))
    {
    }
};

/// What an operation that the records may refuse answers.
template <typename T = void> using DomainResult = std::expected<T, DomainError>;

inline std::unexpected<DomainError> not_found(std::string text)
{
    return std::unexpected(DomainError(ErrorKind::NotFound, std::move(text)));
}

inline std::unexpected<DomainError> conflict(std::string text)
{
    return std::unexpected(DomainError(ErrorKind::Conflict, std::move(text)));
}

inline std::unexpected<DomainError> invalid_field(std::vector<std::string> field, std::string text)
{
    return std::unexpected(DomainError(ErrorKind::InvalidField, std::move(text), std::move(field)));
}

/// The record a lookup found, or `NotFound` with `text` when there is none.
template <typename T> DomainResult<T> require_found(Result<std::optional<T>> lookup, std::string text)
{
    auto record = QM_TRY(std::move(lookup));
    if (!record)
        return not_found(std::move(text));
    return std::move(*record);
}

}
