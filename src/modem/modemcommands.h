#pragma once
// The AT commands of the GSM modem route (PDU mode): the SIM store count,
// reading a stored SMS into SMSGW, deleting a slot, sending an SMS.
// No widgets; log lines go to the context's log function.
// Thread affinity: called on the thread that owns the link and the
// context's database connection (the modem worker).
#include "modem/modemlink.h"
#include "modem/pdu.h"

#include <QDateTime>
#include <QMap>
#include <QSqlDatabase>
#include <functional>

// Parts of a long received message seen so far, by sender and reference.
struct TPendingParts {
    int parts = 0;
    QDateTime firstSeen;
    QMap<int, int> slotOf;    // part number -> SIM slot
    QMap<int, QString> texts; // part number -> text
    QDateTime time;           // time stamp of the first part read
};

struct TModemContext {
    TModemLink* link = nullptr;                // null or closed: not initialised
    std::function<void(const QString&)> log;   // one log line (without the time)
    QSqlDatabase db;                           // where SMSGW lives
    QString uid;                               // the account
    int nextReference = 1;                     // reference of the next long message
    QMap<QString, TPendingParts> pendingParts; // long messages not yet complete

    bool ready() const { return link && link->isOpen(); }
    void addInfo(const QString& text) const {
        if (log)
            log(text);
    }
};

// The service-centre number of an AT+CSCA? answer: the text between the
// first double quote (plus the character after it) and the next one; a
// number written as UCS2 hex digits is decoded. Empty without quotes.
QString ServiceCentreOfAnswer(const QString& answer);

// A SIM holds a few dozen messages; no answer makes the worker read more
// slots than this in one pass.
inline constexpr int kMaxSimMessages = 255;

// The used count of the SIM store, bounded by the store's size the modem
// gives with it and by kMaxSimMessages. timedOut (when given) tells whether
// the modem did not answer at all.
int CountSimMessages(TModemContext& context, bool* timedOut = nullptr);
bool DeleteSimSms(TModemContext& context, int slot);

// How a send ended.
enum class TModemSend {
    Sent,    // the modem took every part
    Failed,  // refused, or no answer; nothing more is known to have gone out
    Stopped, // stopped before any part went out: the message can go again
    Unknown, // stopped after a part went out: whether it arrived is not known
};
// errorText: empty when sent, else "短信猫未初始化!", "短信发送失败:" and the
// modem's reason ("短信中心号码错误(+CMS ERROR 330)", "短信猫无应答(超时)"),
// or what a stop left.
TModemSend SendModemSms(TModemContext& context, const QString& number, const QString& centre,
                        const QString& text, QString* errorText);
// True when the slot was dealt with. Database errors throw TTextError; the
// message then stays on the card.
bool ReadSimSms(TModemContext& context, int slot);
