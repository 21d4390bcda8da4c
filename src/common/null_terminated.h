#pragma once

#include <string>
#include <vector>

namespace qm {

/// The strings' characters followed by a null pointer: the argv or envp list that exec and
/// posix_spawn take. The strings must outlive the list and stay as they are.
inline std::vector<char*> null_terminated(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& string : strings)
        pointers.push_back(string.data());
    pointers.push_back(nullptr);
    return pointers;
}

}
