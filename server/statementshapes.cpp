// Every statement the client is known to send, in the client's own dialect,
// and what the server runs for it, in SQL that SQLite and PostgreSQL both
// take (each store's connection translates the parameters). A new client statement needs a row here
// and a line in docs/statements.md.
#include "server/statements.h"

#include <list>

namespace {
using K = TStatementKind;

// {src} hole for the SMS send log lists: the client may name any of these three views, and the
// matched name, in the table's spelling, is pasted into the server SQL for {src}.
const char* const kSmsLogSources = "{src:vPX_SENDA|vPX_SENDA_LOG|vPX_SENDA_LOG2}";
// The same three-way choice of views for the MMS send log lists.
const char* const kMmsLogSources = "{src:vPX_SENDMMSA|vPX_SENDMMSA_LOG|vPX_SENDMMSA_LOG2}";
// Views the SMS report lists may read from, with the same {src} substitution.
const char* const kSmsReportSources = "{src:vPX_SENDB|vPX_SENDB_LOG|vPX_SENDB_LOG2}";
// Views the MMS report lists may read from.
const char* const kMmsReportSources = "{src:vPX_SENDMMSB|vPX_SENDMMSB_LOG|vPX_SENDMMSB_LOG2}";

// Each tail pairs the client's clause with the server fragment that replaces it.
// datediff(day,from,createdate)>=0 keeps rows created on or after the from day, so the server
// compares date(createdate) with the yyyy-MM-dd text the date hole produces.
const TShapeTail kDateFrom{"AND datediff(day,{date:from},createdate)>=0", " AND date(createdate)>=:from"};
// Upper bound: datediff(…)<=0 means created on or before the to day, hence date(createdate)<=:to.
const TShapeTail kDateTo{"AND datediff(day,{date:to},createdate)<=0", " AND date(createdate)<=:to"};
// The client's LIKE text is bound unchanged, so any % or _ wildcards it holds still apply.
const TShapeTail kPhoneLike{"AND Phone Like {text:phone}", " AND Phone LIKE :phone"};
// The client clause is the same as in kPhoneLike, but the queue tables keep numbers in Phones, so
// the server fragment names that column.
const TShapeTail kQueuePhoneLike{"AND Phone Like {text:phone}", " AND Phones LIKE :phone"};
// Content filter for the SMS lists; the MMS lists use the title filter below in its place.
const TShapeTail kContentLike{"AND sContent Like {text:content}", " AND sContent LIKE :content"};
const TShapeTail kTitleLike{"AND sTitle Like {text:title}", " AND sTitle LIKE :title"};
// Account-book versions of the date bounds, filtering on iDate instead of createdate.
const TShapeTail kBookFrom{"AND datediff(day,{date:from},iDate)>=0", " AND date(iDate)>=:from"};
const TShapeTail kBookTo{"AND datediff(day,{date:to},iDate)<=0", " AND date(iDate)<=:to"};

// Concatenates the pieces into one temporary byte array; a shape may point at its text only after
// it has gone through Keep.
QByteArray Join(std::initializer_list<const char*> parts) {
    QByteArray text;
    for (const char* part : parts)
        text += part;
    return text;
}

// Patterns built from pieces live as long as the table.
const char* Keep(const QByteArray& text) {
    // A std::list never moves its elements when it grows, so each constData pointer handed out
    // stays valid while later pieces are added. The static list lives until the program ends.
    static std::list<QByteArray> kept;
    // A copy is stored, so the caller's temporary may be destroyed right after the call.
    kept.push_back(text);
    return kept.back().constData();
}

// In each tail list, the order is the order a client must send the filters in (phone, content or
// title, from, to), because MatchStatement only looks forward in the list. Client TOP n becomes
// ORDER BY … LIMIT n in the server SQL, so the rows returned follow a fixed order.
std::vector<TStatementShape> BuildShapes() {
    const std::vector<TShapeTail> smsTails{kPhoneLike, kContentLike, kDateFrom, kDateTo};
    const std::vector<TShapeTail> mmsTails{kPhoneLike, kTitleLike, kDateFrom, kDateTo};
    const std::vector<TShapeTail> smsQueueTails{kQueuePhoneLike, kContentLike, kDateFrom, kDateTo};
    const std::vector<TShapeTail> mmsQueueTails{kQueuePhoneLike, kTitleLike, kDateFrom, kDateTo};
    // Book and daily-sum lists take only the two date bounds on iDate.
    const std::vector<TShapeTail> bookTails{kBookFrom, kBookTo};
    // The client's own masking expression. The masked patterns must contain it token for token,
    // and the server never runs it.
    const char* const hidden = "left(phone,len(phone)-4)+'****' as phone";
    // The server's equivalent keeps all but the last four characters, then appends ****: 12345678
    // becomes 1234****, and a value of four characters or fewer becomes just ****. Because the
    // column is computed, the masked shapes declare phone=text.
    const char* const masked =
        "CASE WHEN length(Phone)>4 THEN substr(Phone,1,length(Phone)-4) ELSE '' END||'****' AS phone";

    // Shapes of one kind are tried in this order, and the first full match wins. Where a client
    // pattern carries no account id (group-has-numbers, reply-fetched, mms-in-fetched), the server
    // SQL still adds CorpID=:corp, so an id from another account finds or changes no row. {pass}
    // appears only in client patterns, since RunStatement checks passwords itself. group-add's
    // guard accepts father 0 or a group of the same account; group-delete's refuses while numbers
    // still point at the group.
    return {
        // Balances and limits (balance checks, composers, login).
        {"balance-check",
         K::Value,
         "SELECT TOP 1 Balance From Account WHERE CorpID={corp} AND PwdX=HashBytes('md5',{pass})",
         "SELECT Balance FROM Account WHERE CorpID=:corp",
         {}},
        {"mms-balance-check",
         K::Value,
         "SELECT TOP 1 MmsBalance From Account WHERE CorpID={corp} AND PwdX=HashBytes('md5',{pass})",
         "SELECT MmsBalance FROM Account WHERE CorpID=:corp",
         {}},
        {"balance",
         K::Value,
         "SELECT TOP 1 Balance From Account WHERE CorpID={corp}",
         "SELECT Balance FROM Account WHERE CorpID=:corp",
         {}},
        {"mms-balance",
         K::Value,
         "SELECT TOP 1 MmsBalance From Account WHERE CorpID={corp}",
         "SELECT MmsBalance FROM Account WHERE CorpID=:corp",
         {}},
        {"review-count",
         K::Value,
         "SELECT SHCount FROM Account WHERE CorpID={corp}",
         "SELECT SHCount FROM Account WHERE CorpID=:corp",
         {}},
        {"mms-review-count",
         K::Value,
         "SELECT MMSSHCount FROM Account WHERE CorpID={corp}",
         "SELECT MMSSHCount FROM Account WHERE CorpID=:corp",
         {}},
        {"setting",
         K::Value,
         "Select Top 1 iValue From xSetting WHERE sName={text:name}",
         "SELECT iValue FROM xSetting WHERE sName=:name",
         {}},
        {"forbidden-word",
         K::Value,
         "SELECT TOP 1 keyWord FROM PX_keyword WHERE (CHARINDEX(keyWord, {text:content}) > 0)",
         "SELECT keyWord FROM PX_keyword WHERE keyWord<>'' AND instr(:content, keyWord)>0 ORDER BY ID LIMIT "
         "1",
         {}},
        {"account",
         K::Query,
         "SELECT TOP 1 * FROM Account WHERE CorpID={corp}",
         "SELECT "
         "CorpID,Cell,Balance,MmsBalance,SMSCount,Mmscount,SHCount,MMSSHCount,FeeCount,FeeCountLong,IsQM,"
         "QM,CanReport,HidePhone,Flag,CorpNameReg,LinkManReg,TelReg,MobileReg,EmailReg,MemoReg,CreateDate "
         "FROM Account WHERE CorpID=:corp",
         {}},

        // Server address book.
        {"groups",
         K::Query,
         "SELECT * FROM PX_Group WHERE CorpID={corp}",
         "SELECT ID,CorpID,GroupName,FatherID FROM PX_Group WHERE CorpID=:corp ORDER BY ID",
         {}},
        {"numbers",
         K::Query,
         "SELECT * FROM vPX_PHONE WHERE CorpID={corp}",
         "SELECT * FROM vPX_PHONE WHERE CorpID=:corp ORDER BY ID",
         {}},
        {"group-has-numbers",
         K::Value,
         "SELECT TOP 1 ID FROM PX_PHONE WHERE GroupID={int:group}",
         "SELECT ID FROM PX_PHONE WHERE GroupID=:group AND CorpID=:corp LIMIT 1",
         {}},
        {"group-add",
         K::Exec,
         "INSERT PX_Group(CorpID,GroupName,FatherID)values({corp},{text:name},{int:father})",
         "INSERT INTO PX_Group(CorpID,GroupName,FatherID) VALUES(:corp,:name,:father)",
         {},
         "SELECT 1 WHERE :father=0 OR EXISTS(SELECT 1 FROM PX_Group WHERE ID=:father AND CorpID=:corp)",
         "上级分组不存在"},
        {"group-rename",
         K::Exec,
         "UPDATE PX_Group SET GroupName={text:name} WHERE ID={int:id} AND CorpID={corp}",
         "UPDATE PX_Group SET GroupName=:name WHERE ID=:id AND CorpID=:corp",
         {}},
        {"group-delete",
         K::Exec,
         "DELETE PX_Group WHERE CorpID={corp} AND ID={int:id}",
         "DELETE FROM PX_Group WHERE CorpID=:corp AND ID=:id",
         {},
         "SELECT 1 WHERE NOT EXISTS(SELECT 1 FROM PX_PHONE WHERE GroupID=:id AND CorpID=:corp)",
         "本分组存在明细，不能删除"},

        // Phrase library: the provider's public phrases ('-1') and the company's own.
        {"phrase-groups",
         K::Query,
         "SELECT * FROM PX_ContentType where Corpid={owner} Order BY ID",
         "SELECT ID,CorpID,sType FROM PX_ContentType WHERE CorpID=:owner ORDER BY ID",
         {}},
        {"phrases",
         K::Query,
         "SELECT A.* FROM PX_Content A INNER JOIN PX_ContentType B ON A.TID=B.ID where B.Corpid={owner}",
         "SELECT A.ID,A.TID,A.Content FROM PX_Content A INNER JOIN PX_ContentType B ON A.TID=B.ID "
         "WHERE B.CorpID=:owner ORDER BY A.ID",
         {}},

        // Receiving replies and incoming MMS.
        {"replies-pending",
         K::Value,
         "SELECT TOP 1 ID FROM PX_SMSGET WHERE Flag=0 AND CorpID={corp}",
         "SELECT ID FROM PX_SMSGET WHERE Flag=0 AND CorpID=:corp LIMIT 1",
         {}},
        {"mms-in-pending",
         K::Value,
         "SELECT TOP 1 ID FROM PX_MMSGET WHERE Flag=0 AND CorpID={corp}",
         "SELECT ID FROM PX_MMSGET WHERE Flag=0 AND CorpID=:corp LIMIT 1",
         {}},
        {"replies",
         K::Query,
         "SELECT TOP 100 *,ISNULL(FixCode,'')+IsNull(ExtCode,'') AS Ext FROM PX_SMSGET WHERE Flag=0 AND "
         "CorpID={corp}",
         "SELECT *,coalesce(FixCode,'')||coalesce(ExtCode,'') AS Ext FROM PX_SMSGET WHERE Flag=0 AND "
         "CorpID=:corp "
         "ORDER BY ID LIMIT 100",
         {},
         nullptr,
         nullptr,
         "Ext=text"},
        {"mms-in",
         K::Query,
         "SELECT TOP 20 *,ISNULL(FixCode,'')+IsNull(ExtCode,'') AS Ext FROM PX_MMSGET WHERE Flag=0 AND "
         "CorpID={corp}",
         "SELECT *,coalesce(FixCode,'')||coalesce(ExtCode,'') AS Ext FROM PX_MMSGET WHERE Flag=0 AND "
         "CorpID=:corp "
         "ORDER BY ID LIMIT 20",
         {},
         nullptr,
         nullptr,
         "Ext=text"},
        {"reply-fetched",
         K::Exec,
         "Update PX_SMSGET SET Flag=1 WHERE ID={int:id}",
         "UPDATE PX_SMSGET SET Flag=1 WHERE ID=:id AND CorpID=:corp",
         {}},
        {"mms-in-fetched",
         K::Exec,
         "Update PX_MMSGET SET Flag=1 WHERE ID={int:id}",
         "UPDATE PX_MMSGET SET Flag=1 WHERE ID=:id AND CorpID=:corp",
         {}},

        // Send logs and delivery reports, with the filters the lists add.
        {"sms-log", K::Query,
         Keep(Join({"SELECT TOP 1000 Phone,sContent,Flag,Status,createdate,sendDate,DelayDate FROM ",
                    kSmsLogSources, " WHERE AFLAG<2 AND CorpId = {corp}"})),
         "SELECT Phone,sContent,Flag,Status,createdate,sendDate,DelayDate FROM {src} WHERE AFLAG<2 AND "
         "CorpID=:corp{tails} ORDER BY ID DESC LIMIT 1000",
         smsTails},
        {"sms-log-masked", K::Query,
         Keep(Join({"SELECT TOP 1000 ", hidden, ",sContent,Flag,Status,createdate,sendDate,DelayDate FROM ",
                    kSmsLogSources, " WHERE AFLAG<2 AND CorpId = {corp}"})),
         Keep(Join({"SELECT ", masked,
                    ",sContent,Flag,Status,createdate,sendDate,DelayDate FROM {src} WHERE "
                    "AFLAG<2 AND CorpID=:corp{tails} ORDER BY ID DESC LIMIT 1000"})),
         smsTails, nullptr, nullptr, "phone=text"},
        {"sms-queue", K::Query,
         "SELECT TOP 1000 Phones as Phone,sContent,Flag,'' AS Status,createdate,null as sendDate,DelayDate "
         "FROM "
         "PX_SMSTMP WHERE AFLAG<2 AND CorpId = {corp}",
         "SELECT Phones AS Phone,sContent,Flag,'' AS Status,createdate,NULL AS sendDate,DelayDate FROM "
         "PX_SMSTMP "
         "WHERE AFLAG<2 AND CorpID=:corp{tails} ORDER BY ID DESC LIMIT 1000",
         smsQueueTails, nullptr, nullptr, "Status=text,sendDate=date"},
        {"mms-log", K::Query,
         Keep(Join({"SELECT TOP 1000 Phone,sTitle,iLen,Flag,Status,createdate,sendDate,DelayDate FROM ",
                    kMmsLogSources, " WHERE AFLAG<2 AND CorpId = {corp}"})),
         "SELECT Phone,sTitle,iLen,Flag,Status,createdate,sendDate,DelayDate FROM {src} WHERE AFLAG<2 AND "
         "CorpID=:corp{tails} ORDER BY ID DESC LIMIT 1000",
         mmsTails},
        {"mms-log-masked", K::Query,
         Keep(
             Join({"SELECT TOP 1000 ", hidden, ",sTitle,iLen,Flag,Status,createdate,sendDate,DelayDate FROM ",
                   kMmsLogSources, " WHERE AFLAG<2 AND CorpId = {corp}"})),
         Keep(Join({"SELECT ", masked,
                    ",sTitle,iLen,Flag,Status,createdate,sendDate,DelayDate FROM {src} WHERE "
                    "AFLAG<2 AND CorpID=:corp{tails} ORDER BY ID DESC LIMIT 1000"})),
         mmsTails, nullptr, nullptr, "phone=text"},
        {"mms-queue", K::Query,
         "SELECT TOP 1000 Phones as Phone,sTitle,iLen,Flag,'' AS Status,createdate,null as "
         "sendDate,DelayDate "
         "FROM PX_MMSTMP WHERE AFLAG<2 AND CorpId = {corp}",
         "SELECT Phones AS Phone,sTitle,iLen,Flag,'' AS Status,createdate,NULL AS sendDate,DelayDate FROM "
         "PX_MMSTMP WHERE AFLAG<2 AND CorpID=:corp{tails} ORDER BY ID DESC LIMIT 1000",
         mmsQueueTails, nullptr, nullptr, "Status=text,sendDate=date"},
        {"sms-report", K::Query,
         Keep(Join({"SELECT TOP 1000 Phone,sContent,createdate,ReportDate,DelayDate,Report,ReportFlag FROM ",
                    kSmsReportSources, " WHERE AFLAG<2 AND CorpId = {corp}"})),
         "SELECT Phone,sContent,createdate,ReportDate,DelayDate,Report,ReportFlag FROM {src} WHERE AFLAG<2 "
         "AND "
         "CorpID=:corp{tails} ORDER BY ID DESC LIMIT 1000",
         smsTails},
        {"sms-report-masked", K::Query,
         Keep(Join({"SELECT TOP 1000 ", hidden,
                    ",sContent,createdate,ReportDate,DelayDate,Report,ReportFlag FROM ", kSmsReportSources,
                    " WHERE AFLAG<2 AND CorpId = {corp}"})),
         Keep(
             Join({"SELECT ", masked,
                   ",sContent,createdate,ReportDate,DelayDate,Report,ReportFlag FROM {src} WHERE AFLAG<2 AND "
                   "CorpID=:corp{tails} ORDER BY ID DESC LIMIT 1000"})),
         smsTails, nullptr, nullptr, "phone=text"},
        {"mms-report", K::Query,
         Keep(Join(
             {"SELECT TOP 1000 Phone,sTitle,iLen,createdate,ReportDate,DelayDate,Report,ReportFlag FROM ",
              kMmsReportSources, " WHERE AFLAG<2 AND CorpId = {corp}"})),
         "SELECT Phone,sTitle,iLen,createdate,ReportDate,DelayDate,Report,ReportFlag FROM {src} WHERE "
         "AFLAG<2 AND "
         "CorpID=:corp{tails} ORDER BY ID DESC LIMIT 1000",
         mmsTails},
        {"mms-report-masked", K::Query,
         Keep(Join({"SELECT TOP 1000 ", hidden,
                    ",sTitle,iLen,createdate,ReportDate,DelayDate,Report,ReportFlag FROM ", kMmsReportSources,
                    " WHERE AFLAG<2 AND CorpId = {corp}"})),
         Keep(Join(
             {"SELECT ", masked,
              ",sTitle,iLen,createdate,ReportDate,DelayDate,Report,ReportFlag FROM {src} WHERE AFLAG<2 AND "
              "CorpID=:corp{tails} ORDER BY ID DESC LIMIT 1000"})),
         mmsTails, nullptr, nullptr, "phone=text"},

        // Account book and daily statistics.
        {"books", K::Query, "SELECT * FROM PX_BOOKS WHERE CorpID = {corp}",
         "SELECT ID,CorpID,Flag,iDate,SMS,NowSms,MMS,NowMms FROM PX_BOOKS WHERE CorpID=:corp{tails} ORDER BY "
         "ID",
         bookTails},
        {"daily-sums", K::Query,
         "SELECT SmsBatch+SmsOne as Sms,MmsOne+MmsBatch as Mms,iDate,NowSms,NowMms FROM PX_SUM WHERE CorpId "
         "= "
         "{corp}",
         "SELECT SmsBatch+SmsOne AS Sms,MmsOne+MmsBatch AS Mms,iDate,NowSms,NowMms FROM PX_SUM WHERE "
         "CorpID=:corp{tails} ORDER BY iDate",
         bookTails, nullptr, nullptr, "Sms=int,Mms=int"},
    };
}
} // namespace

// Built on the first call and kept for the program's life. CompiledShapes holds pointers into this
// vector, so it must never be rebuilt or changed.
const std::vector<TStatementShape>& StatementShapes() {
    static const std::vector<TStatementShape> shapes = BuildShapes();
    return shapes;
}
