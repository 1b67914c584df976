// PDU coding: the design's examples, real modem answers and PDU vectors,
// and a cross-check with a second implementation (python3-gammu).
#include "modem/pdu.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Builds the absolute path of a file in the real-world modem fixtures, which sit beside the source
// folder; cleanPath resolves the "..", and an empty relative path gives the folder itself.
QString Fixture(const QString& relative) {
    return QDir::cleanPath(SourceFolder() + QStringLiteral("/../shared/fixtures/realworld/modem/") +
                           relative);
}

// The real answers live beside the source tree, not in it.
bool HaveFixtures() {
    return QDir(Fixture(QString())).exists();
}

QString ReadFixture(const QString& relative) {
    QFile file(Fixture(relative));
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value; a missing file fails the test and yields empty text, which the decode checks then
    // refuse.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
    return QString::fromUtf8(file.readAll());
}

QJsonObject ReadJson(const QString& relative) {
    // A file that does not parse gives an empty object, so its arrays read as empty; the callers'
    // isEmpty assertions catch that rather than passing with nothing checked.
    return QJsonDocument::fromJson(ReadFixture(relative).toUtf8()).object();
}

// Decodes the PDU of a stored AT+CMGR answer.
bool DecodeAnswer(const QString& answer, TReceivedSms* sms, QString* why) {
    return DecodeSmsPdu(CmgrPduLine(answer), sms, why);
}

} // namespace

TEST(PduText, NumbersAndUcs2AsTheDesignShows) {
    struct Case {
        const char* number;
        const char* encoded;
    };
    // Each number is prefixed with 86, padded with F to an even digit count and nibble-swapped: 86
    // 13 81 23 45 67 8F becomes 68 31 18 32 54 76 F8.
    const Case cases[] = {{"13812345678", "683118325476F8"},
                          {"8613812345678", "683118325476F8"}, // already prefixed: not again
                          {"01088886666", "681080886866F6"}};
    for (const Case& c : cases) {
        EXPECT_EQ(EncodePhoneNumber(QString::fromLatin1(c.number)), QString::fromLatin1(c.encoded))
            << c.number;
        // Decoding keeps the 86, so both of the first two cases decode to 8613812345678.
        EXPECT_EQ(DecodePhoneNumber(QString::fromLatin1(c.encoded)),
                  QString::fromLatin1(c.number).startsWith(QStringLiteral("86"))
                      ? QString::fromLatin1(c.number)
                      : QStringLiteral("86") + QString::fromLatin1(c.number));
    }
    // A leading length octet, then UTF-16 big-endian: one character is 2 octets, hence 02 and then
    // 4E2D.
    EXPECT_EQ(EncodeUcs2Text(QStringLiteral("中")), QStringLiteral("024E2D"));
    // Five characters are 10 octets, and the length octet is written in lowercase hex, so the
    // encoding starts with "0a".
    EXPECT_TRUE(EncodeUcs2Text(QStringLiteral("一二三四五")).startsWith(QStringLiteral("0a")));
    EXPECT_EQ(DecodeUcs2Text(QStringLiteral("4F60597D")), QStringLiteral("你好"));
}

TEST(PduText, SevenBitUsesTheGsmAlphabetAndItsExtensionTable) {
    // 8 septets in 7 octets.
    EXPECT_EQ(Unpack7BitText(QStringLiteral("E8329BFD4697D9")), QStringLiteral("hellohel"));
    // "@£$" are septets 00 01 02; "€" and "{" are escapes 1B 65 and 1B 28.
    EXPECT_EQ(Unpack7BitText(QStringLiteral("80800000"), 3), QStringLiteral("@£$"));
    // The count is in septets, not characters: two escape pairs are 4 septets but only 2
    // characters.
    EXPECT_EQ(Unpack7BitText(QStringLiteral("9BF20605"), 4), QStringLiteral("€{"));
    // A count of septets that fills the octets exactly adds no stray "@".
    EXPECT_EQ(Unpack7BitText(QStringLiteral("E8329BFD4697D9EC37"), 10), QStringLiteral("hellohello"));
}

