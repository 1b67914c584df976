#pragma once
// "短信猫": configures the GSM modem and starts or stops its worker.
// Thread affinity: GUI thread. The worker (TSms) runs on a QThread of its
// own; everything it reports arrives here through queued signals.
#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QThread;
class QToolButton;
class TSms;

class TFrmWaveCom : public QWidget {
    Q_OBJECT
public:
    explicit TFrmWaveCom(QWidget* owner);
    ~TFrmWaveCom() override;

    // The log keeps this many lines, the oldest dropped first: a worker
    // left running for days does not fill the memory.
    static constexpr int kLogLines = 3000;

    // One log line: the current time, a TAB, the text.
    void AddInfo(const QString& text);
    void Button1Click();  // 设置
    void BtnStartClick(); // 启动
    void BtnStopClick();  // 停止
    bool running() const { return worker_ != nullptr; }

    // The window of the process, created on first use (owner: the main window).
    static TFrmWaveCom* Instance(QWidget* owner);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void workerFinished();
    void setModemButtonCaption(const QString& text);

    QComboBox* portBox_;
    QComboBox* baudBox_;
    QLineEdit* centreEdit_;
    QPushButton* saveButton_;
    QPushButton* startButton_;
    QPushButton* stopButton_;
    QPlainTextEdit* info_;
    QLabel* statusText_;
    QThread* thread_ = nullptr;
    TSms* worker_ = nullptr;
    bool stopping_ = false;
    QPointer<QWidget> owner_;
};

// Opens (or brings back) the modem window without making it modal.
void ShowModemWindow(QWidget* owner);
