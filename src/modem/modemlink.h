#pragma once
// The serial link to the GSM modem: opening the port, writing command text,
// collecting the modem's answer with the fixed waits the modem needs.
// Thread affinity: a link belongs to the thread that opened it (the modem
// window's start command, then the modem worker it is handed to).
#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>

class QSerialPort;

// The waits around modem commands, in milliseconds. The defaults are what
// real modems need; tests shrink them.
struct TModemTiming {
    int settleMs = 300;          // before and after reading a command's first answer
    int commandTimeoutMs = 3000; // silence after which a command answers "TIMEOUT"
    int sendStepMs = 200;        // between the steps of a send
    int sendResultMs = 500;      // after the send's result was read
    int sendWaitMs = 30000;      // longest wait for "> " and for the network's answer to a send
    int passPauseMs = 1000;      // between two passes of the worker
    int partsTimeoutSecs = 3600; // parts of a long message kept on the card at most this long
};
TModemTiming& ModemTiming();

// Line ends shared by the modem code.
inline constexpr char kCr = '\r';
inline constexpr char kTab = '\t';

// What the modem code needs from a port.
class TModemLink {
public:
    virtual ~TModemLink() = default;
    virtual bool isOpen() const = 0;
    // Writes every byte; a closed link does nothing.
    virtual void write(const QByteArray& bytes) = 0;
    // The bytes that wait; more than 2048 waiting are discarded and give nothing.
    virtual QByteArray readWaiting() = 0;
    // Waits ms milliseconds while the port keeps receiving; returns early
    // once the stop flag is raised.
    virtual void wait(int ms) = 0;
    // Drops what the port holds in either direction.
    virtual void flush() = 0;
    virtual void close() = 0;

    // A raised flag (the worker's stop request) cuts every wait short, so a
    // silent modem never holds a stop; null: waits run their full time.
    void setStopFlag(const std::atomic<bool>* flag) { stopFlag_ = flag; }
    bool stopRaised() const { return stopFlag_ && stopFlag_->load(); }

private:
    const std::atomic<bool>* stopFlag_ = nullptr;
};

// "COMn" to the device it stands for: the pattern in WRENMMS_COM_DEVICE
// ("%1" = n - 1), by default /dev/ttyUSB(n-1); a path is taken as it is.
// Empty when the name is neither.
QString ModemDevicePath(const QString& portName);
// The port number of "COMn" (the text after its first three characters),
// -1 when that is not a number.
int ModemPortNumber(const QString& portName);

// The link on a serial port, 9600 baud 8N1.
class TSerialLink : public TModemLink {
public:
    TSerialLink();
    ~TSerialLink() override;
    // False with the port's error text when the device cannot be opened.
    bool open(const QString& device, QString* errorText = nullptr);
    bool isOpen() const override;
    void write(const QByteArray& bytes) override;
    QByteArray readWaiting() override;
    void wait(int ms) override;
    void flush() override;
    void close() override;
    // How many times an open port was closed (each close of an open port counts once).
    int closeCount() const { return closes_; }

private:
    std::unique_ptr<QSerialPort> port_;
    int closes_ = 0;
};

// Writes the command (its carriage return already appended) and returns
// the modem's answer: what arrived until a final result code ("OK",
// "ERROR", "> ") or, when nothing arrived within the time-out, "TIMEOUT".
// Once the link's stop flag is raised it returns at once with what arrived
// so far, possibly nothing (the command itself has been written).
QString ComCommand(TModemLink& link, const QString& command, int timeoutMs = -1);
