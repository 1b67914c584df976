#include "modem/modemcommands.h"

#include "common/errors.h"
#include "db/dm.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString kNotReady = QStringLiteral("短信猫未初始化!");

// Polls the link until the answer holds one of the marks or the wait ends.
QString WaitForAny(TModemLink& link, const QStringList& marks, int waitMs) {
    QString answer;
    QElapsedTimer started;
    started.start();
    for (;;) {
        answer += QString::fromLatin1(link.readWaiting());
        for (const QString& mark : marks) {
            if (answer.contains(mark))
                return answer;
        }
        if (started.elapsed() >= waitMs)
            return answer;
        link.wait(qMin(ModemTiming().settleMs, 50));
    }
}

// Stores one received message; false when the insert reported no row.
bool StoreMessage(TModemContext& context, const QString& sender, const QString& text, const QDateTime& time) {
    QString pid = QStringLiteral("0");
    QString name;
    QSqlQuery lookup(context.db);
    lookup.prepare(QStringLiteral("SELECT ID, PeopleName FROM People WHERE UID=? AND Phone1=? LIMIT 1"));
    lookup.addBindValue(context.uid);
    lookup.addBindValue(sender);
    if (!lookup.exec())
        throw TTextError(QStringLiteral("查找联系人失败:") + lookup.lastError().text());
    if (lookup.next()) {
        pid = lookup.value(0).toString();
        name = lookup.value(1).toString();
    }
    QSqlQuery insert(context.db);
    insert.prepare(QStringLiteral("INSERT INTO SMSGW (PHONE1, Content, SENDTIME, GETTIME, PID, PeopleName, "
                                  "UID) VALUES (?,?,?,?,?,?,?)"));
    insert.addBindValue(sender);
    insert.addBindValue(text);
    insert.addBindValue(ToDbDateTime(time));
    insert.addBindValue(ToDbDateTime(QDateTime::currentDateTime()));
    insert.addBindValue(pid.toLongLong());
    insert.addBindValue(name);
    insert.addBindValue(context.uid);
    if (!insert.exec())
        throw TTextError(QStringLiteral("保存短信失败:") + insert.lastError().text());
    if (insert.numRowsAffected() <= 0)
        return false;
    context.addInfo(QStringLiteral("接收一条短信:") + sender + QStringLiteral("=") + text);
    return true;
}

QString NormalSender(const QString& sender) {
    QString result = sender.trimmed();
    if (result.startsWith(QStringLiteral("86")))
        result = result.mid(2);
    return result;
}

} // namespace

QString ServiceCentreOfAnswer(const QString& answer) {
    const QString head = answer.left(100);
    const int open = head.indexOf(u'"');
    if (open < 0) {
        // Some modems answer in UCS2 hex without quotes: +CSCA: 002B0038...,145
        const int colon = head.indexOf(QStringLiteral("+CSCA:"));
        if (colon < 0)
            return QString();
        QString field = head.mid(colon + 6).section(u',', 0, 0).trimmed();
        static const QRegularExpression ucs2(QStringLiteral("^([0-9A-Fa-f]{4})+$"));
        if (!ucs2.match(field).hasMatch())
            return QString();
        QString number = DecodeUcs2Text(field);
        if (number.startsWith(u'+'))
            number.remove(0, 1);
        return number;
    }
    const int close = head.indexOf(u'"', open + 1);
    const QString inside = head.mid(open + 1, close < 0 ? -1 : close - open - 1);
    return inside.startsWith(u'+') ? inside.mid(1) : inside;
}

int CountSimMessages(TModemContext& context, bool* timedOut) {
    if (timedOut)
        *timedOut = false;
    if (!context.ready())
        return 0;
    ComCommand(*context.link, QStringLiteral("AT+CMGF=0\r"));
    const QString answer = ComCommand(*context.link, QStringLiteral("AT+CPMS=\"SM\"\r"));
    if (timedOut && answer == QStringLiteral("TIMEOUT"))
        *timedOut = true;
    if (!answer.contains(QStringLiteral("OK")))
        return 0;
    const int start = answer.indexOf(QStringLiteral("+CPMS:"));
    if (start < 0)
        return 0;
    const int comma = answer.indexOf(u',', start);
    bool ok = false;
    const int used = answer.mid(start + 6, comma < 0 ? -1 : comma - start - 6).trimmed().toInt(&ok);
    return ok ? used : 0;
}

bool DeleteSimSms(TModemContext& context, int slot) {
    if (!context.ready()) {
        context.addInfo(kNotReady);
        return false;
    }
    const QString answer = ComCommand(*context.link, QStringLiteral("AT+CMGD=%1\r").arg(slot));
    if (answer.contains(QStringLiteral("ERROR")))
        return false;
    if (answer.contains(QStringLiteral("TIMEOUT"))) {
        context.addInfo(QStringLiteral("删除短信超时!=%1").arg(slot));
        return false;
    }
    return true;
}

