// Runs the client's start-up sequence without windows, for the tests of the
// single-instance guard across processes. Prints "running" once started and
// stays until its standard input closes; prints the message and exits 3 when
// another copy is running.
#include "app/startup.h"
#include "common/prompter.h"
#include "session/global.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

class TPrintingPrompter final : public TPrompter {
public:
    TAnswer ask(const QString& text, const QString&, TButtons) override {
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
        return TAnswer::Ok;
    }
    QString openFileName(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFileNames(const QString&, const QString&, const QString&) override { return {}; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString folderName(const QString&, const QString&) override { return {}; }
    void setBusy(bool) override {}
};

class TGuestParts final : public TClientParts {
public:
    void CreateDataModule(TGlobal&) override {}
    void CreateMainWindow() override {}
    bool Login(bool) override { return true; }
    bool AccountProfile() override { return true; }
    bool SetData() override { return true; }
    void ShowMainWindow(bool) override {}
    void FreeDataModule() override {}
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    TPrintingPrompter prompter;
    SetPrompter(&prompter);
    TGuestParts parts;
    TClientStartup startup(parts);
    if (!startup.Start())
        return 3;
    std::printf("running\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
