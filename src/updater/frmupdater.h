#pragma once
// The updater's one small window.
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class TUpdater;

// Thread affinity: GUI thread.
class TFrmUpdater : public QWidget {
    Q_OBJECT
public:
    explicit TFrmUpdater(TUpdater& updater, QWidget* parent = nullptr);

    void BtnUpdateClick();
    void btnCancelClick();
    // Finishes an installation an earlier run left half-way, with the
    // window showing its steps ("检查更新" waits meanwhile).
    void FinishInterruptedInstall();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showStatus(const QString& text);

    TUpdater& updater_;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    bool closeWhenIdle_ = false;
};
