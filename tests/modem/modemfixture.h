#pragma once
// A logged-in local account, a simulated modem on a pseudo-terminal and
// short modem waits; helpers that build received PDUs and read SMSGW/SMSW.
#include "localsession.h"
#include "modem/modemcommands.h"
#include "modem/modemsim.h"
#include "shorttiming.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>

#include <functional>

inline const QString kModemUid = QStringLiteral("modem01");

// A DELIVER PDU as a card stores it: UCS2 text, optionally one part of a
// long message (8-bit reference). coding is the data coding scheme written
// (the text is UCS2 whatever it says).
inline QString DeliverPdu(const QString& sender, const QString& text, int reference = -1, int parts = 1,
                          int part = 1, int coding = 0x08) {
    auto hex2 = [](int value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); };
    QString data = EncodeUcs2Text(text).mid(2);
    QString first = QStringLiteral("04");
    if (reference >= 0) {
        data.prepend(QStringLiteral("050003") + hex2(reference) + hex2(parts) + hex2(part));
        first = QStringLiteral("44");
    }
    QString semi;
    for (int i = 0; i + 1 < sender.size(); i += 2)
        semi += QString(sender.at(i + 1)) + sender.at(i);
    if (sender.size() % 2)
        semi += QStringLiteral("F") + sender.back();
    return QStringLiteral("0891683108100005F0") + first + hex2(sender.size()) + QStringLiteral("91") + semi +
           QStringLiteral("00") + hex2(coding) + QStringLiteral("62211301214300") + hex2(data.size() / 2) +
           data;
}

// Runs the event loop until done() holds or the time is up.
inline bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

class TModemTest : public TProgramFolderTest, protected TLocalSession {
protected:
    void SetUp() override {
        TProgramFolderTest::SetUp();
        savedTiming_ = ModemTiming();
        UseShortModemTiming();
        ModemTiming().sendWaitMs = 600;
        begin();
        ASSERT_TRUE(logIn(kModemUid)) << dm->LastError().toStdString();
        QString why;
        ASSERT_TRUE(sim.start(&why)) << why.toStdString();
    }
    void TearDown() override {
        link.close();
        sim.stop();
        context_.db = QSqlDatabase();
        end();
        ModemTiming() = savedTiming_;
        TProgramFolderTest::TearDown();
    }

    // A context on the simulated modem and the test's connection.
    TModemContext& context() {
        if (!link.isOpen()) {
            QString why;
            EXPECT_TRUE(link.open(sim.devicePath(), &why)) << why.toStdString();
        }
        context_.link = &link;
        context_.db = dm->Conn();
        context_.uid = kModemUid;
        context_.log = [this](const QString& text) { log << text; };
        return context_;
    }

    void exec(const QString& sql) {
        QSqlQuery query(dm->Conn());
        EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
    }
    // Rows of a query, columns joined by "|".
    QStringList rows(const QString& sql) {
        QSqlQuery query(dm->Conn());
        EXPECT_TRUE(query.exec(sql)) << query.lastError().text().toStdString();
        QStringList result;
        while (query.next()) {
            QStringList columns;
            for (int i = 0; i < query.record().count(); ++i)
                columns << query.value(i).toString();
            result << columns.join(u'|');
        }
        return result;
    }
    qint64 addDraft(const QString& phone, const QString& content, const QString& delay = QString()) {
        QSqlQuery query(dm->Conn());
        query.prepare(QStringLiteral("INSERT INTO SMSW (UID, PHONE1, Content, sFlag, CREATETIME, DELAYTIME) "
                                     "VALUES (?,?,?,?,datetime('now','localtime'),?)"));
        query.addBindValue(kModemUid);
        query.addBindValue(phone);
        query.addBindValue(content);
        query.addBindValue(QStringLiteral("草稿"));
        query.addBindValue(delay.isEmpty() ? QVariant() : QVariant(delay));
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString();
        return query.lastInsertId().toLongLong();
    }

    TModemSimulator sim;
    TSerialLink link;
    QStringList log;

private:
    TModemContext context_;
    TModemTiming savedTiming_;
};
