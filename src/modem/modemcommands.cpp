/*
 * AT commands over a TModemLink for the SIM store: count messages, read and delete one slot, send
 * a message in PDU mode, and read the service centre number from a +CSCA answer. A message read
 * from the card is stored in SMSGW, with its sender looked up in People for the context's UID. The
 * parts of a long message build up in context.pendingParts over several reads until they are
 * complete or expire; then they are stored as one message and their slots are deleted. Every
 * public command first checks context.ready().
 */
#include "modem/modemcommands.h"

#include "common/errors.h"
#include "db/dm.h"
#include "modem/modemerrors.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Logged or returned whenever a command is asked of a context that is not ready.
const QString kNotReady = QStringLiteral("短信猫未初始化!");

// Polls the link until the answer is complete: the "> " prompt when one is
// awaited, else "OK"; or a whole error line; or until the wait ends or the
// link's stop flag is raised. A late "OK" of an earlier command does not
// end the wait for a prompt.
QString AwaitAnswer(TModemLink& link, bool prompt, int waitMs) {
    // An error counts only as a whole line: it starts the answer or follows a line break, and its
    // line has ended, so a "+CMS ERROR:" still arriving does not end the wait early.
    static const QRegularExpression error(
        QStringLiteral("(^|[\\r\\n])(ERROR|\\+CM[SE] ERROR:[^\\r\\n]*)\\r?\\n"));
    // OK must stand on a line of its own, so "OK" inside other text does not complete the answer.
    static const QRegularExpression ok(QStringLiteral("(^|[\\r\\n])OK\\r?\\n"));
    QString answer;
    QElapsedTimer started;
    started.start();
    for (;;) {
        answer += QString::fromLatin1(link.readWaiting());
        const bool done = prompt ? answer.contains(QStringLiteral("> ")) : ok.match(answer).hasMatch();
        if (done || error.match(answer).hasMatch())
            return answer;
        if (started.elapsed() >= waitMs || link.stopRaised())
            return answer;
        link.wait(qMin(ModemTiming().settleMs, 50));
    }
}

// The failure text of a send whose answer is not the one hoped for.
QString SendFailure(const QString& answer) {
    // A known modem error reason comes first. Without one, an empty answer counts as a timeout and
    // any other text as an abnormal answer.
    QString reason = ModemErrorReason(answer);
    if (reason.isEmpty())
        reason = answer.trimmed().isEmpty() ? ModemTimeoutReason() : QStringLiteral("短信猫应答异常");
    return QStringLiteral("短信发送失败:") + reason;
}

// Stores one received message; false when the insert reported no row.
bool StoreMessage(TModemContext& context, const QString& sender, const QString& text, const QDateTime& time) {
    // A sender missing from People for this UID is stored with PID 0 and an empty name.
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
    // SENDTIME is the message's own timestamp; GETTIME is the moment it is stored.
    insert.addBindValue(ToDbDateTime(time));
    insert.addBindValue(ToDbDateTime(QDateTime::currentDateTime()));
    insert.addBindValue(pid.toLongLong());
    insert.addBindValue(name);
    insert.addBindValue(context.uid);
    if (!insert.exec())
        throw TTextError(QStringLiteral("保存短信失败:") + insert.lastError().text());
    // No row stored gives false, and callers then keep the message on the card.
    if (insert.numRowsAffected() <= 0)
        return false;
    context.addInfo(QStringLiteral("接收一条短信:") + sender + QStringLiteral("=") + text);
    return true;
}

// Only a leading "86" after trimming is removed: " 86123 " becomes "123".
QString NormalSender(const QString& sender) {
    QString result = sender.trimmed();
    if (result.startsWith(QStringLiteral("86")))
        result = result.mid(2);
    return result;
}

} // namespace

// Only the first 100 characters are examined. In the quoted form the text between the first quote
// and the next one is taken, and a leading "+" is dropped: +CSCA: "+123",145 gives "123". With no
// closing quote the rest of those 100 characters is taken.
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
        // The field is decoded only when it is made entirely of four-hex-digit groups; anything
        // else gives an empty result.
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

