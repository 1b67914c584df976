/*
 * Implements the modem worker: start-up on its own thread, the pass loop, and the claim-and-record
 * cycle for SMSW drafts. run() opens the serial link and then calls initialise. Only after
 * initialise succeeds does it open the thread's database connection, mark rows left claimed by an
 * earlier run, and loop pass until stop_ is set. Each pass reads the SIM messages and then sends
 * due drafts. An outcome that cannot be saved stays in unrecorded_ and blocks further sending
 * until it is written.
 */
#include "modem/smsworker.h"

#include "common/errors.h"
#include "common/sqlexec.h"
#include "common/text.h"
#include "db/dm.h"
#include "modem/modemcommands.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

namespace {

// This counts running workers across threads. run() increments it on entry and decrements it
// before emitting finished().
std::atomic<int> RunningWorkers{0};

} // namespace

bool ModemWorkerRunning() {
    return RunningWorkers.load() > 0;
}

TSms::TSms(TSmsWorkerConfig config, QObject* parent) : QObject(parent), config_(std::move(config)) {}

void TSms::pause(int ms) {
    // The pause sleeps in slices of 1 to 20 ms, rechecking stop_ each time, so a stop request cuts
    // the pause short within about 20 ms.
    QDeadlineTimer deadline(ms);
    while (!stop_ && !deadline.hasExpired())
        QThread::msleep(
            static_cast<unsigned long>(qMin<qint64>(20, qMax<qint64>(1, deadline.remainingTime()))));
}

bool TSms::initialise(TModemLink& link, QString* centre) {
    const QString answer = ComCommand(link, QStringLiteral("AT+CSCS=\"GSM\"\r"));
    QString fromCard;
    if (stop_)
        return false;
    // The answer's text decides the outcome: a timeout or an error ends start-up. The
    // service-centre query is sent only when the answer contains OK.
    if (answer.contains(QStringLiteral("TIMEOUT"))) {
        emit info(QStringLiteral("初始化失败，请检查SIM卡是否插入!"));
        return false;
    }
    if (answer.contains(QStringLiteral("ERROR"))) {
        emit info(QStringLiteral("初始化失败，请检查SIM卡接触是否良好!"));
        return false;
    }
    if (answer.contains(QStringLiteral("OK")))
        fromCard = ServiceCentreOfAnswer(ComCommand(link, QStringLiteral("AT+CSCA?\r")));
    if (stop_)
        return false;
    *centre = config_.waveNo.isEmpty() ? fromCard : config_.waveNo;
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,20}$"));
    if (!digits.match(*centre).hasMatch()) {
        emit info(QStringLiteral("初始化失败，短信中心号码设置错误") + *centre);
        return false;
    }
    emit info(QStringLiteral("短信中心号码:") + *centre);
    emit info(QStringLiteral("短信猫初始化成功!"));
    return true;
}

void TSms::run() {
    ++RunningWorkers;
    TSerialLink link;
    // The link is given the stop flag so that requestStop can cut short a command the link is
    // waiting on.
    link.setStopFlag(&stop_);
    QString why;
    const bool opened = !config_.device.isEmpty() && link.open(config_.device, &why);
    emit info((opened ? QStringLiteral("短信猫串口号打开:") : QStringLiteral("短信猫串口号关闭:")) +
              config_.portName + (opened || why.isEmpty() ? QString() : QStringLiteral(" (") + why + u')'));
    emit portOpened(opened);

    QString centre;
    QString dbError;
    TModemContext context;
    context.link = &link;
    context.uid = config_.uid;
    context.log = [this](const QString& text) { emit info(text); };
    bool ready = false;
    // The database is opened only after the modem initialises. If either step fails, run emits
    // startFailed and goes straight to cleanup.
    if (!stop_ && initialise(link, &centre)) {
        context.db = TDM::OpenThreadConnection(config_.connectionName, &dbError);
        if (!context.db.isOpen())
            emit info(QStringLiteral("打开数据库失败:") + dbError);
        else
            ready = true;
    }
    if (ready) {
        emit started(centre);
        markInterruptedSends(context);
        while (!stop_) {
            pass(context, centre);
            pause(ModemTiming().passPauseMs);
        }
    } else {
        emit startFailed();
    }
    // The handle is released here, before the named connection is closed.
    context.db = QSqlDatabase();
    TDM::CloseThreadConnection(config_.connectionName);
    if (link.isOpen()) {
        link.close();
        emit portClosed();
    }
    emit buttonCaption(QStringLiteral("短信猫"));
    --RunningWorkers;
    emit finished();
}

void TSms::pass(TModemContext& context, const QString& centre) {
    emit buttonCaption(QStringLiteral("短信猫开"));
    try {
        if (!context.ready()) {
            emit info(QStringLiteral("短信猫未初始化!"));
            return;
        }
        emit info(QStringLiteral("获取SIM卡内短信......"));
        if (stop_)
            return;
        readAllSimMessages(context);
        if (stop_)
            return;
        emit info(QStringLiteral("获取需要发送的短信......"));
        sendQueuedModemSms(context, centre);
    } catch (const std::exception& error) {
        emit info(QStringLiteral("发送错误=") + ErrorText(error));
        pause(ModemTiming().passPauseMs);
    }
}

