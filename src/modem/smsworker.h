#pragma once
// The modem worker: opens the port, initialises the modem, then pass after
// pass empties the SIM inbox into SMSGW and sends the due drafts of SMSW.
// Each draft is claimed ("发送中", committed) before it goes to the modem,
// and its outcome is written only while the row is still claimed: a re-send
// asked meanwhile wins, and a row whose outcome could not be saved is not
// sent again.
// Thread affinity: lives on a QThread of its own (the modem window starts
// it); it opens the port and a database connection of its own on that
// thread. requestStop() may be called from any thread; everything else it
// says goes out through queued signals.
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <atomic>

struct TModemContext;
class TModemLink;

// The sFlag of an SMSW row on its way through the modem.
inline const QString kModemDraft = QStringLiteral("草稿"); // waits for the worker
inline const QString kModemSending =
    QStringLiteral("发送中"); // claimed: being sent or its outcome not yet saved
inline const QString kModemSent = QStringLiteral("成功");
inline const QString kModemFailed = QStringLiteral("失败");
// The send was cut off (a crash, a stop) after the message may have gone
// out: it is never sent again by itself; the operator checks and re-sends.
inline const QString kModemUnknown = QStringLiteral("结果未知");

// True while a worker of this process runs. Safe from any thread.
bool ModemWorkerRunning();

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
    void markInterruptedSends(TModemContext& context);
    void recordOutcomes(TModemContext& context);
    void pause(int ms);

    // A send's outcome waiting to be written to its row.
    struct TOutcome {
        qint64 id = 0;
        QString flag;
        QString status;
        QVariant sendTime;
    };

    TSmsWorkerConfig config_;
    std::atomic<bool> stop_{false};
    // Outcomes whose write failed: written before anything else is sent, so
    // a row is never sent twice because its outcome was not saved.
    QList<TOutcome> unrecorded_;
};
