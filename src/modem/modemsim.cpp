/*
 * Plays a GSM modem on a pseudo-terminal. start runs serve on its own thread; serve reads the
 * master side, cuts input into command lines or, after an AT+CMGS prompt, into a PDU, and answers
 * through reply. handleLine echoes each line and answers from the SIM store and the configured
 * answers. State shared with the test thread sits under mutex_ or in atomics; input_ and
 * awaitingPdu_ are touched only by the serving thread.
 */
#include "modem/modemsim.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

TModemSimulator::TModemSimulator() = default;

TModemSimulator::~TModemSimulator() {
    stop();
}

bool TModemSimulator::start(QString* errorText) {
    char name[256] = {0};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        if (errorText)
            *errorText = QStringLiteral("无法打开伪终端:") + QString::fromLocal8Bit(strerror(errno));
        return false;
    }
    // The slave stays open here so that the master keeps working while
    // clients open and close the device; raw so nothing is echoed twice.
    termios mode{};
    tcgetattr(slave_, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave_, TCSANOW, &mode);
    device_ = QString::fromLocal8Bit(name);
    running_ = true;
    thread_ = std::thread([this] { serve(); });
    return true;
}

void TModemSimulator::stop() {
    // serve polls in 20 ms steps, so it sees the cleared flag within about that time. The
    // descriptors are closed only after the join, and a second call finds nothing to join or
    // close.
    running_ = false;
    if (thread_.joinable())
        thread_.join();
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
    master_ = slave_ = -1;
}

// Flags are atomics read without the lock; strings and counts are set under mutex_ because serve
// reads them under it.
void TModemSimulator::setStalled(bool stalled) {
    stalled_ = stalled;
}

void TModemSimulator::setAnswerError(bool error) {
    answerError_ = error;
}

void TModemSimulator::setCscaAnswer(const QString& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    csca_ = line;
}

void TModemSimulator::setSendError(const QString& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    sendError_ = line;
}

void TModemSimulator::setHoldSends(bool hold) {
    holdSends_ = hold;
}

void TModemSimulator::dropHeldSends() {
    std::lock_guard<std::mutex> lock(mutex_);
    heldReplies_.clear();
}

void TModemSimulator::setReportedCount(int used, int total) {
    std::lock_guard<std::mutex> lock(mutex_);
    reportedUsed_ = used;
    reportedTotal_ = total;
}

void TModemSimulator::setCmgrErrorCount(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    cmgrErrors_ = count;
}

int TModemSimulator::storeSms(const QString& pdu) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Lowest free slot: with slots 0, 1 and 3 taken, the PDU goes to 2.
    int slot = 0;
    while (sim_.contains(slot))
        ++slot;
    sim_.insert(slot, pdu);
    return slot;
}

void TModemSimulator::storeSmsAt(int slot, const QString& pdu) {
    std::lock_guard<std::mutex> lock(mutex_);
    sim_.insert(slot, pdu);
}

// Returned by value under the lock, so the caller holds a snapshot the serving thread cannot
// change.
QMap<int, QString> TModemSimulator::simStore() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sim_;
}

QStringList TModemSimulator::commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

QStringList TModemSimulator::sentPdus() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sentPdus_;
}

int TModemSimulator::commandCount(const QString& prefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int count = 0;
    for (const QString& command : commands_)
        count += command.startsWith(prefix) ? 1 : 0;
    return count;
}

void TModemSimulator::reply(const QByteArray& bytes) {
    qsizetype done = 0;
    // Writes until every byte is out. Interrupted or would-block writes are retried; any other
    // failure drops the rest.
    while (done < bytes.size()) {
        const ssize_t written =
            ::write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (written <= 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return;
        }
        done += written;
    }
}

