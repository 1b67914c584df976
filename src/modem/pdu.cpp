/*
 * Packs and unpacks the SMS PDU fields the modem exchanges: semi-octet numbers, UCS2 and GSM 7-bit
 * text, service-centre time stamps, outgoing SMS-SUBMIT PDUs and received PDUs. Incoming hex is
 * checked by HexToBytes and then walked octet by octet through a TReader, whose sticky ok flag
 * lets a run of reads be checked once at the end. GSM 7-bit text goes through UnpackSeptets and
 * then SeptetsToText, which maps the septets through the default table and the escape table.
 * Everything is stateless apart from constant tables.
 */
#include "modem/pdu.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

namespace {

// GSM 03.38 default alphabet, septet value -> character.
const char16_t kGsmDefault[128] = {
    u'@', u'£', u'$', u'¥', u'è', u'é', u'ù', u'ì',  u'ò', u'Ç', u'\n', u'Ø',    u'ø', u'\r', u'Å', u'å',
    u'Δ', u'_', u'Φ', u'Γ', u'Λ', u'Ω', u'Π', u'Ψ',  u'Σ', u'Θ', u'Ξ',  u'\x1b', u'Æ', u'æ',  u'ß', u'É',
    u' ', u'!', u'"', u'#', u'¤', u'%', u'&', u'\'', u'(', u')', u'*',  u'+',    u',', u'-',  u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7',  u'8', u'9', u':',  u';',    u'<', u'=',  u'>', u'?',
    u'¡', u'A', u'B', u'C', u'D', u'E', u'F', u'G',  u'H', u'I', u'J',  u'K',    u'L', u'M',  u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W',  u'X', u'Y', u'Z',  u'Ä',    u'Ö', u'Ñ',  u'Ü', u'§',
    u'¿', u'a', u'b', u'c', u'd', u'e', u'f', u'g',  u'h', u'i', u'j',  u'k',    u'l', u'm',  u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w',  u'x', u'y', u'z',  u'ä',    u'ö', u'ñ',  u'ü', u'à'};

// The extension table reached through the escape septet 0x1B.
char16_t GsmExtension(int septet) {
    // Only these ten septets have a character after the escape. Any other septet returns 0, which
    // tells the caller to fall back to the default table.
    switch (septet) {
    case 0x0A:
        return u'\f';
    case 0x14:
        return u'^';
    case 0x28:
        return u'{';
    case 0x29:
        return u'}';
    case 0x2F:
        return u'\\';
    case 0x3C:
        return u'[';
    case 0x3D:
        return u'~';
    case 0x3E:
        return u']';
    case 0x40:
        return u'|';
    case 0x65:
        return u'€';
    default:
        return 0;
    }
}

bool HexToBytes(const QString& hex, QByteArray* bytes) {
    // Every character is checked first because QByteArray::fromHex skips characters that are not
    // hex instead of reporting them.
    if (hex.size() % 2 != 0)
        return false;
    for (const QChar c : hex) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f')))
            return false;
    }
    *bytes = QByteArray::fromHex(hex.toLatin1());
    return true;
}

// Septet values of packed octets, at most `limit` of them (< 0: all).
QList<int> UnpackSeptets(const QByteArray& octets, int limit) {
    // Each octet yields one septet made of its low bits shifted up and ORed with the carry left by
    // the previous octet. Every seventh octet also yields a whole eighth septet from its top seven
    // bits. Example: 0xC8 gives 0x48 and carries 1; then 0x34 gives ((0x34<<1)|1)&0x7F = 0x69.
    // Seven octets therefore give eight septets, and a trailing fill septet of 0 can appear, which
    // `limit` cuts off.
    QList<int> septets;
    int shift = 0;
    int carry = 0;
    for (const char raw : octets) {
        const int octet = static_cast<unsigned char>(raw);
        septets.append(((octet << shift) | carry) & 0x7F);
        if (shift == 6) {
            septets.append(octet >> 1);
            carry = 0;
            shift = 0;
        } else {
            carry = octet >> (7 - shift);
            ++shift;
        }
    }
    if (limit >= 0 && septets.size() > limit)
        septets.resize(limit);
    return septets;
}

QString SeptetsToText(const QList<int>& septets, int skip) {
    QString text;
    // `skip` drops the septets taken by a user-data header; a negative skip is treated as 0.
    for (int i = qMax(0, skip); i < septets.size(); ++i) {
        const int septet = septets.at(i);
        // An escape septet takes the septet after it as well, so the loop index advances twice for
        // the pair.
        if (septet == 0x1B && i + 1 < septets.size()) {
            const char16_t extended = GsmExtension(septets.at(i + 1));
            ++i;
            // An unknown escape shows the character of the default table.
            text += extended ? QChar(extended) : QChar(kGsmDefault[septets.at(i)]);
        } else if (septet == 0x1B) {
            // A lone escape septet as the very last septet becomes a space.
            text += u' ';
        } else {
            text += QChar(kGsmDefault[septet]);
        }
    }
    return text;
}

QString Hex2(int value) {
    // Only the low byte is kept, so 0x1FF gives "FF". The result is always two upper-case hex
    // digits.
    return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// Reads octets off a PDU with bounds checks.
struct TReader {
    // This refers to the caller's array, which must outlive the reader.
    const QByteArray& bytes;
    int pos = 0;
    // Once a read runs past the end, ok stays false. Later reads return 0 or an empty array and do
    // not move pos.
    bool ok = true;

    int take() {
        if (pos >= bytes.size()) {
            ok = false;
            return 0;
        }
        return static_cast<unsigned char>(bytes.at(pos++));
    }
    QByteArray take(int count) {
        if (count < 0 || pos + count > bytes.size()) {
            ok = false;
            return QByteArray();
        }
        const QByteArray part = bytes.mid(pos, count);
        pos += count;
        return part;
    }
};

// An address field (length in digits, type, semi-octets): digits, or the
// name of an alphanumeric address.
QString ReadAddress(TReader& reader) {
    // The address length counts digits (semi-octets), not octets. 13 digits occupy (13+1)/2 = 7
    // octets.
    const int digits = reader.take();
    const int type = reader.take();
    const QByteArray octets = reader.take((digits + 1) / 2);
    if (!reader.ok)
        return QString();
    // Type-of-number 5 marks an alphanumeric address, whose semi-octet count covers packed
    // septets. 14 semi-octets are 7 octets, which unpack to 14*4/7 = 8 septets.
    if (((type >> 4) & 0x07) == 5)
        return SeptetsToText(UnpackSeptets(octets, digits * 4 / 7), 0);
    // An odd digit count keeps one extra semi-octet, the F filler, which DecodePhoneNumber
    // removes. 13 digits keep 14 hex characters.
    return DecodePhoneNumber(QString::fromLatin1(octets.toHex().toUpper()).left(digits + (digits % 2)));
}

enum class TAlphabet { Gsm7, Data8, Ucs2, Unsupported };

TAlphabet AlphabetOf(int dcs) {
    // The high nibble selects the coding group. Groups 0 to 7 carry the alphabet in bits 2 and 3.
    // Example: 0x08 gives (0x08>>2)&3 = 2, which is Ucs2.
    switch (dcs >> 4) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7: {
        // Bit 0x20 marks compressed text, which is not decoded.
        if (dcs & 0x20)
            return TAlphabet::Unsupported; // compressed
        const int alphabet = (dcs >> 2) & 0x03;
        return alphabet == 0   ? TAlphabet::Gsm7
               : alphabet == 1 ? TAlphabet::Data8
               : alphabet == 2 ? TAlphabet::Ucs2
                               : TAlphabet::Unsupported;
    }
    case 0xC:
    case 0xD:
        return TAlphabet::Gsm7;
    case 0xE:
        return TAlphabet::Ucs2;
    case 0xF:
        return (dcs & 0x04) ? TAlphabet::Data8 : TAlphabet::Gsm7;
    default:
        return TAlphabet::Unsupported;
    }
}

} // namespace

