// src/contacts/ui/frmpeople.h
#pragma once
#include <QString>
class QWidget;
class TListModel;
// "联系人资料" for a new contact of group groupId (row < 0) or for row `row` of
// the contact list `list`. Returns true when a contact was saved; the list
// then shows the saved row (the dialog re-reads or updates the list).
bool EditContactInList(QWidget* parent, TListModel& list, int row, const QString& groupId);
// The same editor on one contact by its id (used later by the message lists).
bool EditContactById(QWidget* parent, qint64 contactId);
