// Workbooks that cost something to refuse. An .xls is read by the helper
// process wrenxls: a file on which the reading library faults, a helper that
// crashes, stalls or wants more memory than it may have all end as a refusal
// while this process goes on. An .xlsx whose sheet holds more than memory
// may take stops at the cap, before the memory is spent.
#include "common/sheetreader.h"
#include "sheetfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString kDamaged = QStringLiteral("文件已损坏，不能读取");
const QString kTooLarge = QStringLiteral("表格太大，不能读取");

// Our own small workbook (written by xlwt like the one below) with one
// change: the directory entry of its Workbook stream says its name is 65535
// bytes long, not 18. FreeXL converts that many bytes from a 4 KiB buffer on
// its stack (AddressSanitizer: stack-buffer-underflow in iconv, called from
// freexl_open), then gives up on the file.
QString FaultingFixture() {
    return SourceFolder() + QStringLiteral("/tests/common/fixtures/dirname-overread.xls");
}

// The same change made to a real workbook of another program.
QString MutatedRealFile(const QString& folder) {
    QFile in(RealWorldFile(QStringLiteral("spreadsheets/calamine/date_1904.xls")));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    const quint32 directory = qFromLittleEndian<quint32>(bytes.constData() + 48);
    const qsizetype nameLength = 512 * (directory + 1) + 128 + 64; // second entry: Workbook
    if (bytes.size() < nameLength + 2)
        return {};
    bytes[nameLength] = '\xFF';
    bytes[nameLength + 1] = '\xFF';
    const QString path = folder + QStringLiteral("/mutated.xls");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
        return {};
    return path;
}

// A small .xls whose used range ends at IV65536, the last cell of a BIFF8
// sheet: FreeXL takes a quarter of a gigabyte and seconds to open it.
bool WriteWideXls(const QString& path) {
    QString output;
    return RunPython(
        QStringLiteral("import sys,xlwt\n"
                       "wb=xlwt.Workbook(encoding='utf-8');ws=wb.add_sheet('名单')\n"
                       "ws.write(0,0,'号码');ws.write(1,0,13800138000);ws.write(65535,255,'末')\n"
                       "wb.save(sys.argv[1])\n"),
        {path}, &output);
}

bool WriteSmallXls(const QString& path) {
    return RunPython(QStringLiteral("import sys,xlwt\n"
                                    "wb=xlwt.Workbook(encoding='utf-8');ws=wb.add_sheet('名单')\n"
                                    "ws.write(0,0,'号码');ws.write(1,0,13800138000)\n"
                                    "wb.save(sys.argv[1])\n"),
                     {path});
}

// Reads the first sheet; the refusal, or empty when it read.
QString Refusal(const QString& path, TSheetTable* table = nullptr) {
    TWorkbook book;
    QString error;
    TSheetTable read;
    if (!book.open(path, &error) || !book.readTable(0, table ? table : &read, &error))
        return error;
    return {};
}

// The helper this process started, once it runs; 0 until then.
pid_t RunningHelper() {
    const QString parent = QString::number(getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid …"
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || !line.mid(0, close).contains("(wrenxls"))
            continue;
        if (line.mid(close + 2).split(' ').value(1) == parent.toLatin1())
            return pid;
    }
    return 0;
}

// Does something to the helper as soon as it is running, from a thread of
// its own while the reader waits.
class THelperWatch {
public:
    explicit THelperWatch(std::function<void(pid_t)> action)
        : thread_([this, action] {
              QElapsedTimer timer;
              timer.start();
              while (!stop_ && timer.elapsed() < 20000) {
                  if (const pid_t pid = RunningHelper()) {
                      // Stopped at once, so it cannot finish before the action.
                      kill(pid, SIGSTOP);
                      found_ = pid;
                      action(pid);
                      return;
                  }
                  QThread::usleep(200);
              }
          }) {}
    ~THelperWatch() {
        stop_ = true;
        thread_.join();
    }
    pid_t found() const { return found_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<pid_t> found_{0};
    std::thread thread_;
};

class HostileXls : public ::testing::Test {
protected:
    void SetUp() override { saved_ = TWorkbook::limits(); }
    void TearDown() override { TWorkbook::limits() = saved_; }
    QString file(const QString& name) const { return dir_.filePath(name); }

    QTemporaryDir dir_;
    TWorkbook::TLimits saved_;
};

} // namespace

TEST_F(HostileXls, AFileOnWhichTheReaderFaultsIsDamagedAndTheProgramGoesOn) {
    std::vector<QString> files{FaultingFixture()};
    if (HaveRealWorldFixtures())
        files.push_back(MutatedRealFile(dir_.path()));
    for (const QString& path : files) {
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(Refusal(path), kDamaged) << path.toStdString();
    }
    // Still here, and a sound workbook reads.
    ASSERT_TRUE(WriteSmallXls(file(QStringLiteral("sound.xls"))));
    TSheetTable table;
    EXPECT_EQ(Refusal(file(QStringLiteral("sound.xls")), &table), QString());
    EXPECT_EQ(table.cell(0, 0), QStringLiteral("13800138000"));
}

