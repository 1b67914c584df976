// Where contact groups stand in the group pickers' tree.
#include "db/grouptree.h"

#include <gtest/gtest.h>

namespace {

// Where groups stand in the pickers' tree: loops of parents are cut at the
// group that comes first, a missing parent puts its group at the top.
TEST(GroupTree, EveryGroupStandsOnceAndEveryWalkUpEnds) {
    const struct {
        const char* what;
        std::vector<TGroupLink> groups;
        std::vector<qint64> parents;
    } cases[] = {
        {"a plain tree", {{1, 0}, {2, 1}, {3, 2}, {4, 0}}, {0, 1, 2, 0}},
        {"children before their parents", {{3, 2}, {2, 1}, {1, 0}}, {2, 1, 0}},
        {"a missing parent", {{1, 0}, {2, 99}}, {0, 0}},
        {"a group its own parent", {{1, 1}, {2, 1}}, {0, 1}},
        {"two groups each the other's parent", {{1, 2}, {2, 1}}, {0, 1}},
        {"a loop reached from outside it", {{5, 3}, {3, 4}, {4, 3}, {6, 5}}, {3, 0, 3, 5}},
        {"a loop of three", {{7, 8}, {8, 9}, {9, 7}}, {0, 9, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GroupTreeParents(c.groups), c.parents);
    }
}

} // namespace
