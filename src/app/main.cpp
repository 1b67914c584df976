// wrenmms: the client.
#include "app/global.h"
#include "app/startup.h"
#include "common/system.h"
#include "common/widgets/dialogprompter.h"

#include <QApplication>
#include <QFont>
#include <QLabel>

#include <memory>

namespace {

// Until the login dialog and the main window exist, the client opens the
// guest session and shows a plain window that says so.
class TPlainParts final : public TClientParts {
public:
    void CreateDataModule(TGlobal&) override {}
    void CreateMainWindow() override {
        window_ = std::make_unique<QLabel>();
        window_->setObjectName(QStringLiteral("FrmMain"));
        window_->setAlignment(Qt::AlignCenter);
        window_->setMinimumSize(480, 240);
        window_->hide();
    }
    bool Login(bool) override { return true; }
    bool AccountProfile() override { return true; }
    bool SetData() override { return true; }
    void ShowMainWindow(bool) override {
        window_->setWindowTitle(ApplicationTitle());
        window_->setText(QStringLiteral("%1\n试用用户：登录窗口和主窗口尚未完成。").arg(ApplicationTitle()));
        window_->show();
    }
    void FreeDataModule() override {}

private:
    std::unique_ptr<QLabel> window_;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 10));
    TDialogPrompter prompter;
    SetPrompter(&prompter);
    TPlainParts parts;
    TClientStartup startup(parts);
    if (!startup.Start())
        return 0;
    return QApplication::exec();
}