TEST_F(HostileXls, AHelperThatCrashesOrStallsEndsAsADamagedFile) {
    const QString wide = file(QStringLiteral("wide.xls"));
    ASSERT_TRUE(WriteWideXls(wide));
    TWorkbook::limits().xlsMilliseconds = 1500;
    const struct {
        const char* what;
        std::function<void(pid_t)> action;
    } cases[] = {
        {"crashes", [](pid_t pid) { kill(pid, SIGSEGV), kill(pid, SIGCONT); }},
        {"stalls", [](pid_t) {}},
    };
    for (const auto& c : cases) {
        QElapsedTimer timer;
        timer.start();
        QString reason;
        pid_t helper = 0;
        {
            THelperWatch watch(c.action);
            reason = Refusal(wide);
            helper = watch.found();
        }
        EXPECT_EQ(reason, kDamaged) << c.what;
        EXPECT_LT(timer.elapsed(), 6000) << c.what;
        EXPECT_GT(helper, 0) << c.what << ": no helper process was seen";
        // Ended and reaped, not left behind.
        EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/%1").arg(helper))) << c.what;
    }
}

TEST_F(HostileXls, AHelperThatWantsMoreMemoryThanItMayHaveIsRefused) {
    const QString wide = file(QStringLiteral("wide.xls"));
    const QString small = file(QStringLiteral("small.xls"));
    ASSERT_TRUE(WriteWideXls(wide));
    ASSERT_TRUE(WriteSmallXls(small));
    TWorkbook::limits().xlsMemoryBytes = 96LL * 1024 * 1024;
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Refusal(wide), kTooLarge);
    EXPECT_LT(timer.elapsed(), 5000);
    // The same limit leaves room for an ordinary workbook.
    EXPECT_EQ(Refusal(small), QString());
}

TEST(HostileXlsx, ASheetOfTooManyCellsStopsAtTheCapBeforeTheMemoryIsSpent) {
    QTemporaryDir dir;
    // 8,000 rows of one cell each in the last column: every row is 16,384
    // cells wide once read, a few hundred bytes of zip.
    QByteArray rows;
    for (int row = 1; row <= 8000; ++row)
        rows += QStringLiteral("<row r=\"%1\"><c r=\"XFD%1\"><v>1</v></c></row>").arg(row).toUtf8();
    const QString path = dir.filePath(QStringLiteral("wide.xlsx"));
    ASSERT_TRUE(WritePackage(path, MinimalWorkbook(SheetXml("<sheetData>" + rows + "</sheetData>"))));
    ASSERT_LT(QFileInfo(path).size(), 400 * 1024);
    // The peak of this process starts again from what it holds now.
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    ASSERT_TRUE(reset.open(QIODevice::WriteOnly));
    reset.write("5");
    reset.close();
    // Processor time, not the clock: the machine may be busy with others.
    const auto cpuSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    };
    const double start = cpuSeconds();
    EXPECT_EQ(Refusal(path), kTooLarge);
    EXPECT_LT(cpuSeconds() - start, 4.0);
    QFile status(QStringLiteral("/proc/self/status"));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    qint64 peakKiB = -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            peakKiB = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    EXPECT_GT(peakKiB, 0);
    EXPECT_LT(peakKiB, 300 * 1024) << "peak " << peakKiB / 1024 << " MiB";
}

TEST(HostileXlsx, SharedStringsCountAgainstTheirCap) {
    QTemporaryDir dir;
    QByteArray strings;
    QByteArray cells;
    for (int i = 0; i < 200; ++i) {
        strings += QStringLiteral("<si><t>联系人%1</t></si>").arg(i).toUtf8();
        cells += QStringLiteral("<row r=\"%1\"><c t=\"s\"><v>%2</v></c></row>").arg(i + 1).arg(i).toUtf8();
    }
    QMap<QString, QByteArray> parts = MinimalWorkbook(SheetXml("<sheetData>" + cells + "</sheetData>"));
    parts.insert(QStringLiteral("xl/sharedStrings.xml"),
                 "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + strings +
                     "</sst>");
    const QString path = dir.filePath(QStringLiteral("strings.xlsx"));
    ASSERT_TRUE(WritePackage(path, parts));
    const TWorkbook::TLimits saved = TWorkbook::limits();
    EXPECT_EQ(Refusal(path), QString());
    TWorkbook::limits().maxSharedStringBytes = 4 * 1024;
    EXPECT_EQ(Refusal(path), kTooLarge);
    TWorkbook::limits() = saved;
}
