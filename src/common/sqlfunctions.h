#pragma once
// The client's own SQL functions, registered on a SQLite connection. The
// contact search makes its keys with them, and the lists' quick search
// compares with them, so a search in SQL and a search in memory agree to
// the letter:
//   wren_lower(text)              the text in lower case, as QString::toLower
//   wren_search_keys(name, phone) lower-case name and number, one per line
//   wren_initials(name)           "\x01" + lower-case pinyin initials of the name
// Other tools do not have them, so nothing stored in the database may call
// them: only statements of the client's own connections and the TEMP
// triggers those connections make (db/searchindex.h). The database layer
// registers them on each connection it opens, and so does the updater.
#include <QString>

class QSqlDatabase;

// False (with the reason) when the connection is not an open SQLite one.
bool RegisterSqlFunctions(const QSqlDatabase& db, QString* errorText = nullptr);

// The mark before the pinyin initials in a search key: a search for
// initials matches only where they begin.
inline constexpr char16_t kInitialsMark = u'\x01';

// The keys wren_search_keys and wren_initials make, for the same texts.
QString ContactSearchKeys(const QString& name, const QString& phone);
QString ContactSearchInitials(const QString& name);