void TModemSimulator::serve() {
    while (running_) {
        // Held answers go out on the first pass after holding is switched off, ahead of new input
        // and in their original order.
        if (!holdSends_) {
            QList<QByteArray> released;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                released.swap(heldReplies_);
            }
            for (const QByteArray& bytes : std::as_const(released))
                reply(bytes);
        }
        pollfd fd{master_, POLLIN, 0};
        const int ready = ::poll(&fd, 1, 20);
        if (ready <= 0 || !(fd.revents & POLLIN))
            continue;
        char buffer[1024];
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got <= 0)
            continue;
        // Bytes read while stalled never reach input_, so lifting the stall does not replay them.
        if (stalled_)
            continue; // a hung modem swallows everything
        input_.append(buffer, got);
        for (;;) {
            // In PDU mode, input runs to the end byte. A cancel byte that comes first aborts the
            // send, consumes everything through it and answers OK. With neither byte, the partial
            // PDU waits for more input.
            if (awaitingPdu_) {
                const int end = input_.indexOf('\x1a');
                const int cancel = input_.indexOf('\x1b');
                if (cancel >= 0 && (end < 0 || cancel < end)) {
                    input_.remove(0, cancel + 1);
                    awaitingPdu_ = false;
                    reply("\r\nOK\r\n");
                    continue;
                }
                if (end < 0)
                    break;
                const QString pdu = QString::fromLatin1(input_.left(end)).trimmed();
                input_.remove(0, end + 1);
                awaitingPdu_ = false;
                QByteArray answer;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    sentPdus_ << pdu;
                    // The +CMGS number is the count of PDUs received so far, 1 for the first; a
                    // configured send error replaces the whole answer.
                    answer =
                        sendError_.isEmpty()
                            ? QStringLiteral("\r\n+CMGS: %1\r\n\r\nOK\r\n").arg(sentPdus_.size()).toLatin1()
                            : "\r\n" + sendError_.toLatin1() + "\r\n";
                    if (holdSends_) {
                        heldReplies_ << answer;
                        // Queued and cleared, so the reply below writes nothing.
                        answer.clear();
                    }
                }
                reply(answer);
                continue;
            }
            // Lines end at a carriage return; trimming drops a line feed around it, and blank
            // lines are ignored.
            const int end = input_.indexOf('\r');
            if (end < 0)
                break;
            const QString line = QString::fromLatin1(input_.left(end)).trimmed();
            input_.remove(0, end + 1);
            if (!line.isEmpty())
                handleLine(line);
        }
    }
}

void TModemSimulator::handleLine(const QString& line) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_ << line;
    }
    // Echo on, as modems start.
    QByteArray out = line.toLatin1() + "\r";
    const QString upper = line.toUpper();
    // This overrides every command, AT+CMGS included, so no prompt is given; the line is still
    // recorded.
    if (answerError_) {
        reply(out + "\r\nERROR\r\n");
        return;
    }
    if (upper.startsWith(QStringLiteral("AT+CSCA?"))) {
        std::lock_guard<std::mutex> lock(mutex_);
        out += "\r\n" + csca_.toLatin1() + "\r\n\r\nOK\r\n";
    } else if (upper.startsWith(QStringLiteral("AT+CPMS="))) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Example: three stored PDUs and no override give "+CPMS: 3,30,3,30,3,30" with the default
        // total.
        const int used = reportedUsed_ < 0 ? static_cast<int>(sim_.size()) : reportedUsed_;
        out += QStringLiteral("\r\n+CPMS: %1,%2,%1,%2,%1,%2\r\n\r\nOK\r\n")
                   .arg(used)
                   .arg(reportedTotal_)
                   .toLatin1();
    } else if (upper.startsWith(QStringLiteral("AT+CMGR="))) {
        std::lock_guard<std::mutex> lock(mutex_);
        // The slot is the text after the eight characters of "AT+CMGR="; unparsable text gives 0.
        const int slot = line.mid(8).toInt();
        // Each pending forced error is used up by one read and answers "+CMS ERROR: 321" with no
        // OK.
        if (cmgrErrors_ > 0) {
            --cmgrErrors_;
            out += "\r\n+CMS ERROR: 321\r\n";
        } else if (sim_.contains(slot)) {
            const QString pdu = sim_.value(slot);
            // The first two hex digits give the service-centre part's length, plus one for that
            // length octet itself; the reported length excludes both. Example: a 60-digit PDU
            // starting "08" gives 30 − 9 = 21.
            const int smscOctets = pdu.left(2).toInt(nullptr, 16) + 1;
            const int tpdu = static_cast<int>(pdu.size() / 2) - smscOctets;
            out += QStringLiteral("\r\n+CMGR: 1,,%1\r\n%2\r\n\r\nOK\r\n").arg(tpdu).arg(pdu).toLatin1();
        } else {
            // An empty slot gets a bare OK with no +CMGR line.
            out += "\r\nOK\r\n";
        }
    } else if (upper.startsWith(QStringLiteral("AT+CMGD="))) {
        std::lock_guard<std::mutex> lock(mutex_);
        sim_.remove(line.mid(8).toInt());
        out += "\r\nOK\r\n";
    } else if (upper.startsWith(QStringLiteral("AT+CMGS="))) {
        // The "> " has no line end, like a real prompt; the next input is read as a PDU.
        awaitingPdu_ = true;
        out += "\r\n> ";
    } else if (upper.startsWith(QStringLiteral("AT"))) {
        out += "\r\nOK\r\n";
    } else {
        out += "\r\nERROR\r\n";
    }
    reply(out);
}
