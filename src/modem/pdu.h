#pragma once
// SMS PDU coding for the GSM modem: numbers in semi-octets, UCS2 and GSM
// 7-bit texts, time stamps, outgoing SMS-SUBMIT PDUs (split into
// concatenated parts when long) and received PDUs as the modem lists them.
// No widgets, no port: pure functions, callable from any thread.
#include <QDateTime>
#include <QList>
#include <QString>

// "86" put in front unless present, then the digits as swapped semi-octets,
// an odd count padded with "F" (13812345678 -> 683118325476F8).
QString EncodePhoneNumber(const QString& number);
// Swapped semi-octets back to digits; an odd last character is dropped and
// every "F" removed.
QString DecodePhoneNumber(const QString& semiOctets);

// The user-data length (octets, lower-case hex, two digits at least)
// followed by every UTF-16 code unit as four upper-case hex digits.
QString EncodeUcs2Text(const QString& text);
// Every group of four hex digits is one UTF-16 code unit.
QString DecodeUcs2Text(const QString& hex);

// GSM 7-bit unpacking through the GSM default alphabet and its extension
// table. septets < 0 keeps every septet the octets hold; skipSeptets drops
// the leading septets a user-data header occupies.
QString Unpack7BitText(const QString& hex, int septets = -1, int skipSeptets = 0);

// The service centre's time stamp (14 semi-octets, time-zone octet ignored);
// the zero date 1899-12-30 00:00 when it cannot be read.
QDateTime DecodeServiceTimestamp(const QString& hex);
QDateTime ZeroDateTime();

// One outgoing PDU and the TPDU length AT+CMGS is given, as its text
// ("075", "155").
struct TSubmitPdu {
    QString pdu;
    QString lengthText;
};

// Up to 70 UTF-16 code units: one PDU. Longer texts: parts of at most 67
// code units (a surrogate pair is never cut), each with a concatenation
// header carrying reference, part count and part number.
QList<TSubmitPdu> BuildSubmitPdus(const QString& number, const QString& text, int reference);

// What a received PDU holds.
enum class TPduKind { Deliver, Submit, StatusReport, Other };

struct TReceivedSms {
    TPduKind kind = TPduKind::Other;
    QString sender;              // digits (or the alphanumeric name), no "+"
    QDateTime time;              // service-centre time stamp
    int coding = 0;              // data coding scheme octet
    QString text;                // empty for 8-bit data and for a coding not read
    bool textUnreadable = false; // compressed or reserved coding: text left empty
    // Concatenation header, when present.
    bool concatenated = false;
    int reference = 0;
    int parts = 1;
    int part = 1;
};

// Decodes an SMS PDU whose first octet is the service-centre information
// length. False with a reason when it is not hex, too short, or its fields
// run past the end.
bool DecodeSmsPdu(const QString& pdu, TReceivedSms* sms, QString* errorText);

// The PDU line of an AT+CMGR answer: the first line after "+CMGR:" (the
// echo, blank lines and result codes around it ignored). Empty when the
// answer has no such line.
QString CmgrPduLine(const QString& answer);
