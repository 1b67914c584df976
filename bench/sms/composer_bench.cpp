// The SMS composer's road for a plain SMS to 50,000 typed numbers against
// wnserver on loopback: the number filter over a pasted list (with repeats,
// unsorted), the parse, sort and de-duplication of the recipients, the one
// draft row and the one server call, with the balance and forbidden-word
// checks of a real send.
#include "account/accountlogic.h"
#include "common/prompter.h"
#include "contactbook.h"
#include "localsession.h"
#include "remote/remotecall.h"
#include "sms/ui/frmsendsms.h"
#include "sms/ui/recipients.h"
#include "wnserverprocess.h"

#include <QCoreApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

// The fixture's wnserver lies beside the benchmark in the program folder.
QString BuiltProgramFolder() {
    return QCoreApplication::applicationDirPath();
}

namespace {

constexpr int kNumbers = 50000;
const QString kUid = QStringLiteral("acme01");

// Answers every question with OK and remembers the last message.
class TOkPrompter final : public TPrompter {
public:
    TAnswer ask(const QString& text, const QString&, TButtons buttons) override {
        last = text;
        return buttons == TButtons::YesNo || buttons == TButtons::YesNoCancel ? TAnswer::Yes : TAnswer::Ok;
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFileNames(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString folderName(const QString&, const QString&) override { return {}; }
    void setBusy(bool) override {}
    QString last;
};

void EndComposing();

struct TComposing : TLocalSession {
    QTemporaryDir folder;
    TWnServerProcess server;
    TOkPrompter prompter;
    QString pasted;

    TComposing() {
        UseBenchFolder(folder.path());
        if (!server.addAccount(kUid, QStringLiteral("1065701"), QStringLiteral("pw1"),
                               {QStringLiteral("--balance"), QStringLiteral("2000000000")}))
            qFatal("cannot add the account");
        server.run({QStringLiteral("setting"), QStringLiteral("set"), QStringLiteral("--name"),
                    QStringLiteral("MAXNO"), QStringLiteral("--value"), QString::number(kNumbers)});
        if (!server.start())
            qFatal("cannot start wnserver: %s", qPrintable(server.output()));
        QFile ini(folder.path() + QStringLiteral("/Setting.ini"));
        if (!ini.open(QIODevice::WriteOnly) ||
            ini.write(QStringLiteral("[Setting]\r\nURL=%1\r\n").arg(server.url()).toUtf8()) < 0)
            qFatal("cannot write Setting.ini");
        ini.close();
        begin(kUid);
        qAddPostRoutine(EndComposing);
        InitServer(*global);
        if (LoginClient(kUid, QStringLiteral("pw1")) != TLoginOutcome::LoggedIn)
            qFatal("cannot log in");
        if (!logIn(kUid))
            qFatal("cannot open the database: %s", qPrintable(dm->LastError()));
        global->billing.MAXNO = kNumbers;
        SetPrompter(&prompter);
        // Newest first, every tenth number twice, blanks and line breaks between.
        QStringList list;
        for (int i = kNumbers - 1; i >= 0; --i) {
            list << QStringLiteral("13%1").arg(i, 9, 10, QLatin1Char('0'));
            if (i % 10 == 0)
                list << QStringLiteral("13%1").arg(i, 9, 10, QLatin1Char('0'));
        }
        pasted = list.join(QStringLiteral(", "));
        pasted.replace(QStringLiteral("0, 13"), QStringLiteral("0\n13"));
    }
    ~TComposing() {
        SetPrompter(nullptr);
        DisconnectServer();
        end();
    }
};

std::unique_ptr<TComposing>& Composing() {
    static std::unique_ptr<TComposing> composing;
    if (!composing)
        composing = std::make_unique<TComposing>();
    return composing;
}

void EndComposing() {
    Composing().reset();
}

void BM_ComposerPlainSmsTo50000TypedNumbers(benchmark::State& state) {
    TComposing& composing = *Composing();
    const QString expected = QStringLiteral("发送%1条记录,成功%1,失败0").arg(kNumbers);
    for (auto _ : state) {
        state.PauseTiming();
        QSqlQuery(composing.dm->Conn()).exec(QStringLiteral("DELETE FROM SMS"));
        TFrmSendSMS composer(nullptr, composing.pasted, TSmsComposerMode::Numbers, QString());
        composer.contentBox()->setPlainText(QStringLiteral("本周六全场八折，欢迎光临【鸿笺】"));
        state.ResumeTiming();
        composer.recipients().FilterNumbers();
        composer.findChild<QPushButton*>(QStringLiteral("BtnSend"))->click();
        state.PauseTiming();
        if (composing.prompter.last != expected)
            state.SkipWithError(qPrintable(QStringLiteral("unexpected outcome: ") + composing.prompter.last));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ComposerPlainSmsTo50000TypedNumbers)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
