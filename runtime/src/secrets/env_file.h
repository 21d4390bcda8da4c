#pragma once

#include "common/result.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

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

/// The ".env" text of the secrets: a comment, then one `NAME=value` each. A value of letters,
/// digits and `_./:@+,%^=-` stands as it is; any other is written between double quotes with `\`
/// before `\`, `"`, `$` and `` ` `` and every other character as it is, line breaks included (a
/// NUL as `\x00`), so that it reads back exactly and a shell that reads the file gets each value
/// as it is, with nothing expanded.
std::string format_env_file(SecretValues const&);

/// Reads the text that `format_env_file` writes, and nothing looser: blank lines and lines that
/// begin with `#` aside, every entry is `NAME=value` as written there, each value UTF-8 and each
/// name given once. The form that earlier builds wrote is read too: `~` in a bare value, and `\n`,
/// `\r`, `\t` and `\xHH` for control characters in a quoted one. The error names the line at fault
/// and never what it holds.
Result<SecretValues> parse_env_file(std::string_view text);

}
