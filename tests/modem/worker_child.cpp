// A modem worker on the device and for the account given as arguments,
// working on the database of the program folder named by WRENMMS_HOME, for
// the test that kills it in the middle of a send. Runs until killed; its
// log lines go to standard output.
#include "modem/modemlink.h"
#include "modem/smsworker.h"
#include "shorttiming.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: wren_modem_worker_child DEVICE UID\n");
        return 2;
    }
    UseShortModemTiming();
    TSmsWorkerConfig config;
    config.portName = config.device = args.at(1);
    config.uid = args.at(2);
    TSms worker(config);
    QObject::connect(&worker, &TSms::info, [](const QString& text) {
        std::printf("%s\n", text.toLocal8Bit().constData());
        std::fflush(stdout);
    });
    worker.run(); // returns only when told to end, which this program never is
    return 0;
}