// *timedOut is set only when the store answer is exactly "TIMEOUT"; any failure returns 0.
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
    // "+CPMS: used,total,...": the count never exceeds what the store holds.
    static const QRegularExpression lineEnd(QStringLiteral("[\\r\\n]"));
    const QStringList fields = answer.mid(start + 6).section(lineEnd, 0, 0).split(u',');
    bool ok = false;
    const int used = fields.value(0).trimmed().toInt(&ok);
    if (!ok || used <= 0)
        return 0;
    bool sized = false;
    const int total = fields.value(1).trimmed().toInt(&sized);
    // Worked example: "+CPMS: 30,20" gives min(30, min(20, kMaxSimMessages)), so at most 20. A
    // missing or zero total caps the count at kMaxSimMessages alone.
    const int limit = sized && total > 0 ? qMin(total, kMaxSimMessages) : kMaxSimMessages;
    return qMin(used, limit);
}

bool DeleteSimSms(TModemContext& context, int slot) {
    if (!context.ready()) {
        context.addInfo(kNotReady);
        return false;
    }
    // ERROR is checked before TIMEOUT. An error fails silently and a timeout is logged with the
    // slot; any other answer, even without OK, counts as deleted.
    const QString answer = ComCommand(*context.link, QStringLiteral("AT+CMGD=%1\r").arg(slot));
    if (answer.contains(QStringLiteral("ERROR")))
        return false;
    if (answer.contains(QStringLiteral("TIMEOUT"))) {
        context.addInfo(QStringLiteral("删除短信超时!=%1").arg(slot));
        return false;
    }
    return true;
}

