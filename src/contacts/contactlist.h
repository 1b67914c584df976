#pragma once
// The contact list of a navigation node, and the rules of its grid.
#include "lists/listquery.h"

// The account's contacts of a group; node "0" is every contact, read from
// the view vPeople and pending until its first refresh. The quick search
// answers from the contacts' search index.
TListQuery ContactListQuery(const QString& uid, const QString& node);

// The contact list's rules ("TFramePeople"): its columns are built at every
// node with the custom fields of group 1, the all-contacts list keeps a
// layout of its own and a stored "0" hides a column.
const TListRules& ContactListRules();
