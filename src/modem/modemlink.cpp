/*
 * Drives the modem's serial port and runs single AT commands over any TModemLink. TSerialLink
 * keeps every wait short and cut off by the stop flag. ComCommand writes a command, waits the
 * shared settle times, and polls readWaiting until a final result code, a stop or the time-out,
 * then flushes the port.
 */
#include "modem/modemlink.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSerialPort>
#include <QThread>

// One process-wide timing object; a change affects every later command on every link.
TModemTiming& ModemTiming() {
    static TModemTiming timing;
    return timing;
}

int ModemPortNumber(const QString& portName) {
    bool ok = false;
    // "COM7" gives 7; "/dev/ttyS0" gives -1, because "v/ttyS0" is not an integer.
    const int number = portName.mid(3).toInt(&ok);
    return ok ? number : -1;
}

QString ModemDevicePath(const QString& portName) {
    if (portName.startsWith(u'/'))
        return portName;
    const int number = ModemPortNumber(portName);
    if (!portName.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive) || number < 1)
        return QString();
    QString pattern = qEnvironmentVariable("WRENMMS_COM_DEVICE");
    if (!pattern.contains(QStringLiteral("%1")))
        pattern = QStringLiteral("/dev/ttyUSB%1");
    // COM numbers start at 1 and devices at 0, so "COM3" with no usable pattern becomes
    // /dev/ttyUSB2; a pattern lacking %1 is ignored.
    return pattern.arg(number - 1);
}

TSerialLink::TSerialLink() : port_(std::make_unique<QSerialPort>()) {}

TSerialLink::~TSerialLink() {
    close();
}

bool TSerialLink::open(const QString& device, QString* errorText) {
    close();
    port_->setPortName(device);
    if (!port_->open(QIODevice::ReadWrite)) {
        if (errorText)
            *errorText = port_->errorString();
        return false;
    }
    if (!port_->setBaudRate(QSerialPort::Baud9600) || !port_->setDataBits(QSerialPort::Data8) ||
        !port_->setParity(QSerialPort::NoParity) || !port_->setStopBits(QSerialPort::OneStop)) {
        if (errorText)
            *errorText = port_->errorString();
        // Closed again so that a port whose settings failed is not left open.
        port_->close();
        return false;
    }
    port_->clearError();
    return true;
}

bool TSerialLink::isOpen() const {
    return port_->isOpen();
}

void TSerialLink::write(const QByteArray& bytes) {
    if (!port_->isOpen())
        return;
    port_->write(bytes);
    port_->waitForBytesWritten(1000);
}

QByteArray TSerialLink::readWaiting() {
    if (!port_->isOpen())
        return QByteArray();
    // A zero wait lets the port take in bytes that already arrived without blocking; clearing the
    // error keeps the resulting time-out error from sticking.
    port_->waitForReadyRead(0);
    port_->clearError();
    // Over 2048 waiting bytes is taken as garbage: the driver's and the port's buffers are both
    // emptied and nothing is returned.
    if (port_->bytesAvailable() > 2048) {
        port_->clear(QSerialPort::Input);
        port_->readAll();
        return QByteArray();
    }
    return port_->readAll();
}

void TSerialLink::wait(int ms) {
    // In short slices, so that a stop request is seen within a few milliseconds.
    constexpr int kSliceMs = 20;
    QDeadlineTimer deadline(qMax(0, ms));
    while (!deadline.hasExpired() && !stopRaised()) {
        // Slice = min(20, remaining, at least 1), so a 45 ms wait runs as 20, 20 and 5 ms.
        const int slice = static_cast<int>(qMin<qint64>(kSliceMs, qMax<qint64>(1, deadline.remainingTime())));
        if (!port_->isOpen()) {
            QThread::msleep(static_cast<unsigned long>(slice));
            continue;
        }
        if (!port_->waitForReadyRead(slice))
            QThread::msleep(static_cast<unsigned long>(qMin(slice, 5)));
        port_->clearError();
    }
}

void TSerialLink::flush() {
    if (port_->isOpen())
        port_->clear(QSerialPort::AllDirections);
}

void TSerialLink::close() {
    if (port_->isOpen()) {
        port_->close();
        ++closes_;
    }
}

namespace {

bool HasFinalResult(const QString& answer) {
    static const QRegularExpression final(
        QStringLiteral("(^|\\r|\\n)(OK|ERROR|\\+CMS ERROR:[^\\r\\n]*|\\+CME ERROR:[^\\r\\n]*|COMMAND NOT "
                       "SUPPORT)\\r?\\n|> $"));
    return final.match(answer).hasMatch();
}

} // namespace

QString ComCommand(TModemLink& link, const QString& command, int timeoutMs) {
    const TModemTiming& timing = ModemTiming();
    if (timeoutMs < 0)
        timeoutMs = timing.commandTimeoutMs;
    link.write(command.toLatin1());
    link.wait(timing.settleMs);
    QString answer = QString::fromLatin1(link.readWaiting());
    link.wait(timing.settleMs);
    // The clock starts after both settle waits, so a silent modem costs about 2 × settleMs +
    // timeoutMs.
    QElapsedTimer started;
    started.start();
    // Collect until the modem ends its reply with a result code, so that an
    // answer arriving in pieces is read whole.
    for (;;) {
        answer += QString::fromLatin1(link.readWaiting());
        if (HasFinalResult(answer) || link.stopRaised())
            break;
        if (started.elapsed() >= timeoutMs) {
            // TIMEOUT replaces only an answer that is empty or just the command's echo; partial
            // text comes back as it is, with no result code.
            if (answer.trimmed().isEmpty() || answer.trimmed() == command.trimmed())
                answer = QStringLiteral("TIMEOUT");
            break;
        }
        link.wait(qMin(timing.settleMs, 50));
    }
    // Anything still arriving is dropped so it cannot join the next command's answer.
    link.flush();
    return answer;
}
