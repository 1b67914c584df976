// The SMS composer's road for a plain SMS to 50,000 typed numbers against
// wnserver on loopback: the number filter over a pasted list (with repeats,
// unsorted), the parse, sort and de-duplication of the recipients, the one
// draft row and the one server call, with the balance and forbidden-word
// checks of a real send.
#include "common/prompter.h"
#include "serversession.h"
#include "sms/ui/frmsendsms.h"
#include "sms/ui/recipients.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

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

struct TComposing : TServerSession {
    TOkPrompter prompter;
    QString pasted;

    TComposing()
        : TServerSession(kUid, QStringLiteral("pw1"),
                         {QStringLiteral("--balance"), QStringLiteral("2000000000")},
                         [](TWnServerProcess& wnserver) {
                             wnserver.run({QStringLiteral("setting"), QStringLiteral("set"),
                                           QStringLiteral("--name"), QStringLiteral("MAXNO"),
                                           QStringLiteral("--value"), QString::number(kNumbers)});
                         }) {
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
    ~TComposing() { SetPrompter(nullptr); }
};

TComposing& Composing() {
    return ServerSession<TComposing>();
}

void BM_ComposerPlainSmsTo50000TypedNumbers(benchmark::State& state) {
    TComposing& composing = Composing();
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

// 过滤号码 on 50,000 pasted numbers with the composer on screen: the filter
// and the number box laid out and painted again.
void BM_FilterNumbersShown(benchmark::State& state) {
    TComposing& composing = Composing();
    for (auto _ : state) {
        state.PauseTiming();
        TFrmSendSMS composer(nullptr, composing.pasted, TSmsComposerMode::Numbers, QString());
        composer.show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        composer.recipients().FilterNumbers();
        QCoreApplication::processEvents();
        composer.grab();
    }
}
BENCHMARK(BM_FilterNumbersShown)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
