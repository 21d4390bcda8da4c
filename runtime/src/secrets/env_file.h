#pragma once

#include "common/result.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

/// Secrets by their names in the runtime ("env:NAME", "model-profile:{id}", …).
using SecretValues = std::map<std::string, std::string, std::less<>>;

/// The name a secret has in the ".env" file, one that any reader of such files takes: a managed
/// environment variable ("env:NAME") has its own NAME; every other secret, and a variable whose
/// name begins so, has "QUILLMERE_" followed by its name with each letter and digit kept, "_"
/// written "__" and every other byte "_" and two upper-case hexadecimal digits.
std::string env_file_name(std::string_view secret_name);
/// The secret that a name of the file stands for; none for a name that `env_file_name` never makes.
std::optional<std::string> secret_name_of(std::string_view env_file_name);

/// A line of a ".env" file that is kept as it is but not used: why, never what it holds.
struct UnreadEnvLine {
    /// Of its first line, counted from 1.
    std::size_t number;
    /// The variable it assigns; empty when it assigns none.
    std::string name;
    std::string reason;
};

/// What a shell reads from a ".env" file (`set -a; . ./.env`), where it can be read without
/// expanding anything: blank lines and comments, and assignments `NAME=value`, perhaps after
/// `export ` and blanks, perhaps followed by blanks and a comment. A value is read as the shell
/// reads a word: between single quotes every byte stands for itself; between double quotes so does
/// every byte but a `\` before `"`, `\`, `$`, `` ` `` (which stands for that character) or before
/// a line break (which goes with it); unquoted, a `\` takes the next byte as it is and goes. A line
/// that the shell could only read by expanding something (`$`, `` ` ``, a leading `~`), that is no
/// single assignment (no `=`, another word or command after the value) or whose value is no UTF-8
/// is not read, and no earlier value of its name stands: the shell would replace it. A CR before a
/// line's LF ends the line with it, as in files written on Windows, and a UTF-8 byte-order mark at
/// the start is passed over. A name given twice has its last value.
struct ReadEnvFile {
    SecretValues values;
    /// The lines not read, and those that assign a name that stands for no secret of the runtime.
    std::vector<UnreadEnvLine> unread;
};

ReadEnvFile parse_env_file(std::string_view text);

/// The text of a new ".env" file, before its first secret.
std::string_view new_env_file_text();

/// `text` with the secret set to `value`, every other byte of it as it was: the value of its
/// last assignment replaced, or where that line cannot be read (or there is none), an assignment
/// appended on a line of its own. A value of letters, digits and `_./:@+,%^=-` stands as it is;
/// any other is written between double quotes with `\` before `\`, `"`, `$` and `` ` `` and every
/// other character as it is, line breaks included, so that a shell reading it gets the value back
/// exactly and expands nothing. An error for a value that no shell variable holds (a NUL), and for a
/// text that a line cannot be added to (a quote left open at its end).
Result<std::string> env_file_with(std::string_view text, std::string_view secret_name, std::string_view value);

/// `text` without the lines that assign the secret and can be read, every other byte as it was.
std::string env_file_without(std::string_view text, std::string_view secret_name);

}
