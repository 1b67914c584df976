#pragma once
// A simulated GSM modem on a pseudo-terminal, for the tests and for the
// demo when no modem is attached. It answers the AT commands of the modem
// route the way real modems do (echo, "+CSCA:", "+CPMS:", "+CMGR:",
// "> " before a PDU, "+CMGS:"), keeps a SIM store, and can be told to stall
// (answer nothing) or to answer ERROR.
// Thread affinity: any; a thread of its own serves the pseudo-terminal.
#include <QByteArray>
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
    void setStalled(bool stalled);           // answer nothing at all
    void setAnswerError(bool error);         // answer ERROR to every command
    void setCscaAnswer(const QString& line); // the +CSCA line, e.g. "+CSCA: \"+8613800100500\",145"
    void setFailSends(bool fail);            // answer "+CMS ERROR: 500" to every PDU
    void setCmgrErrorCount(int count);       // answer ERROR to the next count AT+CMGR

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
    std::atomic<bool> failSends_{false};
    mutable std::mutex mutex_;
    QString csca_ = QStringLiteral("+CSCA: \"+8613800100500\",145");
    int cmgrErrors_ = 0;
    QMap<int, QString> sim_;
    QStringList commands_;
    QStringList sentPdus_;
    QByteArray input_;
    bool awaitingPdu_ = false;
};
