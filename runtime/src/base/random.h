#pragma once

#include <string>

namespace qm {

/// A version-4 UUID in its 36-character lower-case form; the runtime's identifiers.
std::string random_uuid();

/// 32 bytes from the system's random generator as 64 hexadecimal digits.
std::string random_token();

}
