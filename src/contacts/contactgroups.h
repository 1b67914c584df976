#pragma once
// What the contact list does to its rows across groups: moving or copying
// the ticked contacts to another group, and the path caption of a group.
#include "lists/listmodel.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <vector>

enum class TGroupAction { Move, Copy };

// Moves (TID set to the destination) or copies (a new local row with every
// column but the key and the server's id SYSID, in the destination and
// unticked) the ticked rows among
// `rows` (list rows, e.g. the rows the grid shows), all in one transaction.
// The list itself is left as it was. Returns the rows processed; throws
// TListError with nothing changed when the database refuses.
int MoveOrCopyContacts(TListModel& list, const std::vector<int>& rows, qint64 destination,
                       TGroupAction action, const std::function<void()>& breathe = {});
// The same for contacts given by key (the ticked rows of a whole list,
// read or not), in the order given.
int MoveOrCopyContactIds(TListModel& list, const std::vector<qint64>& ids, qint64 destination,
                         TGroupAction action, const std::function<void()>& breathe = {});

// "所有联系人" for node "0"; otherwise the group's name prefixed by its
// parents' names and ">>", up to its top-level group in the tree the group
// pickers show (db/grouptree.h).
QString GroupPath(const QSqlDatabase& db, const QString& uid, const QString& node);
// The path caption: the path + "--合计(" + rows + ")".
QString GroupPathCaption(const QString& path, int rows);
