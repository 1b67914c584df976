#pragma once
// The client's real windows and data module behind the start-up sequence.
#include "app/startup.h"

#include <memory>

class TDM;
class TFrmMain;

class TClientWindows final : public TClientParts {
public:
    TClientWindows();
    ~TClientWindows() override;

    // The sequence that runs the change of user from the main window.
    void SetStartup(TClientStartup* startup) { startup_ = startup; }

    void CreateDataModule(TGlobal& global) override;
    void CreateMainWindow() override;
    bool Login(bool changeUser) override;
    bool AccountProfile() override;
    bool SetData() override;
    void ShowMainWindow(bool changeUser) override;
    void FreeDataModule() override;

private:
    // The main window, made on first use.
    TFrmMain& mainWindow();
    void buildMainWindow();

    TClientStartup* startup_ = nullptr;
    std::unique_ptr<TFrmMain> main_;
    std::unique_ptr<TDM> dm_;
};