TEST(PduText, TimestampAndItsZeroDate) {
    // Semi-octets are swapped in pairs: 70 50 30 70 40 04 reads as 07-05-03 07:04:40, and the year
    // 07 is taken as 2007; the last octet, 22, plays no part in the expected time.
    EXPECT_EQ(DecodeServiceTimestamp(QStringLiteral("70503070400422")),
              QDateTime(QDate(2007, 5, 3), QTime(7, 4, 40)));
    // Too few octets for a date and time gives the zero date rather than a failure.
    EXPECT_EQ(DecodeServiceTimestamp(QStringLiteral("7050")), ZeroDateTime());
    // The month octet F1 swaps to 1F, which is not a decimal digit pair, so the whole stamp is
    // refused.
    EXPECT_EQ(DecodeServiceTimestamp(QStringLiteral("70F13070400422")), ZeroDateTime());
    EXPECT_EQ(ZeroDateTime(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
}

TEST(SubmitPdu, ShortTextsAreOnePduWithTheDesignsLength) {
    // 70 UCS-2 characters are 140 octets, the most a single PDU's user data holds, so no split
    // yet.
    const QList<TSubmitPdu> seventy = BuildSubmitPdus(QStringLiteral("13812345678"), QString(70, u'中'), 1);
    ASSERT_EQ(seventy.size(), 1);
    // lengthText counts the TPDU octets, without the leading SMSC octet, as three digits: 14
    // header octets + 1 length octet + 140 text octets = 155.
    EXPECT_EQ(seventy.at(0).lengthText, QStringLiteral("155"));
    // 00 empty SMSC, 11 first octet, 00 reference, 0D thirteen digits, 91 international, the
    // number, 00 protocol, 08 UCS-2, 01 validity, 8c = 140 octets of text.
    EXPECT_TRUE(seventy.at(0).pdu.startsWith(QStringLiteral("0011000D91683118325476F80008018c")));
    const QList<TSubmitPdu> thirty = BuildSubmitPdus(QStringLiteral("13812345678"), QString(30, u'a'), 1);
    ASSERT_EQ(thirty.size(), 1);
    // Plain ASCII is still sent as UCS-2: 15 + 30 × 2 = 75.
    EXPECT_EQ(thirty.at(0).lengthText, QStringLiteral("075"));
}

TEST(SubmitPdu, LongTextsAreSplitIntoConcatenatedParts) {
    // 150 characters: 67 + 67 + 16, one reference, numbered parts.
    const QString text = QString(150, u'字');
    // The reference 0x2A must come back unchanged in every part, as must the part count and each
    // part's number.
    const QList<TSubmitPdu> parts = BuildSubmitPdus(QStringLiteral("13812345678"), text, 0x2A);
    ASSERT_EQ(parts.size(), 3);
    QString joined;
    for (int i = 0; i < parts.size(); ++i) {
        TReceivedSms sms;
        QString why;
        ASSERT_TRUE(DecodeSmsPdu(parts.at(i).pdu, &sms, &why)) << why.toStdString();
        EXPECT_TRUE(sms.concatenated);
        EXPECT_EQ(sms.reference, 0x2A);
        EXPECT_EQ(sms.parts, 3);
        EXPECT_EQ(sms.part, i + 1);
        // Each part's TPDU, the PDU octets less the SMSC octet, must fit 15 header octets and 140
        // of user data; 67 characters are 134 octets, leaving 6 for a concatenation header with an
        // 8-bit reference.
        EXPECT_LE(parts.at(i).pdu.size() / 2 - 1, 15 + 140);
        // The length the caller hands to AT+CMGS must match the octets actually built.
        EXPECT_EQ(parts.at(i).lengthText.toInt(), parts.at(i).pdu.size() / 2 - 1);
        joined += sms.text;
    }
    EXPECT_EQ(joined, text);
    // A surrogate pair is never cut between two parts.
    const QString emoji = QString(66, u'a') + QString::fromUtf8("😀") + QString(10, u'b');
    const QList<TSubmitPdu> split = BuildSubmitPdus(QStringLiteral("13812345678"), emoji, 1);
    ASSERT_EQ(split.size(), 2);
    TReceivedSms first;
    ASSERT_TRUE(DecodeSmsPdu(split.at(0).pdu, &first, nullptr));
    // The first part ends at 66 characters, before the pair.
    EXPECT_EQ(first.text, QString(66, u'a'));
}

TEST(ReceivedPdu, CmgrAnswerIsReadFromTheLineAfterItsHeader) {
    // A length of 108 in the header and an SMSC of six octets: the PDU is
    // the line after "+CMGR:", its first octet after the real SMSC length.
    const QString pdu = QStringLiteral("0691683108F00004"
                                       "0D91683118325476F8"
                                       "0008"
                                       "70503070400422"
                                       "04"
                                       "4F60597D");
    // The header's 108 does not match this PDU, so the decoder must rely on the PDU itself, not on
    // the header count.
    const QString answer =
        QStringLiteral("AT+CMGR=3\r\r\n+CMGR: 0,,108\r\n") + pdu + QStringLiteral("\r\n\r\nOK\r\n");
    TReceivedSms sms;
    QString why;
    ASSERT_TRUE(DecodeAnswer(answer, &sms, &why)) << why.toStdString();
    EXPECT_EQ(sms.kind, TPduKind::Deliver);
    EXPECT_EQ(sms.sender, QStringLiteral("8613812345678"));
    EXPECT_EQ(sms.text, QStringLiteral("你好"));
    // An answer without a "+CMGR:" line yields an empty PDU line, not the echo or the OK.
    EXPECT_EQ(CmgrPduLine(QStringLiteral("AT+CMGR=1\r\r\nOK\r\n")), QString());
}

TEST(ReceivedPdu, RealModemAnswersDecodeAsExpected) {
    // Skips rather than fails when the fixtures folder is absent.
    if (!HaveFixtures())
        GTEST_SKIP() << "../shared/fixtures/realworld/modem is not there";
    struct Case {
        const char* file;
        TPduKind kind;
        const char* sender;
        const char* text;
        int part; // 0: not a part
    };
    // A null sender or text means that field is not checked; file 04 has an alphanumeric sender,
    // and 23 has an empty text.
    const Case cases[] = {
        {"gammu/at-sms/03.dump", TPduKind::Deliver, "919884280026", "Ok sir", 0},
        {"gammu/at-sms/08.dump", TPduKind::Deliver, "32478746863", "TEST -@@-", 0},
        {"gammu/at-sms/10.dump", TPduKind::Deliver, "32478746863", "Tèätrc @ £.", 0},
        {"gammu/at-sms/23.dump", TPduKind::Deliver, "447970011182", "", 0},
        {"gammu/at-sms/39.dump", TPduKind::Deliver, "9494",
         "llamada perdida de: +34617653167 on 07/08  at  11:19.", 0},
        {"gammu/at-sms/22.dump", TPduKind::Deliver, "420724797276",
         "Ahoj pavle, tak me vcera nikdo neokradl, ani neznasilnil a kupodivu jsem ani neusnula, ac tomu moc "
         "neschazelo:). Ted se chystam pracovat a mozna i na to ",
         1},
        {"gammu/at-sms/04.dump", TPduKind::Deliver, "O2_", nullptr, 0},
        {"gammu/at-sms/24.dump", TPduKind::Submit, "3381449402", "inserisci qui il messaggio....", 0},
        {"gammu/at-sms/30.dump", TPduKind::StatusReport, "666666666666", nullptr, 0},
        {"gammu/at-sms/38.dump", TPduKind::StatusReport, "602396602", nullptr, 0},
        {"gsmmodem/cmgr_status_report.txt", TPduKind::StatusReport, nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TReceivedSms sms;
        QString why;
        ASSERT_TRUE(DecodeAnswer(ReadFixture(QString::fromLatin1(c.file)), &sms, &why)) << why.toStdString();
        EXPECT_EQ(sms.kind, c.kind);
        if (c.sender) {
            EXPECT_EQ(sms.sender, QString::fromUtf8(c.sender));
        }
        if (c.text) {
            EXPECT_EQ(sms.text, QString::fromUtf8(c.text));
        }
        // Only the split message, file 22, may report itself as concatenated; all the others must
        // not.
        EXPECT_EQ(sms.concatenated, c.part != 0);
        if (c.part) {
            EXPECT_EQ(sms.part, c.part);
        }
    }
    TReceivedSms sms;
    ASSERT_TRUE(DecodeAnswer(ReadFixture(QStringLiteral("gammu/at-sms/03.dump")), &sms, nullptr));
    // The same semi-octet timestamp as the unit case above, this time read from a real answer.
    EXPECT_EQ(sms.time, QDateTime(QDate(2007, 5, 3), QTime(7, 4, 40)));
}

TEST(ReceivedPdu, MalformedAnswersAreRefusedWithAReason) {
    if (!HaveFixtures())
        GTEST_SKIP() << "../shared/fixtures/realworld/modem is not there";
    // Each of these answers must be refused and must give a non-empty reason.
    for (const char* file : {"gammu/at-sms-failing/13.dump", "gammu/at-sms-failing/18.dump",
                             "gammu/at-sms-failing/39.dump", "gammu/at-sms-txt/timezone.dump"}) {
        SCOPED_TRACE(file);
        TReceivedSms sms;
        QString why;
        EXPECT_FALSE(DecodeAnswer(ReadFixture(QString::fromLatin1(file)), &sms, &why));
        EXPECT_FALSE(why.isEmpty());
    }
    // A compressed text cannot be read, but the message is whole: it is taken
    // with an empty text, so that it can leave the card.
    TReceivedSms compressed;
    QString why;
    ASSERT_TRUE(DecodeAnswer(ReadFixture(QStringLiteral("gammu/at-sms-failing/35.dump")), &compressed, &why))
        << why.toStdString();
    EXPECT_EQ(compressed.kind, TPduKind::Deliver);
    // The coding byte is kept as received, so the caller can see why the text could not be read.
    EXPECT_EQ(compressed.coding, 0x39);
    EXPECT_TRUE(compressed.textUnreadable);
    EXPECT_EQ(compressed.text, QString());
    EXPECT_FALSE(compressed.sender.isEmpty());
    // Collects the PDUs that the two vector suites list as invalid; each must be refused.
    QStringList invalid;
    for (const QJsonValue& entry :
         ReadJson(QStringLiteral("vectors/modemmanager_3gpp_pdu.json"))[u"invalid"].toArray())
        invalid << entry[u"pdu"].toString();
    for (const QJsonValue& entry :
         ReadJson(QStringLiteral("vectors/python_gsmmodem_pdu.json"))[u"invalid"].toArray())
        invalid << entry[u"pdu"].toString();
    // Guards against a fixture that could not be read making the loop vacuous.
    ASSERT_FALSE(invalid.isEmpty());
    for (const QString& pdu : invalid) {
        TReceivedSms sms;
        EXPECT_FALSE(DecodeSmsPdu(pdu, &sms, nullptr)) << pdu.toStdString();
    }
    // Every cut of a real PDU is refused or decoded, never read past its end.
    const QString whole = CmgrPduLine(ReadFixture(QStringLiteral("gammu/at-sms/22.dump")));
    // Cuts on whole octets only, from an empty string up to one octet short of the full PDU; the
    // result is ignored, because the test only requires that decoding returns for every length.
    for (int length = 0; length < whole.size(); length += 2) {
        TReceivedSms sms;
        DecodeSmsPdu(whole.left(length), &sms, nullptr);
    }
}

TEST(ReceivedPdu, PduVectorsOfOtherSuitesDecode) {
    if (!HaveFixtures())
        GTEST_SKIP() << "../shared/fixtures/realworld/modem is not there";
    const QJsonArray parse =
        ReadJson(QStringLiteral("vectors/modemmanager_3gpp_pdu.json"))[u"parse"].toArray();
    ASSERT_FALSE(parse.isEmpty());
    for (const QJsonValue& entry : parse) {
        const QJsonObject expected = entry[u"expected"].toObject();
        SCOPED_TRACE(entry[u"test"].toString().toStdString());
        TReceivedSms sms;
        QString why;
        ASSERT_TRUE(DecodeSmsPdu(entry[u"pdu"].toString(), &sms, &why)) << why.toStdString();
        QString number = expected[u"number"].toString();
        // The vectors write international numbers with "+", and senders here are kept without it.
        if (number.startsWith(u'+'))
            number.remove(0, 1);
        EXPECT_EQ(sms.sender, number);
        if (expected.contains(u"text")) {
            EXPECT_EQ(sms.text, expected[u"text"].toString());
        } else if (expected.contains(u"data_hex")) {
            // Vectors with data_hex carry 8-bit data, for which the decoder leaves text empty.
            EXPECT_EQ(sms.text, QString()); // 8-bit data has no text
        }
        EXPECT_EQ(sms.concatenated, expected[u"should_concat"].toBool());
    }
}

// The second implementation on this machine, when it is installed.
class GammuCrossCheck : public ::testing::Test {
protected:
    // Skips every test of the fixture unless python3 can import gammu within 20 s; a skip in SetUp
    // means the test body never runs.
    void SetUp() override {
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-c"), QStringLiteral("import gammu")});
        if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
            GTEST_SKIP() << "python3-gammu is not installed";
    }
    // Runs a script with the JSON on standard input; its standard output as JSON.
    QJsonValue run(const char* script, const QJsonValue& input) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script)});
        // The script reads {"in": input} from stdin and must print {"out": ...}; run returns only
        // the "out" value.
        python.write(QJsonDocument(QJsonObject{{QStringLiteral("in"), input}}).toJson());
        // Closing stdin gives the script the end of file that its json.load waits for.
        python.closeWriteChannel();
        EXPECT_TRUE(python.waitForFinished(30000));
        // On failure, the script's stderr is shown with the exit code.
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        // Output that is not JSON, or that has no "out" key, yields an undefined value, and the
        // size checks after it fail.
        return QJsonDocument::fromJson(python.readAllStandardOutput()).object()[u"out"];
    }
};