void TSms::readAllSimMessages(TModemContext& context) {
    bool timedOut = false;
    // If the count query times out, the timeout is reported and the loop then runs with whatever
    // count was returned. A count of zero or less reads no slot.
    const int count = CountSimMessages(context, &timedOut);
    if (timedOut)
        emit info(QStringLiteral("短信猫无应答(超时)，请检查连接"));
    for (int slot = 0; slot <= count && count > 0; ++slot) {
        if (stop_)
            return;
        ReadSimSms(context, slot);
    }
}

void TSms::markInterruptedSends(TModemContext& context) {
    // Rows left claimed by a run that ended without saving their outcome
    // (the program was killed, the machine went down): they may have gone
    // out, so they wait for the operator instead of going again.
    try {
        QSqlQuery update(context.db);
        update.prepare(QStringLiteral("UPDATE SMSW SET sFlag=?, Status=? WHERE UID=? AND sFlag=?"));
        update.addBindValue(kModemUnknown);
        update.addBindValue(QStringLiteral("发送时程序中断,结果未知,请核对后重发送"));
        update.addBindValue(context.uid);
        update.addBindValue(kModemSending);
        // This runs once per start, before the first pass, so rows this run claims later are never
        // affected by it.
        ExecOrThrow(update, QStringLiteral("保存发送结果失败"));
    } catch (const std::exception& error) {
        emit info(QStringLiteral("发送错误=") + ErrorText(error));
    }
}

void TSms::recordOutcomes(TModemContext& context) {
    // An outcome leaves the queue only after its write succeeds. If ExecOrThrow throws, the
    // outcome stays first in the queue, and the exception reaches the catch in pass.
    while (!unrecorded_.isEmpty()) {
        const TOutcome& outcome = unrecorded_.constFirst();
        // Only while the row is still the one claimed: a re-send asked during
        // the send has put it back to "草稿", and it goes again.
        QSqlQuery update(context.db);
        update.prepare(QStringLiteral(
            "UPDATE SMSW SET sFlag=?, Status=?, SENDTIME=COALESCE(?, SENDTIME) WHERE ID=? AND sFlag=?"));
        update.addBindValue(outcome.flag);
        update.addBindValue(outcome.status);
        update.addBindValue(outcome.sendTime);
        update.addBindValue(outcome.id);
        update.addBindValue(kModemSending);
        ExecOrThrow(update, QStringLiteral("保存发送结果失败"));
        unrecorded_.removeFirst();
    }
}

void TSms::sendQueuedModemSms(TModemContext& context, const QString& centre) {
    // Nothing new goes out while an earlier outcome cannot be saved.
    recordOutcomes(context);
    struct TDraft {
        qint64 id;
        QString phone;
        QString content;
    };
    QList<TDraft> drafts;
    {
        QSqlQuery query(context.db);
        query.prepare(
            QStringLiteral("SELECT ID, PHONE1, Content FROM SMSW WHERE UID=? AND sFlag=? AND "
                           "(DELAYTIME IS NULL OR DELAYTIME='' OR DELAYTIME<=?) ORDER BY ID LIMIT 10"));
        query.addBindValue(context.uid);
        query.addBindValue(kModemDraft);
        query.addBindValue(ToDbDateTime(QDateTime::currentDateTime()));
        ExecOrThrow(query, QStringLiteral("读取待发短信失败"));
        while (query.next())
            drafts.append({query.value(0).toLongLong(), query.value(1).toString().trimmed(),
                           query.value(2).toString().trimmed()});
    }
    for (const TDraft& draft : std::as_const(drafts)) {
        if (stop_)
            return;
        // The claim is its own committed write: once it is there, a crash
        // or a failed outcome write can no longer send the row twice.
        QSqlQuery claim(context.db);
        claim.prepare(QStringLiteral("UPDATE SMSW SET sFlag=? WHERE ID=? AND sFlag=?"));
        claim.addBindValue(kModemSending);
        claim.addBindValue(draft.id);
        claim.addBindValue(kModemDraft);
        ExecOrThrow(claim, QStringLiteral("保存发送状态失败"));
        // The claim takes effect only while the row is still a draft, so a row already claimed,
        // changed or deleted is skipped.
        if (claim.numRowsAffected() != 1)
            continue; // deleted or changed since it was read
        TOutcome outcome;
        outcome.id = draft.id;
        if (draft.content.isEmpty() || !IsPhoneNumber(draft.phone)) {
            outcome.flag = kModemFailed;
            outcome.status = QStringLiteral("内容空或号码错误");
        } else {
            const TModemSend sent = SendModemSms(context, QStringLiteral("86") + draft.phone, centre,
                                                 draft.content, &outcome.status);
            // Stopped means nothing went out, so the row goes back to draft. Any result other than
            // sent, failed or stopped becomes the unknown state, which is never sent again
            // automatically.
            outcome.flag = sent == TModemSend::Sent      ? kModemSent
                           : sent == TModemSend::Failed  ? kModemFailed
                           : sent == TModemSend::Stopped ? kModemDraft
                                                         : kModemUnknown;
            if (sent == TModemSend::Stopped)
                outcome.status.clear(); // nothing went out: it waits for the next start
            else
                outcome.sendTime = ToDbDateTime(QDateTime::currentDateTime());
        }
        unrecorded_.append(outcome);
        // The outcome is queued before the write, so a failed write leaves it waiting in
        // unrecorded_ instead of losing it.
        recordOutcomes(context);
    }
}
