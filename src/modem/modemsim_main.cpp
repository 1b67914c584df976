// wrenmodemsim: a simulated GSM modem on a pseudo-terminal for the demo when
// no modem is attached. Prints the device to give the modem window as its
// port (and writes it to the file named by --device-file), keeps two
// received messages on its SIM, and serves until SIGINT or SIGTERM.
#include "common/files.h"
#include "modem/modemsim.h"
#include "modem/pdu.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

QString DemoDeliver(const QString& sender, const QString& text) {
    QString semi;
    for (int i = 0; i + 1 < sender.size(); i += 2)
        semi += QString(sender.at(i + 1)) + sender.at(i);
    if (sender.size() % 2)
        semi += QStringLiteral("F") + sender.back();
    return QStringLiteral("0891683108100005F004") +
           QStringLiteral("%1").arg(sender.size(), 2, 16, QLatin1Char('0')).toUpper() + QStringLiteral("91") +
           semi + QStringLiteral("000862211301214300") + EncodeUcs2Text(text).toUpper();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int fileArg = static_cast<int>(args.indexOf(QStringLiteral("--device-file")));
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    TModemSimulator sim;
    QString why;
    if (!sim.start(&why)) {
        std::fprintf(stderr, "wrenmodemsim: %s\n", why.toLocal8Bit().constData());
        return 1;
    }
    sim.storeSms(
        DemoDeliver(QStringLiteral("8613912345678"), QStringLiteral("您好，短信猫收到的第一条短信。")));
    sim.storeSms(
        DemoDeliver(QStringLiteral("8613700001111"), QStringLiteral("明天下午三点开会，请准时参加。")));
    if (fileArg >= 0 && fileArg + 1 < args.size()) {
        if (!WriteWholeFile(args.at(fileArg + 1), sim.devicePath().toLocal8Bit() + '\n')) {
            std::fprintf(stderr, "wrenmodemsim: cannot write %s\n",
                         args.at(fileArg + 1).toLocal8Bit().constData());
            return 1;
        }
    }
    std::printf("modem simulator on %s\n", sim.devicePath().toLocal8Bit().constData());
    std::fflush(stdout);
    int received = 0;
    sigwait(&stopSignals, &received);
    sim.stop();
    return 0;
}
