#include "db/grouptree.h"

#include <algorithm>
#include <unordered_map>

std::vector<qint64> GroupTreeParents(const std::vector<TGroupLink>& groups) {
    std::unordered_map<qint64, size_t> place; // a repeated id counts where it comes first
    for (size_t at = 0; at < groups.size(); ++at)
        place.emplace(groups[at].id, at);
    std::vector<qint64> parents(groups.size(), 0);
    enum : char { kNew, kOnWalk, kPlaced };
    std::vector<char> state(groups.size(), kNew);
    std::vector<size_t> walk;
    for (size_t start = 0; start < groups.size(); ++start) {
        // Up from the group until the top, a group placed before, or a loop.
        walk.clear();
        for (size_t at = start; state[at] != kPlaced;) {
            if (state[at] == kOnWalk) {
                const auto loop = std::find(walk.begin(), walk.end(), at);
                parents[*std::min_element(loop, walk.end())] = 0;
                break;
            }
            state[at] = kOnWalk;
            walk.push_back(at);
            const qint64 parent = groups[at].parent;
            const auto up = parent == 0 ? place.end() : place.find(parent);
            if (up == place.end())
                break; // the top, or a parent that is not there
            parents[at] = parent;
            at = up->second;
        }
        for (size_t at : walk)
            state[at] = kPlaced;
    }
    return parents;
}