TEST_F(GammuCrossCheck, OurPdusDecodeToTheSameNumberAndText) {
    const QStringList texts = {QStringLiteral("中"), QStringLiteral("验证码 1234, 请勿泄露。"),
                               QString(70, u'满'), QString(200, u'长') + QStringLiteral("end"),
                               QString::fromUtf8("emoji 😀 ok")};
    QJsonArray pdus;
    for (const QString& text : texts) {
        QJsonArray parts;
        // Every part of a message shares reference 7; gammu joins the parts' text in order.
        for (const TSubmitPdu& part : BuildSubmitPdus(QStringLiteral("13912345678"), text, 7))
            parts.append(part.pdu);
        pdus.append(parts);
    }
    const char* script = R"(
import gammu, json, sys
out = []
for parts in json.load(sys.stdin)['in']:
    decoded = [gammu.DecodePDU(bytes.fromhex(p)) for p in parts]
    out.append({'number': decoded[0]['Number'], 'text': ''.join(d['Text'] for d in decoded),
                'numbers': len(set(d['Number'] for d in decoded))})
print(json.dumps({'out': out}))
)";
    // One entry per text, in the order the texts are given.
    const QJsonArray decoded = run(script, pdus).toArray();
    ASSERT_EQ(decoded.size(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        // gammu reports the 86-prefixed international number with a "+".
        EXPECT_EQ(decoded.at(i)[u"number"].toString(), QStringLiteral("+8613912345678"));
        EXPECT_EQ(decoded.at(i)[u"text"].toString(), texts.at(i));
    }
}

