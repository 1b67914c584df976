#pragma once
// What a modem's failure answer means, in the operator's words: the
// "+CMS ERROR" codes of the SMS commands, the "+CME ERROR" codes of the
// equipment, a plain "ERROR" and silence.
// No widgets, no state: callable from any thread.
#include <QString>

// The reason an answer gives, e.g. "短信中心号码错误(+CMS ERROR 330)",
// "短信猫返回错误(ERROR)"; empty when the answer holds no error.
QString ModemErrorReason(const QString& answer);
// The reason for a modem that did not answer.
QString ModemTimeoutReason();
// The meaning of one code; "未知错误" for a code not in the tables.
QString CmsErrorMeaning(int code);
QString CmeErrorMeaning(int code);
