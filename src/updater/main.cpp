// wrenupdate: fetches, checks and installs an update of the suite; also the
// package builder's signing tool (wrenupdate keygen|pubkey|sign).
#include "common/files.h"
#include "common/system.h"
#include "common/ui/appearance.h"
#include "common/ui/dialogprompter.h"
#include "updater/frmupdater.h"
#include "updater/signtool.h"
#include "updater/updater.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>

int main(int argc, char* argv[]) {
    if (argc > 1) {
        QCoreApplication app(argc, argv);
        const int code = RunSignCommand(QCoreApplication::arguments().mid(1));
        if (code >= 0)
            return code;
    }
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
    LoadQtTranslations(ProgramFolder());
    SetApplicationTitle(QStringLiteral("程序更新"));
    TDialogPrompter prompter;
    SetPrompter(&prompter);
    TUpdater updater(TUpdateSettings::Load(ProgramFolder()));
    TFrmUpdater window(updater);
    window.show();
    // An installation an earlier run could not finish is finished first,
    // once the window shows its progress.
    QMetaObject::invokeMethod(&window, &TFrmUpdater::FinishInterruptedInstall, Qt::QueuedConnection);
    return QApplication::exec();
}