QString EncodePhoneNumber(const QString& number) {
    // The digits are swapped pairwise, so "8613" becomes "6831". With an odd count, the last digit
    // is written after an F.
    QString digits = number.startsWith(QStringLiteral("86")) ? number : QStringLiteral("86") + number;
    QString result;
    for (int i = 0; i + 1 < digits.size(); i += 2)
        result += QString(digits.at(i + 1)) + digits.at(i);
    if (digits.size() % 2 != 0)
        result += QStringLiteral("F") + digits.back();
    return result;
}

QString DecodePhoneNumber(const QString& semiOctets) {
    QString result;
    for (int i = 0; i + 1 < semiOctets.size(); i += 2)
        result += QString(semiOctets.at(i + 1)) + semiOctets.at(i);
    // Both cases of the filler are removed wherever they occur, not only at the end.
    result.remove(u'F');
    result.remove(u'f');
    return result;
}

QString EncodeUcs2Text(const QString& text) {
    QString data;
    for (const QChar unit : text)
        data += QStringLiteral("%1").arg(unit.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    // The length prefix counts octets, two per code unit, in lower-case hex. Example: 3 code units
    // give 12 hex digits, so the prefix is "06".
    QString length = QString::number(data.size() / 2, 16);
    if (length.size() == 1)
        length.prepend(u'0');
    return length + data;
}

QString DecodeUcs2Text(const QString& hex) {
    QString text;
    // A trailing group shorter than four digits is ignored. A group that is not hex ends the text
    // there.
    for (int i = 0; i + 4 <= hex.size(); i += 4) {
        bool ok = false;
        const ushort unit = hex.mid(i, 4).toUShort(&ok, 16);
        if (!ok)
            break;
        text += QChar(unit);
    }
    return text;
}

QString Unpack7BitText(const QString& hex, int septets, int skipSeptets) {
    QByteArray octets;
    // An odd trailing hex digit is dropped before conversion, instead of the whole text being
    // rejected.
    if (!HexToBytes(hex.size() % 2 ? hex.left(hex.size() - 1) : hex, &octets))
        return QString();
    return SeptetsToText(UnpackSeptets(octets, septets), skipSeptets);
}

QDateTime ZeroDateTime() {
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QDateTime DecodeServiceTimestamp(const QString& hex) {
    if (hex.size() < 12)
        return ZeroDateTime();
    int fields[6];
    for (int i = 0; i < 6; ++i) {
        // Each field's two semi-octets are swapped before being read as decimal, so the pair "42"
        // gives 24. Only the first six octets are used, so the seventh, the time zone, never
        // matters.
        const QString pair = QString(hex.at(2 * i + 1)) + hex.at(2 * i);
        bool ok = false;
        fields[i] = pair.toInt(&ok, 10);
        if (!ok)
            return ZeroDateTime();
    }
    // The year is taken as 2000 plus the two digits. An impossible date or time, such as month 13,
    // gives the zero date.
    const QDate date(2000 + fields[0], fields[1], fields[2]);
    const QTime time(fields[3], fields[4], fields[5]);
    if (!date.isValid() || !time.isValid())
        return ZeroDateTime();
    return QDateTime(date, time);
}

QList<TSubmitPdu> BuildSubmitPdus(const QString& number, const QString& text, int reference) {
    QStringList chunks;
    // 70 UCS2 code units fill the 140-octet user data. Parts are limited to 67 units because the
    // 6-octet concatenation header leaves 134 octets.
    if (text.size() <= 70) {
        chunks << text;
    } else {
        for (int pos = 0; pos < text.size();) {
            int take = qMin(67, int(text.size()) - pos);
            // If a part would end on a high surrogate, it is cut one unit earlier so that the pair
            // stays together in the next part.
            if (take == 67 && text.at(pos + take - 1).isHighSurrogate())
                --take;
            chunks << text.mid(pos, take);
            pos += take;
        }
    }
    const QString digits = number.startsWith(QStringLiteral("86")) ? number : QStringLiteral("86") + number;
    // The address length is the number of digits including "86", so an 11-digit number gives 13,
    // written as "0D". "91" marks an international number.
    const QString address = Hex2(digits.size()) + QStringLiteral("91") + EncodePhoneNumber(number);
    QList<TSubmitPdu> result;
    for (int i = 0; i < chunks.size(); ++i) {
        const bool concatenated = chunks.size() > 1;
        // The two-digit length prefix of EncodeUcs2Text is dropped because the user-data length is
        // recomputed below, once the header is added.
        QString userData = EncodeUcs2Text(chunks.at(i)).mid(2);
        if (concatenated)
            userData.prepend(QStringLiteral("050003") + Hex2(reference) + Hex2(chunks.size()) + Hex2(i + 1));
        const int udl = userData.size() / 2;
        QString udlText = QString::number(udl, 16);
        if (udlText.size() == 1)
            udlText.prepend(u'0');
        // Service centre from the modem, SUBMIT with a relative validity
        // period (and the header flag for parts), reference 0.
        const QString tpdu = (concatenated ? QStringLiteral("51") : QStringLiteral("11")) +
                             QStringLiteral("00") + address + QStringLiteral("000801") + udlText + userData;
        // The TPDU length is in octets and in decimal, and it excludes the leading "00"
        // service-centre field. A two-digit count is padded, so 75 becomes "075".
        QString length = QString::number(tpdu.size() / 2);
        if (length.size() == 2)
            length.prepend(u'0');
        result.append({QStringLiteral("00") + tpdu, length});
    }
    return result;
}

bool DecodeSmsPdu(const QString& pdu, TReceivedSms* sms, QString* errorText) {
    auto fail = [errorText](const QString& why) {
        if (errorText)
            *errorText = why;
        return false;
    };
    QByteArray bytes;
    // An empty PDU is rejected here, before any field is read.
    if (pdu.isEmpty() || !HexToBytes(pdu, &bytes))
        return fail(QStringLiteral("短信数据不是十六进制"));
    TReader reader{bytes};
    const int smscLength = reader.take();
    // The service-centre information is skipped whole. Its length octet counts only the octets
    // that follow it.
    reader.take(smscLength);
    const int first = reader.take();
    if (!reader.ok)
        return fail(QStringLiteral("短信数据不完整"));
    TReceivedSms result;
    // The low two bits of the first octet give the message type: 0 deliver, 1 submit, 2 status
    // report.
    const int mti = first & 0x03;
    int dcs = 0;
    if (mti == 0) {
        result.kind = TPduKind::Deliver;
        result.sender = ReadAddress(reader);
        reader.take(); // protocol identifier
        dcs = reader.take();
        const QByteArray stamp = reader.take(7);
        result.time = DecodeServiceTimestamp(QString::fromLatin1(stamp.toHex().toUpper()));
    } else if (mti == 1) {
        result.kind = TPduKind::Submit;
        reader.take(); // message reference
        result.sender = ReadAddress(reader);
        reader.take();
        dcs = reader.take();
        const int validity = (first >> 3) & 0x03;
        // The validity-period format in bits 3 and 4 gives the field's size: 1 octet for format 2,
        // none for format 0, and 7 octets otherwise.
        reader.take(validity == 2 ? 1 : validity == 0 ? 0 : 7);
    } else if (mti == 2) {
        result.kind = TPduKind::StatusReport;
        // This skips the message reference. After the recipient address come the service-centre
        // stamp, a second 7-octet stamp and a status octet. A status report carries no user data,
        // so it returns here.
        reader.take();
        result.sender = ReadAddress(reader);
        const QByteArray stamp = reader.take(7);
        reader.take(7);
        reader.take();
        if (!reader.ok)
            return fail(QStringLiteral("短信数据不完整"));
        result.time = DecodeServiceTimestamp(QString::fromLatin1(stamp.toHex().toUpper()));
        *sms = result;
        return true;
    } else {
        return fail(QStringLiteral("不认识的短信类型"));
    }
    const int udl = reader.take();
    if (!reader.ok)
        return fail(QStringLiteral("短信数据不完整"));
    result.coding = dcs;
    const TAlphabet alphabet = AlphabetOf(dcs);
    result.textUnreadable = alphabet == TAlphabet::Unsupported;
    // For GSM 7-bit text the length counts septets, which are converted to octets by rounding up.
    // Example: 160 septets give (1120+7)/8 = 140 octets.
    int udOctets = alphabet == TAlphabet::Gsm7 ? (udl * 7 + 7) / 8 : udl;
    const QByteArray userData = bytes.mid(reader.pos);
    // A coding this client cannot read still gives the message (sender,
    // time, parts) with an empty text; its length may count other units.
    if (result.textUnreadable)
        udOctets = qMin(udOctets, static_cast<int>(userData.size()));
    if (userData.size() < udOctets)
        return fail(QStringLiteral("短信内容不完整"));
    int headerOctets = 0;
    // Bit 0x40 of the first octet says the user data starts with a header whose first octet is the
    // header's own length.
    if (first & 0x40) {
        if (userData.isEmpty())
            return fail(QStringLiteral("短信数据不完整"));
        const int udhl = static_cast<unsigned char>(userData.at(0));
        headerOctets = udhl + 1;
        if (headerOctets > udOctets)
            return fail(QStringLiteral("短信头不完整"));
        // Each element is an id octet, a length octet and that many value octets. An element
        // running past the header fails the decode, and elements of unknown ids are stepped over.
        for (int pos = 1; pos + 1 < headerOctets;) {
            const int id = static_cast<unsigned char>(userData.at(pos));
            const int length = static_cast<unsigned char>(userData.at(pos + 1));
            if (pos + 2 + length > headerOctets)
                return fail(QStringLiteral("短信头不完整"));
            const auto octet = [&](int k) { return static_cast<unsigned char>(userData.at(pos + 2 + k)); };
            if (id == 0x00 && length == 3) {
                result.concatenated = true;
                result.reference = octet(0);
                result.parts = octet(1);
                result.part = octet(2);
            } else if (id == 0x08 && length == 4) {
                result.concatenated = true;
                result.reference = octet(0) << 8 | octet(1);
                result.parts = octet(2);
                result.part = octet(3);
            }
            pos += 2 + length;
        }
        // A part number of 0 or greater than the count makes the header be ignored, so the message
        // is kept as a single message.
        if (result.concatenated && (result.parts < 1 || result.part < 1 || result.part > result.parts))
            result.concatenated = false;
    }
    const QByteArray data = userData.left(udOctets);
    if (alphabet == TAlphabet::Gsm7) {
        // The header is skipped in whole septets, rounded up to include the fill bits. Example: 6
        // header octets are 48 bits, which gives (48+6)/7 = 7 septets.
        const int skip = (headerOctets * 8 + 6) / 7;
        result.text = SeptetsToText(UnpackSeptets(data, udl), skip);
    } else if (alphabet == TAlphabet::Ucs2) {
        // 8-bit data and unreadable codings reach no branch, so their text stays empty.
        result.text = DecodeUcs2Text(QString::fromLatin1(data.mid(headerOctets).toHex()));
    }
    *sms = result;
    return true;
}

QString CmgrPduLine(const QString& answer) {
    const int header = answer.indexOf(QStringLiteral("+CMGR:"));
    if (header < 0)
        return QString();
    const QStringList lines =
        answer.mid(header).split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    if (lines.size() < 2)
        return QString();
    QString line = lines.at(1).trimmed();
    // A trailing quote is removed. Other surrounding characters are only trimmed as whitespace.
    if (line.endsWith(u'"'))
        line.chop(1);
    return line;
}
