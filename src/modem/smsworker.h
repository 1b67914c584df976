#pragma once
// The modem worker: opens the port, initialises the modem, then pass after
// pass empties the SIM inbox into SMSGW and sends the due drafts of SMSW.
// Thread affinity: lives on a QThread of its own (the modem window starts
// it); it opens the port and a database connection of its own on that
// thread. requestStop() may be called from any thread; everything else it
// says goes out through queued signals.
#include <QObject>
#include <QString>
#include <atomic>

struct TModemContext;
class TModemLink;

struct TSmsWorkerConfig {
    QString portName; // as the operator typed it ("COM3" or a device path)
    QString device;   // the device it opens
    QString waveNo;   // service centre from the settings; empty: from the card
    QString uid;      // the account
    QString connectionName = QStringLiteral("wren-modem-worker");
};

class TSms : public QObject {
    Q_OBJECT
public:
    explicit TSms(TSmsWorkerConfig config, QObject* parent = nullptr);
    // Ends the worker after the command it is in; safe from any thread.
    void requestStop() { stop_ = true; }
    bool stopRequested() const { return stop_; }

public slots:
    // Start-up, then the pass loop until told to end; emits finished().
    void run();

signals:
    void info(const QString& text);          // a log line, without the time
    void portOpened(bool open);              // the port was opened, or could not be
    void started(const QString& centre);     // initialised: passes begin
    void startFailed();                      // start-up refused: the worker ends
    void buttonCaption(const QString& text); // the main window's modem button
    void portClosed();                       // the port was closed (once per run)
    void finished();

private:
    bool initialise(TModemLink& link, QString* centre);
    void pass(TModemContext& context, const QString& centre);
    void readAllSimMessages(TModemContext& context);
    void sendQueuedModemSms(TModemContext& context, const QString& centre);
    void pause(int ms);

    TSmsWorkerConfig config_;
    std::atomic<bool> stop_{false};
};
