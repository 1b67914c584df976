// wrenmms: the client.
#include "app/clientparts.h"
#include "app/startup.h"
#include "common/files.h"
#include "common/ui/appearance.h"
#include "common/ui/dialogprompter.h"

#include <QApplication>
#include <QFont>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own buttons and file pickers speak Chinese; the icons come from the packaged theme.
    LoadQtTranslations(ProgramFolder());
    SetIconTheme(ProgramFolder());
    TDialogPrompter prompter;
    SetPrompter(&prompter);
    InstallLoginProbe();
    TClientWindows windows;
    TClientStartup startup(windows);
    windows.SetStartup(&startup);
    if (!startup.Start())
        return 0;
    return QApplication::exec();
}