TEST_F(GammuCrossCheck, GammuPdusDecodeInOurs) {
    const char* script = R"(
import gammu, json, sys
out = []
for text, unicode in json.load(sys.stdin)['in']:
    messages = gammu.EncodeSMS({'Class': -1, 'Unicode': unicode,
                                'Entries': [{'ID': 'ConcatenatedTextLong', 'Buffer': text}]})
    pdus = []
    for sms in messages:
        sms['Number'] = '+8613912345678'
        sms['SMSC'] = {'Location': 0, 'Number': '+8613800100500'}
        pdus.append(gammu.EncodePDU(sms).hex())
    out.append(pdus)
print(json.dumps({'out': out}))
)";
    // The false cases let gammu choose the GSM alphabet, including extension-table characters and
    // a long 7-bit text that splits; the true cases force UCS-2.
    const QList<QPair<QString, bool>> cases = {{QStringLiteral("Hello"), false},
                                               {QStringLiteral("Prices: 5€ {x} [y] ~ ^ | \\ end"), false},
                                               {QStringLiteral("7bit long ") + QString(300, u'x'), false},
                                               {QStringLiteral("你好"), true},
                                               {QString(150, u'汉'), true}};
    QJsonArray input;
    for (const auto& c : cases)
        input.append(QJsonArray{c.first, c.second});
    const QJsonArray produced = run(script, input).toArray();
    ASSERT_EQ(produced.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases.at(i).first.left(20).toStdString());
        const QJsonArray parts = produced.at(i).toArray();
        ASSERT_FALSE(parts.isEmpty());
        QString joined;
        for (const QJsonValue& part : parts) {
            TReceivedSms sms;
            QString why;
            ASSERT_TRUE(DecodeSmsPdu(part.toString(), &sms, &why)) << why.toStdString();
            EXPECT_EQ(sms.sender, QStringLiteral("8613912345678"));
            // Only multi-part messages carry a concatenation header here.
            EXPECT_EQ(sms.concatenated, parts.size() > 1);
            joined += sms.text;
        }
        EXPECT_EQ(joined, cases.at(i).first);
    }
}