TModemSend SendModemSms(TModemContext& context, const QString& number, const QString& centre,
                        const QString& text, QString* errorText) {
    // Every exit passes through here: errorText receives the reason, and the log gets either the
    // success line with the number or that reason.
    auto end = [&](TModemSend outcome, const QString& why) {
        if (errorText)
            *errorText = why;
        if (outcome == TModemSend::Sent)
            context.addInfo(QStringLiteral("短信发送成功!") + number);
        else
            context.addInfo(why);
        return outcome;
    };
    if (!context.ready())
        return end(TModemSend::Failed, kNotReady);
    TModemLink& link = *context.link;
    const TModemTiming& timing = ModemTiming();
    const QString stoppedBefore = QStringLiteral("已停止,短信未发出");
    const QString stoppedAfter = QStringLiteral("发送时停止,结果未知,请核对后重发送");
    // Both setup commands are written without reading their answers here; the loop below collects
    // those answers.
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
    // Counts "OK" or "ERROR" result codes until it has two, the command timeout passes, or stop is
    // raised. Setup errors do not end the send: "OK\r\nERROR\r\n" also counts as two.
    while (setup.count(result) < 2 && setupTime.elapsed() < timing.commandTimeoutMs && !link.stopRaised()) {
        setup += QString::fromLatin1(link.readWaiting());
        if (setup.count(result) < 2)
            link.wait(qMin(timing.settleMs, 50));
    }
    // A stop before any part was written leaves the message unsent.
    if (link.stopRaised())
        return end(TModemSend::Stopped, stoppedBefore);
    // All parts of this message share one reference, and the counter cycles 1 to 255: 255 becomes
    // 255 % 255 + 1 = 1, and 7 becomes 8.
    const int reference = context.nextReference;
    context.nextReference = context.nextReference % 255 + 1;
    const QList<TSubmitPdu> parts = BuildSubmitPdus(number, text, reference);
    for (int sent = 0; sent < parts.size(); ++sent) {
        const TSubmitPdu& part = parts.at(sent);
        // After a part went out a failure leaves the message half sent: say so.
        const QString partsGone =
            sent == 0 ? QString() : QStringLiteral(",已发出%1/%2部分").arg(sent).arg(parts.size());
        link.write(QStringLiteral("AT+CMGS=%1\r").arg(part.lengthText).toLatin1());
        const QString prompt = AwaitAnswer(link, true, timing.sendWaitMs);
        if (!prompt.contains(QStringLiteral("> "))) {
            // ESC cancels the open CMGS input when no prompt came.
            link.write(QByteArrayLiteral("\x1b"));
            // A stop while waiting for the first prompt means nothing went out; on a later part,
            // earlier parts are already sent, so the result is unknown.
            if (link.stopRaised())
                return sent == 0 ? end(TModemSend::Stopped, stoppedBefore)
                                 : end(TModemSend::Unknown, stoppedAfter);
            return end(TModemSend::Failed, SendFailure(prompt) + partsGone);
        }
        // Ctrl-Z (0x1A) ends the PDU input and submits the part.
        link.write(part.pdu.toLatin1() + QByteArrayLiteral("\x1a"));
        const QString answer = AwaitAnswer(link, false, timing.sendWaitMs);
        const QString failure = ModemErrorReason(answer);
        if (!failure.isEmpty())
            return end(TModemSend::Failed, SendFailure(answer) + partsGone);
        // No error but no OK either: after a stop this part may have gone out, so the outcome is
        // Unknown even for the first part.
        if (!answer.contains(QStringLiteral("OK")))
            return link.stopRaised() ? end(TModemSend::Unknown, stoppedAfter)
                                     : end(TModemSend::Failed, SendFailure(answer) + partsGone);
        link.wait(timing.sendStepMs);
    }
    link.wait(timing.sendResultMs);
    return end(TModemSend::Sent, QString());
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
        if (context.link->stopRaised() && !answer.contains(QStringLiteral("CMGR:")))
            return false; // stopped while the answer was on its way: read next time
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
    // The PDU line is capped at 500 characters before decoding.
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
    if (sms.textUnreadable)
        context.addInfo(QStringLiteral("短信编码不支持(%1),内容保存为空:%2")
                            .arg(sms.coding, 2, 16, QLatin1Char('0'))
                            .arg(NormalSender(sms.sender)));
    const QString sender = NormalSender(sms.sender);
    // A message with no sender left after normalising is deleted without being stored.
    if (sender.isEmpty()) {
        DeleteSimSms(context, slot);
        return true;
    }
    if (!sms.concatenated) {
        // The slot is deleted only when the insert stored a row; otherwise it stays for a later
        // read.
        if (StoreMessage(context, sender, sms.text, sms.time))
            DeleteSimSms(context, slot);
        return true;
    }
    // One part of a long message: kept on the card until every part is there.
    const QString key = sender + u'/' + QString::number(sms.reference) + u'/' + QString::number(sms.parts);
    TPendingParts& pending = context.pendingParts[key];
    // The first part to arrive, whichever number it has, sets the expected count, the start of the
    // expiry clock and the time stored with the whole message.
    if (pending.parts == 0) {
        pending.parts = sms.parts;
        pending.firstSeen = QDateTime::currentDateTime();
        pending.time = sms.time;
    }
    // Reading the same part again overwrites its slot and text instead of counting it twice.
    pending.slotOf.insert(sms.part, slot);
    pending.texts.insert(sms.part, sms.text);
    const bool complete = pending.texts.size() >= pending.parts;
    // After partsTimeoutSecs from the first part seen, whatever parts have arrived are stored as
    // the message.
    const bool expired =
        pending.firstSeen.secsTo(QDateTime::currentDateTime()) >= ModemTiming().partsTimeoutSecs;
    if (!complete && !expired)
        return true;
    QString text;
    for (const QString& piece : std::as_const(pending.texts))
        text += piece;
    // A copy is needed because removing the key destroys the entry that pending refers to, while
    // its slots are still needed for deleting.
    const TPendingParts done = pending;
    // If storing fails, the entry and its slots stay, so a later read retries with the parts
    // already collected.
    if (StoreMessage(context, sender, text, done.time)) {
        context.pendingParts.remove(key);
        for (const int partSlot : done.slotOf)
            DeleteSimSms(context, partSlot);
    }
    return true;
}
