#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace qm {

/// The new order of a stored list: the requested ids that belong to it, once each, then the
/// rest of the list in its former order. Ids of other lists are ignored.
inline std::vector<std::string> merged_order(
    std::vector<std::string> const& current, std::vector<std::string> const& requested)
{
    std::vector<std::string> order;
    for (auto const& id : requested) {
        if (std::ranges::find(current, id) != current.end() && std::ranges::find(order, id) == order.end())
            order.push_back(id);
    }
    for (auto const& id : current) {
        if (std::ranges::find(order, id) == order.end())
            order.push_back(id);
    }
    return order;
}

}
