#pragma once
// "导入旧版数据": contacts, groups, custom-field settings and SMS of an older
// installation's database brought into the local database.
#include <QString>

class TDM;
class TOldDatabase;

struct TImportOldResult {
    int groupsAdded = 0;
    int contactsAdded = 0;
    // Contacts left out because their number was already in the account.
    int contactsSkipped = 0;
    int smsAdded = 0;
};

// Imports the account's rows of the old database into the data module's
// database, all in one transaction: on failure nothing is changed and the
// reason is returned in errorText.
bool ImportOldDatabase(TOldDatabase& old, TDM& dm, const QString& uid, TImportOldResult* result,
                       QString* errorText);
