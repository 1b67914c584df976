// wnserver: the reference provider server.
#include "server/commandline.h"

#include <QCoreApplication>

// Builds the Qt application first, then passes every argument after the program's path to
// RunWnServer and exits with its result.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return RunWnServer(arguments);
}
