#pragma once
// The rules every outgoing message must satisfy, the billed-message counts
// and the texts of the server's status codes. Errors come back as text; an
// empty text means the message passes.
#include <QString>

class TGlobal;

// Billing divisors of the session (FeeCount, FeeCountLong; 0 = the default rate).
struct TBillingRates {
    int feeCount = 0;
    int feeCountLong = 0;
};

// Billed messages at the normal rate; mobile is false for a number beginning with "0".
int CountSmsParts(int length, bool mobile, const TBillingRates& rates);
int CountLongSmsParts(int length, bool mobile, const TBillingRates& rates);
// The same with the rates of the logged-in session.
int CountSmsParts(int length, bool mobile);
int CountLongSmsParts(int length, bool mobile);

// What the provider bills for a text of that length: one message up to the
// normal divisor, beyond it the long-message divisor with at least two (a
// long SMS carries its joining header in every part); PHS numbers by 58.
int CountBilledSms(int length, bool mobile, const TBillingRates& rates);
int CountBilledSms(int length, bool mobile);
// The signature the provider adds to every text of an account it signs for
// ("【" + Qm + "】"), empty when it adds none.
QString ProviderSignature();
// The text as the provider sends and bills it: with its signature appended
// when it signs for the account and the text does not end with it already.
QString BilledSmsText(const QString& text);

// True unless the number begins with "0" (a fixed-line PHS number).
bool IsMobileNumber(const QString& number);

// Length, and with forceSignature the "【…】" signature at the end. A text
// that fails the signature rule gets "【请签名】" appended in place.
QString CheckSmsContent(QString& text, bool forceSignature);
// With the ForceQM setting of the session.
QString CheckSmsContent(QString& text);

QString CheckMmsContent(const QString& title, qint64 sizeInBytes);

QString SendStatusText(const QString& code);
QString ReportStatusText(const QString& code);

// The signature placeholder appended by CheckSmsContent.
inline const QString kSignaturePlaceholder = QStringLiteral("【请签名】");
