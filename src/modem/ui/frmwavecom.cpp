/*
 * Keeps one modem window per process, which is recreated after being destroyed. The window edits
 * the port, baud rate and centre number kept in the global settings. It starts a TSms worker on a
 * QThread of its own, using the saved settings rather than the form fields. Worker signals update
 * the log, the title, the status text and the caption of the main window's BtnWaveCom. When the
 * worker reports finished, workerFinished joins the thread, deletes both objects and re-enables
 * Start. Closing the window only hides it.
 */
#include "modem/ui/frmwavecom.h"

#include "common/prompter.h"
#include "common/ui/named.h"
#include "modem/modemlink.h"
#include "modem/smsworker.h"
#include "session/global.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// QPointer becomes null when the window is deleted, so Instance then builds a new one.
QPointer<TFrmWaveCom> TheWindow;
}

TFrmWaveCom::TFrmWaveCom(QWidget* owner) : QWidget(owner, Qt::Window), owner_(owner) {
    setObjectName(QStringLiteral("TFrmWaveCom"));
    setWindowTitle(QStringLiteral("短信猫"));
    resize(560, 420);

    portBox_ = Named(new QComboBox(this), "ComboBox1");
    portBox_->setEditable(true);
    // Offers COM1 to COM9; the box is editable, so other names can be typed.
    for (int i = 1; i <= 9; ++i)
        portBox_->addItem(QStringLiteral("COM%1").arg(i));
    baudBox_ = Named(new QComboBox(this), "ComboBox2");
    baudBox_->setEditable(true);
    baudBox_->addItems({QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("115200")});
    centreEdit_ = Named(new QLineEdit(this), "Edit1");
    saveButton_ = Named(new QPushButton(QStringLiteral("设置"), this), "Button1");
    startButton_ = Named(new QPushButton(QStringLiteral("启动"), this), "BtnStart");
    stopButton_ = Named(new QPushButton(QStringLiteral("停止"), this), "BtnStop");
    stopButton_->setEnabled(false);
    info_ = Named(new QPlainTextEdit(this), "Info");
    info_->setReadOnly(true);
    info_->setMaximumBlockCount(kLogLines);
    info_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    info_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* status = Named(new QStatusBar(this), "StatusBar1");
    status->setSizeGripEnabled(false);
    status->addWidget(new QLabel(QStringLiteral("短信猫服务程序"), status));
    statusText_ = new QLabel(status);
    status->addWidget(statusText_, 1);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("端口"), portBox_);
    form->addRow(QStringLiteral("波特率"), baudBox_);
    form->addRow(QStringLiteral("短信中心地址"), centreEdit_);
    form->addRow(QString(), new QLabel(QStringLiteral("如果不设置,系统将从卡里获得"), this));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveButton_);
    buttons->addStretch();
    buttons->addWidget(startButton_);
    buttons->addWidget(stopButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(info_, 1);
    layout->addWidget(status);

    // The fields are filled from the settings only when a session object exists.
    if (TGlobal* g = Global()) {
        portBox_->setCurrentText(g->settings.WavePort);
        baudBox_->setCurrentText(g->settings.WaveBound);
        centreEdit_->setText(g->settings.WaveNo);
    }
    connect(saveButton_, &QPushButton::clicked, this, GuardedAction([this] { Button1Click(); }));
    connect(startButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnStartClick(); }));
    connect(stopButton_, &QPushButton::clicked, this, GuardedAction([this] { BtnStopClick(); }));
}

// A worker still running at destruction is asked to stop, and its thread is quit and joined before
// both are deleted.
TFrmWaveCom::~TFrmWaveCom() {
    if (worker_) {
        worker_->requestStop();
        thread_->quit();
        thread_->wait();
        delete worker_;
        delete thread_;
    }
}

TFrmWaveCom* TFrmWaveCom::Instance(QWidget* owner) {
    if (!TheWindow)
        TheWindow = new TFrmWaveCom(owner);
    return TheWindow;
}

void ShowModemWindow(QWidget* owner) {
    TFrmWaveCom* window = TFrmWaveCom::Instance(owner);
    window->show();
    window->raise();
    window->activateWindow();
}

void TFrmWaveCom::closeEvent(QCloseEvent* event) {
    // Only hidden: a running worker keeps going and the log stays.
    event->ignore();
    hide();
}

