// The BIFF (.xls) part of the workbook reader. FreeXL reads the file, but
// in the helper program wrenxls, never in this process: FreeXL reads out of
// bounds on some damaged files. The helper runs with limits on its address
// space and processor time (set in the child before it starts) and a time
// limit on the clock kept here; whatever ends it early (a crash, a limit, a
// stray byte on the pipe) reads as a damaged file.
#include "common/sheetpipe.h"
#include "common/sheetsource.h"
#include "common/system.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
#define WREN_XLS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WREN_XLS_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

// The helper sits beside the running program, as every program of the suite.
QString HelperPath() {
    QString folder;
    if (QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath();
    else
        folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    return folder + QStringLiteral("/wrenxls") + ExecutableSuffix();
}

QString RefusalText(const QByteArray& body) {
    switch (body.isEmpty() ? 0 : static_cast<unsigned char>(body.at(0))) {
    case SheetPipe::Unreadable:
        return QStringLiteral("不能读取这个xls文件，请在Excel中另存为xlsx格式后再打开");
    case SheetPipe::Protected:
        return SheetText::kEncrypted;
    case SheetPipe::TooLarge:
        return SheetText::kTooLarge;
    case SheetPipe::NoSheet:
        return SheetText::kNoSheet;
    default:
        return SheetText::kDamaged;
    }
}

// One run of the helper: started under the limits, read frame by frame
// until its end, the time limit, or something that is no frame.
class THelperRun {
public:
    THelperRun() : deadline_(TWorkbook::limits().xlsMilliseconds) {}
    ~THelperRun() { stop(); }
    THelperRun(const THelperRun&) = delete;
    THelperRun& operator=(const THelperRun&) = delete;

    bool start(const QStringList& arguments, QString* errorText) {
        const QString program = HelperPath();
        if (!QFileInfo(program).isExecutable()) {
            SetSheetError(errorText, QStringLiteral("缺少读取xls文件的程序wrenxls，请重新安装"));
            return false;
        }
        const TWorkbook::TLimits& limits = TWorkbook::limits();
        const rlim_t memory = static_cast<rlim_t>(limits.xlsMemoryBytes);
        const rlim_t seconds = static_cast<rlim_t>(std::max(limits.xlsCpuSeconds, 1));
        // Runs in the child between fork and exec: system calls only.
        process_.setChildProcessModifier([memory, seconds] {
            const rlimit none{0, 0};
            setrlimit(RLIMIT_CORE, &none);
            const rlimit cpu{seconds, seconds + 1};
            setrlimit(RLIMIT_CPU, &cpu);
#ifndef WREN_XLS_ADDRESS_SANITIZER
            // The address sanitizer reserves far more address space than it uses.
            const rlimit space{memory, memory};
            setrlimit(RLIMIT_AS, &space);
#else
            (void)memory;
#endif
        });
        // Nothing of this process's environment goes along.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        process_.setProcessEnvironment(environment);
        process_.setStandardInputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(program, arguments, QIODevice::ReadOnly);
        if (!process_.waitForStarted(static_cast<int>(std::max<qint64>(deadline_.remainingTime(), 1)))) {
            SetSheetError(errorText, QStringLiteral("不能启动读取xls文件的程序wrenxls"));
            return false;
        }
        return true;
    }

    // The next frame; false at the end of the output, at the time limit or
    // on bytes that are no frame.
    bool next(SheetPipe::TFrame* kind, QByteArray* body) {
        for (;;) {
            if (buffer_.size() - used_ >= 5) {
                const char* head = buffer_.constData() + used_;
                const quint32 size = qFromLittleEndian<quint32>(head + 1);
                if (size > SheetPipe::kMaxBody)
                    return false;
                if (buffer_.size() - used_ >= 5 + static_cast<qsizetype>(size)) {
                    *kind = static_cast<SheetPipe::TFrame>(static_cast<unsigned char>(head[0]));
                    *body = buffer_.mid(used_ + 5, size);
                    used_ += 5 + static_cast<qsizetype>(size);
                    return true;
                }
            }
            if (used_ > 0) {
                buffer_.remove(0, used_);
                used_ = 0;
            }
            if (finished_)
                return false;
            if (deadline_.hasExpired())
                return false;
            if (!process_.waitForReadyRead(
                    static_cast<int>(std::max<qint64>(deadline_.remainingTime(), 1))) &&
                process_.state() == QProcess::NotRunning)
                finished_ = true;
            buffer_ += process_.readAllStandardOutput();
        }
    }

    // Ends the helper, whatever it was doing.
    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QProcess process_;
    QDeadlineTimer deadline_;
    QByteArray buffer_;
    qsizetype used_ = 0;
    bool finished_ = false;
};

QString CellText(SheetPipe::TFrame kind, const QByteArray& value) {
    if (kind == SheetPipe::Integer && value.size() == 4)
        return QString::number(qFromLittleEndian<qint32>(value.constData()));
    if (kind == SheetPipe::Number && value.size() == 8) {
        double number = 0;
        std::memcpy(&number, value.constData(), sizeof number);
        return NumberText(number);
    }
    return QString::fromUtf8(value);
}

class TXlsSource : public TSheetSource {
public:
    explicit TXlsSource(const QString& file) : file_(file) {}

    bool open(QString* errorText) {
        THelperRun helper;
        if (!helper.start({file_}, errorText))
            return false;
        SheetPipe::TFrame kind{};
        QByteArray body;
        while (helper.next(&kind, &body)) {
            if (kind == SheetPipe::Sheet) {
                names_ << QString::fromUtf8(body);
            } else if (kind == SheetPipe::End) {
                return true;
            } else {
                SetSheetError(errorText,
                              kind == SheetPipe::Refused ? RefusalText(body) : SheetText::kDamaged);
                return false;
            }
        }
        SetSheetError(errorText, SheetText::kDamaged);
        return false;
    }

    QStringList sheetNames() const override { return names_; }

    bool readRows(int sheet, const TWorkbook::TRowHandler& onRow, QString* errorText) override {
        if (sheet < 0 || sheet >= names_.size()) {
            SetSheetError(errorText, SheetText::kNoSheet);
            return false;
        }
        THelperRun helper;
        if (!helper.start({file_, QString::number(sheet)}, errorText))
            return false;
        TSheetRow row;
        auto deliver = [&]() { return row.cells.isEmpty() || onRow(row); };
        SheetPipe::TFrame kind{};
        QByteArray body;
        while (helper.next(&kind, &body)) {
            switch (kind) {
            case SheetPipe::Row: {
                const int number = body.size() == 4 ? qFromLittleEndian<qint32>(body.constData()) : 0;
                if (number <= row.number || number > kSheetMaxRows) {
                    SetSheetError(errorText, SheetText::kDamaged);
                    return false;
                }
                if (!deliver())
                    return true;
                row.number = number;
                row.cells.clear();
                break;
            }
            case SheetPipe::Integer:
            case SheetPipe::Number:
            case SheetPipe::Text: {
                const int column = body.size() >= 2 ? qFromLittleEndian<quint16>(body.constData()) : -1;
                if (row.number == 0 || column < row.cells.size() || column >= kSheetMaxColumns) {
                    SetSheetError(errorText, SheetText::kDamaged);
                    return false;
                }
                const QString text = CellText(kind, body.mid(2));
                if (text.isEmpty())
                    break;
                if (row.cells.size() < column)
                    row.cells.resize(column);
                row.cells << text;
                break;
            }
            case SheetPipe::End:
                deliver();
                return true;
            case SheetPipe::Refused:
                SetSheetError(errorText, RefusalText(body));
                return false;
            default:
                SetSheetError(errorText, SheetText::kDamaged);
                return false;
            }
        }
        SetSheetError(errorText, SheetText::kDamaged);
        return false;
    }

private:
    QString file_;
    QStringList names_;
};

} // namespace

std::unique_ptr<TSheetSource> OpenXlsSource(const QString& file, bool encryptedPackage, QString* errorText) {
    auto source = std::make_unique<TXlsSource>(file);
    if (!source->open(errorText)) {
        // Whatever the helper made of it, such a file is no BIFF workbook.
        if (encryptedPackage)
            SetSheetError(errorText, SheetText::kEncrypted);
        return nullptr;
    }
    return source;
}
