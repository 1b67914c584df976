/*
 * Builds the query and grid rules of the SMS, MMS and phrase lists without any widget.
 * MessageListQuery filters one account's rows by folder and submission date, MessageRules packs
 * that query and the per-folder columns into a TListRules, and MessageListRules and
 * PhraseListRules hand out rules built once in function-local statics.
 */
#include "sms/listrules.h"

namespace {

// Which message-list columns a folder shows.
std::vector<std::pair<QString, bool>> FolderColumns(TSendTable table, const QString& node) {
    // Trimmed, so " 4" selects the same columns as "4".
    const QString folder = node.trimmed();
    const auto in = [&folder](std::initializer_list<const char*> nodes) {
        for (const char* one : nodes)
            if (folder == QLatin1String(one))
                return true;
        return false;
    };
    const bool received = folder == QLatin1String("4");
    // Each pair is a column and whether this folder shows it. For folder "4" (received) only
    // SendTime, RevTime and isRead are shown, and for "-1" every column but isRead is. SmsCnt must
    // stay second, because the MMS case below removes it by position.
    std::vector<std::pair<QString, bool>> columns = {
        {QStringLiteral("sFlag"), folder == QLatin1String("-1")},
        {QStringLiteral("SmsCnt"), !received},
        {QStringLiteral("SendTime"), in({"-1", "2", "3", "4"})},
        {QStringLiteral("SenddTime"), in({"-1", "1", "2", "3"})},
        {QStringLiteral("RevTime"), in({"-1", "4"})},
        {QStringLiteral("sMemo"), !received},
        {QStringLiteral("LCNT"), !received},
        {QStringLiteral("SCNT"), !received},
        {QStringLiteral("FCNT"), !received},
        {QStringLiteral("isRead"), received},
    };
    // Only an SMS has a billed count.
    if (table != TSendTable::Sms)
        columns.erase(columns.begin() + 1);
    return columns;
}

TListRules MessageRules(TSendTable table) {
    TListRules list;
    list.name = table == TSendTable::Sms ? QStringLiteral("TFrameSMS") : QStringLiteral("TFrameMMS");
    list.table = table == TSendTable::Sms ? QStringLiteral("SMS") : QStringLiteral("MMS");
    // The query is a lambda so that MessageListQuery, which reads the table name back from
    // MessageListRules, runs only after these rules exist; calling it while they are built would
    // re-enter the static's initialisation.
    list.query = [table](const QString& uid, const QString& node, const QString& endDate,
                         const QString& startDate) {
        return MessageListQuery(table, uid, node, endDate, startDate);
    };
    list.layoutKeys = TLayoutKeys::OnePerNode;
    list.nodeColumns = [table](const QString& node) { return FolderColumns(table, node); };
    // An MMS's content is its package, not a text to show.
    if (table != TSendTable::Sms)
        list.withoutColumns = QStringList{QStringLiteral("Content")};
    return list;
}

} // namespace

TListQuery MessageListQuery(TSendTable table, const QString& uid, const QString& node, const QString& endDate,
                            const QString& startDate) {
    TListQuery query = TableList(MessageListRules(table).table, QStringLiteral("UID=?"), {uid});
    // Any folder but "-1" adds a TID condition bound to NodeValue of the node text.
    if (node.trimmed() != QLatin1String("-1")) {
        query.condition += QStringLiteral(" AND TID=?");
        query.values << NodeValue(node);
    }
    // Rows never submitted (drafts, and rows the content rule refused) have no
    // submission date: the dates do not hide them.
    const QString start = ListDateText(startDate);
    // An empty text from ListDateText leaves the range open on that side.
    if (!start.isEmpty()) {
        query.condition += QStringLiteral(" AND (SendTime>=? OR SendTime IS NULL)");
        query.values << start;
    }
    const QString end = ListDateText(endDate);
    if (!end.isEmpty()) {
        // Up to the start of the day after the end date, as the list always had it.
        query.condition += QStringLiteral(" AND (SendTime<=date(?,'+1 day') OR SendTime IS NULL)");
        query.values << end;
    }
    return query;
}

const TListRules& MessageListRules(TSendTable table) {
    // Both statics are built on the first call, whichever table it asks for, because control
    // passes both declarations; later calls return the same objects.
    static const TListRules sms = MessageRules(TSendTable::Sms);
    static const TListRules mms = MessageRules(TSendTable::Mms);
    return table == TSendTable::Sms ? sms : mms;
}

TListQuery PhraseListQuery(const QString& node) {
    return TableList(PhraseListRules().table, QStringLiteral("TID=?"), {NodeValue(node)});
}

const TListRules& PhraseListRules() {
    static const TListRules rules = [] {
        TListRules list;
        list.name = QStringLiteral("TFrameLetter");
        list.table = QStringLiteral("Letter");
        // The account and the dates are ignored; only the group node chooses the rows.
        list.query = [](const QString&, const QString& node, const QString&, const QString&) {
            return PhraseListQuery(node);
        };
        list.editable = true;
        return list;
    }();
    return rules;
}
