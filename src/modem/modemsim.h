#pragma once
// A simulated GSM modem on a pseudo-terminal, for the tests and for the
// demo when no modem is attached. It answers the AT commands of the modem
// route the way real modems do (echo, "+CSCA:", "+CPMS:", "+CMGR:",
// "> " before a PDU, "+CMGS:"), keeps a SIM store, and can be told to stall
// (answer nothing), to answer ERROR, to refuse sends with a "+CMS ERROR", to
// hold the answers to sends, or to report another message count.
// Thread affinity: any; a thread of its own serves the pseudo-terminal.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <thread>

class TModemSimulator {
public:
    TModemSimulator();
    ~TModemSimulator();
    TModemSimulator(const TModemSimulator&) = delete;
    TModemSimulator& operator=(const TModemSimulator&) = delete;

    // Opens the pseudo-terminal and starts serving; false with a reason.
    bool start(QString* errorText = nullptr);
    void stop();
    // The device a client opens (/dev/pts/N).
    QString devicePath() const { return device_; }

    // Behaviour.
    void setStalled(bool stalled);              // answer nothing at all
    void setAnswerError(bool error);            // answer ERROR to every command
    void setCscaAnswer(const QString& line);    // the +CSCA line, e.g. "+CSCA: \"+8613800100500\",145"
    void setSendError(const QString& line);     // answer this ("+CMS ERROR: 330") to every PDU; empty: accept
    void setHoldSends(bool hold);               // keep the answers to PDUs until released
    void dropHeldSends();                       // forget the answers kept (their sender is gone)
    void setReportedCount(int used, int total); // the AT+CPMS answer's counts; used < 0: the store's own
    void setCmgrErrorCount(int count);          // answer ERROR to the next count AT+CMGR

    // The SIM store: slot -> PDU (hex, with service-centre information).
    int storeSms(const QString& pdu); // next free slot
    void storeSmsAt(int slot, const QString& pdu);
    QMap<int, QString> simStore() const;

    // What the client sent: every command line, and the PDUs after "> ".
    QStringList commands() const;
    QStringList sentPdus() const;
    int commandCount(const QString& prefix) const;

private:
    void serve();
    void handleLine(const QString& line);
    void reply(const QByteArray& bytes);

    int master_ = -1;
    int slave_ = -1;
    QString device_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stalled_{false};
    std::atomic<bool> answerError_{false};
    std::atomic<bool> holdSends_{false};
    mutable std::mutex mutex_;
    QString sendError_;
    QList<QByteArray> heldReplies_;
    int reportedUsed_ = -1;
    int reportedTotal_ = 30;
    QString csca_ = QStringLiteral("+CSCA: \"+8613800100500\",145");
    int cmgrErrors_ = 0;
    QMap<int, QString> sim_;
    QStringList commands_;
    QStringList sentPdus_;
    QByteArray input_;
    bool awaitingPdu_ = false;
};