bool SendModemSms(TModemContext& context, const QString& number, const QString& centre, const QString& text,
                  QString* errorText) {
    auto fail = [&](const QString& why) {
        context.addInfo(why);
        if (errorText)
            *errorText = why;
        return false;
    };
    if (!context.ready())
        return fail(kNotReady);
    TModemLink& link = *context.link;
    const TModemTiming& timing = ModemTiming();
    link.write(QStringLiteral("AT+CSCA=+%1;&W\r").arg(centre).toLatin1());
    link.wait(timing.sendStepMs);
    link.write(QByteArrayLiteral("AT+CMGF=0\r"));
    link.wait(timing.sendStepMs);
    // The answers to these two are not needed, but they must not be taken
    // for the answer to the message: wait for both result codes.
    QString setup;
    QElapsedTimer setupTime;
    setupTime.start();
    static const QRegularExpression result(QStringLiteral("(OK|ERROR)\\r\\n"));
    while (setup.count(result) < 2 && setupTime.elapsed() < timing.commandTimeoutMs) {
        setup += QString::fromLatin1(link.readWaiting());
        if (setup.count(result) < 2)
            link.wait(qMin(timing.settleMs, 50));
    }
    const int reference = context.nextReference;
    context.nextReference = context.nextReference % 255 + 1;
    const QList<TSubmitPdu> parts = BuildSubmitPdus(number, text, reference);
    for (const TSubmitPdu& part : parts) {
        link.write(QStringLiteral("AT+CMGS=%1\r").arg(part.lengthText).toLatin1());
        const QString prompt =
            WaitForAny(link, {QStringLiteral("> "), QStringLiteral("ERROR")}, timing.sendWaitMs);
        if (!prompt.contains(QStringLiteral("> "))) {
            link.write(QByteArrayLiteral("\x1b"));
            return fail(prompt.contains(QStringLiteral("ERROR")) ? QStringLiteral("短信发送失败Error")
                                                                 : QStringLiteral("短信发送失败TIMEOUT"));
        }
        link.write(part.pdu.toLatin1() + QByteArrayLiteral("\x1a"));
        const QString answer =
            WaitForAny(link, {QStringLiteral("\r\nOK"), QStringLiteral("ERROR")}, timing.sendWaitMs);
        if (answer.contains(QStringLiteral("ERROR")))
            return fail(QStringLiteral("短信发送失败Error"));
        if (!answer.contains(QStringLiteral("OK")))
            return fail(QStringLiteral("短信发送失败TIMEOUT"));
        link.wait(timing.sendStepMs);
    }
    link.wait(timing.sendResultMs);
    if (errorText)
        errorText->clear();
    context.addInfo(QStringLiteral("短信发送成功!") + number);
    return true;
}

bool ReadSimSms(TModemContext& context, int slot) {
    if (!context.ready()) {
        context.addInfo(kNotReady);
        return false;
    }
    QString answer;
    // An answer with no result yet is asked again a few times.
    for (int attempt = 0;; ++attempt) {
        answer = ComCommand(*context.link, QStringLiteral("AT+CMGR=%1\r").arg(slot));
        if (answer.contains(QStringLiteral("ERROR")))
            return false;
        if (answer.contains(QStringLiteral("TIMEOUT"))) {
            context.addInfo(QStringLiteral("接收短信超时!"));
            return false;
        }
        if (answer.contains(QStringLiteral("CMGR:")))
            break;
        if (answer.contains(QStringLiteral("OK")) || attempt >= 2)
            return false; // an empty slot
    }
    const QString pdu = CmgrPduLine(answer).left(500);
    TReceivedSms sms;
    QString why;
    if (!DecodeSmsPdu(pdu, &sms, &why)) {
        // Kept on the card: nothing is lost, and the operator sees why.
        context.addInfo(QStringLiteral("无法解析短信:%1=%2").arg(slot).arg(why));
        return true;
    }
    if (sms.kind != TPduKind::Deliver)
        return true; // status reports and stored outgoing messages stay on the card
    const QString sender = NormalSender(sms.sender);
    if (sender.isEmpty()) {
        DeleteSimSms(context, slot);
        return true;
    }
    if (!sms.concatenated) {
        if (StoreMessage(context, sender, sms.text, sms.time))
            DeleteSimSms(context, slot);
        return true;
    }
    // One part of a long message: kept on the card until every part is there.
    const QString key = sender + u'/' + QString::number(sms.reference) + u'/' + QString::number(sms.parts);
    TPendingParts& pending = context.pendingParts[key];
    if (pending.parts == 0) {
        pending.parts = sms.parts;
        pending.firstSeen = QDateTime::currentDateTime();
        pending.time = sms.time;
    }
    pending.slotOf.insert(sms.part, slot);
    pending.texts.insert(sms.part, sms.text);
    const bool complete = pending.texts.size() >= pending.parts;
    const bool expired =
        pending.firstSeen.secsTo(QDateTime::currentDateTime()) >= ModemTiming().partsTimeoutSecs;
    if (!complete && !expired)
        return true;
    QString text;
    for (const QString& piece : std::as_const(pending.texts))
        text += piece;
    const TPendingParts done = pending;
    if (StoreMessage(context, sender, text, done.time)) {
        context.pendingParts.remove(key);
        for (const int partSlot : done.slotOf)
            DeleteSimSms(context, partSlot);
    }
    return true;
}
