/*
 * Turns the shared text helpers into SQLite scalar functions, so SQL and C++ code compute the same
 * keys. Each callback reads its arguments as UTF-16 QStrings, calls the same function that code in
 * memory calls, and returns a copied UTF-16 result. RegisterSqlFunctions takes the raw sqlite3
 * handle from the Qt driver and installs all three functions on that one connection.
 */
#include "common/sqlfunctions.h"

#include "common/text.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace {

// SQL NULL becomes an empty QString, so the key functions treat a NULL name or phone as empty
// text. The byte count is taken after text16, so it fits the converted text, and halving it gives
// UTF-16 code units.
QString ArgumentText(sqlite3_value* value) {
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return {};
    const auto* text = static_cast<const char16_t*>(sqlite3_value_text16(value));
    const int bytes = sqlite3_value_bytes16(value);
    return text ? QString::fromUtf16(text, bytes / 2) : QString();
}

void ResultText(sqlite3_context* context, const QString& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, since the QString is gone once the callback
    // returns.
    sqlite3_result_text16(context, text.utf16(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
}

void LowerFunction(sqlite3_context* context, int, sqlite3_value** values) {
    // NULL stays NULL here, while the key functions turn it into empty text.
    if (sqlite3_value_type(values[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    ResultText(context, ArgumentText(values[0]).toLower());
}

void SearchKeysFunction(sqlite3_context* context, int, sqlite3_value** values) {
    ResultText(context, ContactSearchKeys(ArgumentText(values[0]), ArgumentText(values[1])));
}

void InitialsFunction(sqlite3_context* context, int, sqlite3_value** values) {
    ResultText(context, ContactSearchInitials(ArgumentText(values[0])));
}

} // namespace

// Name "Li Na" and phone "ABC1" give "li na\nabc1".
QString ContactSearchKeys(const QString& name, const QString& phone) {
    return name.toLower() + u'\n' + phone.toLower();
}

QString ContactSearchInitials(const QString& name) {
    // Each thread's connections (the GUI's, the modem worker's) keep their own answers.
    thread_local TPinyinCache pinyin;
    return QChar(kInitialsMark) + pinyin.initials(name).toLower();
}

bool RegisterSqlFunctions(const QSqlDatabase& db, QString* errorText) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Qt's SQLite driver hands out its handle as a QVariant of type "sqlite3*". Any other driver,
    // or a closed database, is refused before the pointer is read.
    if (!db.isOpen() || !handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        if (errorText)
            *errorText = QStringLiteral("不是打开的SQLite数据库");
        return false;
    }
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.data());
    if (!connection) {
        if (errorText)
            *errorText = QStringLiteral("不是打开的SQLite数据库");
        return false;
    }
    constexpr int kFlags = SQLITE_UTF16 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    const struct {
        const char* name;
        int arguments;
        void (*function)(sqlite3_context*, int, sqlite3_value**);
    } functions[] = {
        {"wren_lower", 1, LowerFunction},
        {"wren_search_keys", 2, SearchKeysFunction},
        {"wren_initials", 1, InitialsFunction},
    };
    // Each argument count must match what its callback indexes: SearchKeysFunction reads
    // values[1]. The loop stops at the first function SQLite rejects, and those registered before
    // it stay on the connection.
    for (const auto& entry : functions)
        if (sqlite3_create_function_v2(connection, entry.name, entry.arguments, kFlags, nullptr,
                                       entry.function, nullptr, nullptr, nullptr) != SQLITE_OK) {
            if (errorText)
                *errorText = QString::fromUtf8(sqlite3_errmsg(connection));
            return false;
        }
    return true;
}