void TFrmWaveCom::AddInfo(const QString& text) {
    info_->appendPlainText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                           QLatin1Char(kTab) + text);
    // Scrolls to the bottom after each line, so the newest entry stays visible.
    info_->verticalScrollBar()->setValue(info_->verticalScrollBar()->maximum());
}

// The fields are trimmed in place, so the saved values and the shown values match. The baud text
// must parse as an integer, for example "115200". Settings are written to memory and then saved; a
// running worker keeps its old settings, hence the prompt to restart.
void TFrmWaveCom::Button1Click() {
    portBox_->setCurrentText(portBox_->currentText().trimmed());
    baudBox_->setCurrentText(baudBox_->currentText().trimmed());
    centreEdit_->setText(centreEdit_->text().trimmed());
    bool ok = false;
    baudBox_->currentText().toInt(&ok);
    if (!ok)
        ShowInfoAndAbort(QStringLiteral("波特率必须整数"));
    TGlobal* g = Global();
    g->settings.WavePort = portBox_->currentText();
    g->settings.WaveBound = baudBox_->currentText();
    g->settings.WaveNo = centreEdit_->text();
    if (!g->SaveWave())
        ShowInfoAndAbort(QStringLiteral("保存设置失败，请检查程序目录是否可写"));
    ShowInfo(QStringLiteral("保存成功，请重启短信猫"));
}

// Looks up the tool button by object name on the owner. Nothing happens when the owner is gone or
// has no such button.
void TFrmWaveCom::setModemButtonCaption(const QString& text) {
    if (!owner_)
        return;
    if (auto* button = owner_->findChild<QToolButton*>(QStringLiteral("BtnWaveCom")))
        button->setText(text);
}

// Reads the saved settings, not the form, so unsaved edits have no effect. An empty device path
// means the port name could not be turned into a device.
void TFrmWaveCom::BtnStartClick() {
    if (worker_)
        return; // the previous worker has not ended yet
    TGlobal* g = Global();
    const QString portName = g->settings.WavePort.trimmed();
    const QString device = ModemDevicePath(portName);
    if (device.isEmpty())
        ShowInfoAndAbort(QStringLiteral("端口号必须是COM+数字"));
    TSmsWorkerConfig config;
    config.portName = portName;
    config.device = device;
    config.waveNo = g->settings.WaveNo.trimmed();
    config.uid = g->session.UID;
    startButton_->setEnabled(false);
    stopping_ = false;
    thread_ = new QThread;
    worker_ = new TSms(config);
    // The worker is moved before started is connected to run, so run executes on the new thread
    // and its signals reach this window queued.
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::started, worker_, &TSms::run);
    connect(worker_, &TSms::info, this, &TFrmWaveCom::AddInfo);
    connect(worker_, &TSms::portOpened, this, [this](bool open) {
        setWindowTitle(open ? QStringLiteral("短信端口打开") : QStringLiteral("短信端口关闭"));
    });
    connect(worker_, &TSms::started, this, [this] {
        stopButton_->setEnabled(true);
        statusText_->setText(QStringLiteral("运行中"));
    });
    connect(worker_, &TSms::buttonCaption, this, &TFrmWaveCom::setModemButtonCaption);
    connect(worker_, &TSms::finished, this, &TFrmWaveCom::workerFinished);
    thread_->start();
}

// Stop only sends a request; cleanup waits for the worker's finished signal. stopping_ makes
// workerFinished log "停止" only after a stop the user asked for.
void TFrmWaveCom::BtnStopClick() {
    if (!worker_)
        return;
    stopping_ = true;
    stopButton_->setEnabled(false);
    statusText_->setText(QStringLiteral("正在停止..."));
    worker_->requestStop();
}

// Quitting and joining the thread before deleting means no worker code is running when the objects
// are freed. The state is then reset so Start can be pressed again.
void TFrmWaveCom::workerFinished() {
    thread_->quit();
    thread_->wait();
    delete worker_;
    delete thread_;
    worker_ = nullptr;
    thread_ = nullptr;
    if (stopping_)
        AddInfo(QStringLiteral("停止"));
    stopping_ = false;
    statusText_->clear();
    startButton_->setEnabled(true);
    stopButton_->setEnabled(false);
    setModemButtonCaption(QStringLiteral("短信猫"));
}
