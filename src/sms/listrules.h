#pragma once
// The local lists of the message feature, without widgets: the SMS and MMS
// rows of a folder and the phrases of a group, and the rules of their grids.
#include "lists/listquery.h"
#include "sms/sendengine.h"

// The SMS or MMS rows of a folder (node "-1" = every folder; 0 drafts, 2
// sent, 3 failed, 4 received). Valid date texts limit the submission date;
// rows never submitted are not hidden by them.
TListQuery MessageListQuery(TSendTable table, const QString& uid, const QString& node, const QString& endDate,
                            const QString& startDate);
// The rules of the SMS list ("TFrameSMS") or the MMS list ("TFrameMMS"):
// columns built once, a layout per folder, the columns each folder shows;
// the MMS list has no content column and no billed count.
const TListRules& MessageListRules(TSendTable table);

// The phrases of a group.
TListQuery PhraseListQuery(const QString& node);
// The rules of the phrase list ("TFrameLetter"): columns built once, all of
// them editable, one layout.
const TListRules& PhraseListRules();
