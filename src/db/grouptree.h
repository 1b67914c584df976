#pragma once
// Where each contact group stands in a tree of the account's groups
// (PeopleCat: ID and parent UPID, 0 = the top). A parent that is not among
// the groups puts the group at the top; a chain of parents that loops (a
// write of another program, an old database) is cut at its group that comes
// first in the order given, which then stands at the top. So every group is
// shown once, and walking up from any group ends at the top.
#include <QtGlobal>

#include <vector>

struct TGroupLink {
    qint64 id = 0;
    qint64 parent = 0;
};

// The parent each group hangs under in the tree (0 = the top), in the order given.
std::vector<qint64> GroupTreeParents(const std::vector<TGroupLink>& groups);
