/*
 * Turns the process's argument list into one command and runs it against a store opened from --db.
 * Parse splits the arguments into bare words, valued options and valueless switches; the first
 * word picks a handler in RunWnServer, and helpers such as Required, Number and Share read and
 * check option values, throwing TUsageError on misuse. Most handlers open a TServerStore and hand
 * store.Lock() to the account, seeding, injection or tool functions, then print one result line.
 * Serve instead builds the RPC service, the HTTP front and the delivery loop and blocks until
 * SIGINT or SIGTERM. A TUsageError ends with exit code 2 and a TServerError with 1.
 */
#include "server/commandline.h"

#include "server/accounts.h"
#include "server/delivery.h"
#include "server/httpfront.h"
#include "server/rpcservice.h"
#include "server/seeding.h"
#include "server/sessions.h"
#include "server/statements.h"

#include <QFile>
#include <QHash>

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace {
// The text is only printed; the defaults it quotes are not read from it, so changing a default
// elsewhere leaves this text as it is.
const char* const kUsage = R"(wnserver - the reference provider server for WrenMMS

Usage:
  wnserver serve --db FILE --listen HOST:PORT [--cert PEM --key PEM]
                 [--send-delay SECONDS] [--report-delay SECONDS] [--failure-share 0..1]
                 [--session-idle MINUTES] [--lockout-failures N] [--lockout-seconds SECONDS]
                 [--request-timeout SECONDS] [--max-connections N]
                 [--max-connections-per-address N] [--threads N]
                 [--max-sessions-per-account N] [--max-sessions N]
      Serves JSON-RPC over HTTP POST at /rpc; creates FILE when missing.
      --db takes a SQLite file or a PostgreSQL URL
      (postgresql://USER@HOST:PORT/NAME?sslmode=verify-full, every command
      takes it); several instances may serve one PostgreSQL database.
      A request must arrive whole within --request-timeout (default 10);
      at most --max-connections (4096) are open, --max-connections-per-address
      (32) from one client address, served by --threads (8) threads; bodies
      over 2 MiB are refused. An account keeps at most
      --max-sessions-per-account (16) sessions and the server
      --max-sessions (20000): a login past either ends the session unused
      the longest.
      Port 0 picks a free port; the first line printed names the address.
      Plain HTTP is only served on a loopback address; anywhere else give
      --cert and --key (PEM files) to serve HTTPS.
  wnserver demo --db FILE [--corp ID] [--cell NUMBER] [--password PW]
      Adds a demo account with a few months of send logs, reports, books
      and statistics, phrases, an address book, recharge cards and a few
      waiting replies, and prints how to log in.
  wnserver history --db FILE --corp ID [--days N]
      Writes N days (default 90) of made-up sending history for an account:
      send logs with delivery reports, the account book, daily statistics
      and a few queued batches; the account's balances end where it leaves them.
  wnserver account add --db FILE --corp ID --cell NUMBER --password-file FILE
                 [--balance N] [--mms-balance N] [any option of account set]
  wnserver account set --db FILE --corp ID [--password-file FILE] [--cell NUMBER]
                 [--balance N] [--mms-balance N] [--flag N] [--can-report N]
                 [--hide-phone N] [--fee-count N] [--fee-count-long N]
                 [--sh-count N] [--mms-sh-count N] [--is-qm N] [--qm TEXT]
      Balance changes are written to the account book.
  wnserver inject-sms --db FILE --corp ID --phone N --text T [--ext E]
  wnserver inject-mms --db FILE --corp ID --phone N --title T --file PKG.tms [--ext E]
      Leaves a reply or an incoming MMS waiting for the account.
  wnserver card add --db FILE --card NUMBER --password-file FILE --amount N
      --password-file reads the password from the first line of FILE, or
      from standard input when FILE is "-". --password PW does the same from
      the command line, where other users of the machine can read it (ps,
      /proc, shell history): keep it for tests and throw-away databases.
  wnserver keyword add --db FILE --word WORD
  wnserver setting set --db FILE --name NAME --value N      (e.g. MAXNO)
  wnserver review --db FILE --batch ID [--mms] (--approve | --reject)
      Releases or cancels (and pays back) a batch held for review.
  wnserver statements
      Lists the statement shapes the server accepts.
  wnserver --help
)";

// The parsed command line: words holds the positional arguments in order (words[0] the command,
// words[1] its action), options maps each "--name" to the argument after it, and flags holds the
// valueless switches. A repeated option keeps its last value because QHash::insert replaces.
struct TArgs {
    QStringList words;
    QHash<QString, QString> options;
    QStringList flags;

    // True even for an empty value, which is why Required also checks for emptiness.
    bool has(const QString& name) const { return options.contains(name); }
    // An absent option reads as an empty string.
    QString value(const QString& name) const { return options.value(name); }
};

// The command line itself was wrong; RunWnServer reports it with exit code 2 and a pointer to
// --help, unlike TServerError, which exits with 1.
class TUsageError : public std::runtime_error {
public:
    explicit TUsageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Only the five names in switches stand alone; any other argument starting with "--" takes the
// next argument as its value, even one that itself starts with "--". For example "--corp --cell 5"
// gives --corp the value "--cell" and makes "5" a word. A valued option as the last argument
// throws.
TArgs Parse(const QStringList& arguments) {
    static const QStringList switches{QStringLiteral("--help"), QStringLiteral("-h"), QStringLiteral("--mms"),
                                      QStringLiteral("--approve"), QStringLiteral("--reject")};
    TArgs args;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& item = arguments.at(i);
        if (switches.contains(item)) {
            args.flags.append(item);
        } else if (item.startsWith(QLatin1String("--"))) {
            if (i + 1 >= arguments.size())
                throw TUsageError(QStringLiteral("%1 needs a value").arg(item));
            args.options.insert(item, arguments.at(++i));
        } else {
            args.words.append(item);
        }
    }
    return args;
}

// An absent option and an empty one are both missing, so "--db ''" fails here.
QString Required(const TArgs& args, const QString& name) {
    if (!args.has(name) || args.value(name).isEmpty())
        throw TUsageError(QStringLiteral("%1 is required").arg(name));
    return args.value(name);
}

// An absent option reads as an empty string, which toLongLong rejects, so a missing number fails
// with "needs a whole number" rather than "is required", as with card add without --amount.
qint64 Number(const TArgs& args, const QString& name) {
    bool ok = false;
    const qint64 value = args.value(name).toLongLong(&ok);
    if (!ok)
        throw TUsageError(QStringLiteral("%1 needs a whole number").arg(name));
    return value;
}

// Nothing only when the option is absent; a present value that is not a whole number still throws.
std::optional<qint64> OptionalNumber(const TArgs& args, const QString& name) {
    if (!args.has(name))
        return std::nullopt;
    return Number(args, name);
}

double Share(const TArgs& args, const QString& name, double fallback) {
    if (!args.has(name))
        return fallback;
    bool ok = false;
    const double value = args.value(name).toDouble(&ok);
    // Both ends are allowed: 0 and 1 pass, 1.5 or -0.1 throw.
    if (!ok || value < 0 || value > 1)
        throw TUsageError(QStringLiteral("%1 needs a number from 0 to 1").arg(name));
    return value;
}

// The password of --password-file (its first line; "-" reads standard
// input) or of --password; nothing when neither is given.
std::optional<QString> Password(const TArgs& args) {
    const bool fromFile = args.has(QStringLiteral("--password-file"));
    // Giving both is refused rather than letting one silently win.
    if (fromFile && args.has(QStringLiteral("--password")))
        throw TUsageError(QStringLiteral("give --password or --password-file, not both"));
    if (!fromFile) {
        // An empty --password value comes back as an empty string, not as nothing; callers decide
        // whether that is allowed.
        if (args.has(QStringLiteral("--password")))
            return args.value(QStringLiteral("--password"));
        return std::nullopt;
    }
    const QString name = args.value(QStringLiteral("--password-file"));
    QFile file;
    // "-" wraps the process's standard input with the QFile::open(FILE*, ...) overload; otherwise
    // the comma expression sets the path before opening it.
    const bool opened = name == QLatin1String("-") ? file.open(stdin, QIODevice::ReadOnly)
                                                   : (file.setFileName(name), file.open(QIODevice::ReadOnly));
    if (!opened)
        throw TServerError(QStringLiteral("cannot read the password from %1").arg(name));
    // Only the first line is used, and at most 4096 bytes of it.
    QByteArray line = file.readLine(4096);
    // Both characters are stripped so files with CRLF line ends give the same password; characters
    // other than line ends are kept.
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // An empty first line or empty input is an error, not an empty password.
    if (line.isEmpty())
        throw TServerError(QStringLiteral("no password in %1").arg(name));
    return QString::fromUtf8(line);
}

// Each field stays nullopt unless its option is given. Every numeric option present must parse, so
// one bad value fails the whole command before any account is written. The password, and with "-"
// standard input, is read here.
TAccountFields Fields(const TArgs& args) {
    TAccountFields fields;
    if (args.has(QStringLiteral("--cell")))
        fields.cell = args.value(QStringLiteral("--cell"));
    fields.password = Password(args);
    if (args.has(QStringLiteral("--qm")))
        fields.qm = args.value(QStringLiteral("--qm"));
    fields.balance = OptionalNumber(args, QStringLiteral("--balance"));
    fields.mmsBalance = OptionalNumber(args, QStringLiteral("--mms-balance"));
    fields.flag = OptionalNumber(args, QStringLiteral("--flag"));
    fields.canReport = OptionalNumber(args, QStringLiteral("--can-report"));
    fields.hidePhone = OptionalNumber(args, QStringLiteral("--hide-phone"));
    fields.feeCount = OptionalNumber(args, QStringLiteral("--fee-count"));
    fields.feeCountLong = OptionalNumber(args, QStringLiteral("--fee-count-long"));
    fields.shCount = OptionalNumber(args, QStringLiteral("--sh-count"));
    fields.mmsShCount = OptionalNumber(args, QStringLiteral("--mms-sh-count"));
    fields.isQm = OptionalNumber(args, QStringLiteral("--is-qm"));
    return fields;
}

// Flushes after each line so a process reading the output, such as the "listening on" line, sees
// it at once.
void Print(const QString& line) {
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

int Serve(const TArgs& args) {
    TListenOptions listen;
    if (!ParseListenAddress(Required(args, QStringLiteral("--listen")), &listen))
        throw TUsageError(QStringLiteral("--listen needs HOST:PORT"));
    listen.certFile = args.value(QStringLiteral("--cert"));
    listen.keyFile = args.value(QStringLiteral("--key"));
    TServerConfig config;
    // Options left out keep TServerConfig's own values.
    if (args.has(QStringLiteral("--send-delay")))
        config.sendDelaySeconds = static_cast<int>(Number(args, QStringLiteral("--send-delay")));
    if (args.has(QStringLiteral("--report-delay")))
        config.reportDelaySeconds = static_cast<int>(Number(args, QStringLiteral("--report-delay")));
    config.failureShare = Share(args, QStringLiteral("--failure-share"), config.failureShare);
    if (args.has(QStringLiteral("--session-idle")))
        config.sessionIdleMinutes = static_cast<int>(Number(args, QStringLiteral("--session-idle")));
    if (args.has(QStringLiteral("--lockout-failures")))
        config.lockoutFailures = static_cast<int>(Number(args, QStringLiteral("--lockout-failures")));
    if (args.has(QStringLiteral("--lockout-seconds")))
        config.lockoutSeconds = static_cast<int>(Number(args, QStringLiteral("--lockout-seconds")));

    // Signals are taken by one thread of their own, so every other thread
    // (the HTTP workers, the delivery loop) must start with them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Done here, before any other thread is started, because new threads inherit the signal mask
    // of the thread that creates them; the watcher below then takes the signals with sigwait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    TFrontLimits limits;
    // Accepts 1 to 100000 inclusive and leaves the default in place when the option is absent.
    const auto positive = [&args](const QString& name, int* value) {
        if (!args.has(name))
            return;
        const qint64 number = Number(args, name);
        if (number < 1 || number > 100000)
            throw TUsageError(QStringLiteral("%1 needs a number from 1 to 100000").arg(name));
        *value = static_cast<int>(number);
    };
    positive(QStringLiteral("--request-timeout"), &limits.requestSeconds);
    positive(QStringLiteral("--max-connections"), &limits.maxConnections);
    positive(QStringLiteral("--max-connections-per-address"), &limits.maxConnectionsPerAddress);
    positive(QStringLiteral("--threads"), &limits.threads);
    // The cap comes after the range check, so --threads 300 passes and gives 256 threads, and the
    // store below then opens 258 connections.
    limits.threads = std::min(limits.threads, 256);
    positive(QStringLiteral("--max-sessions-per-account"), &config.maxSessionsPerAccount);
    positive(QStringLiteral("--max-sessions"), &config.maxSessions);

    // A connection for each serving thread and the delivery pass.
    TServerStore store(Required(args, QStringLiteral("--db")), limits.threads + 2);
    // Instances on PostgreSQL share the sessions, which outlive any one of
    // them; the one process of a SQLite file asks for new logins.
    if (store.dialect() == TDbDialect::Sqlite)
        TSessions::forgetAll(store.Lock());
    // The front is bound before the delivery loop is created, so a bind failure returns 1 before
    // any delivery thread exists.
    TRpcService service(store, config);
    THttpFront front(service, limits);
    QString error;
    if (!front.bind(listen, &error)) {
        // The bind error is printed without the usage hint and ends with exit code 1.
        std::fprintf(stderr, "wnserver: %s\n", error.toUtf8().constData());
        return 1;
    }
    // Locals are destroyed in reverse order, so on return the delivery loop goes first and the
    // store last.
    TDeliveryLoop delivery(store, config);
    // Captures the front by reference and the signal set by copy; the first SIGINT or SIGTERM
    // calls front.stop(), after which run() returns and Serve prints "stopped".
    std::thread watcher([&front, stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        front.stop();
    });
    // Detached so that Serve never waits for it.
    watcher.detach();
    // Printed only after a successful bind; front.url() carries the address actually bound, so
    // with port 0 it names the picked port.
    Print(QStringLiteral("wnserver listening on %1").arg(front.url()));
    front.run();
    Print(QStringLiteral("wnserver stopped"));
    return 0;
}

// --corp and --db are checked before the action, so "account foo" without --corp reports the
// missing --corp first.
int Account(const TArgs& args) {
    const QString action = args.words.value(1);
    const QString corp = Required(args, QStringLiteral("--corp"));
    TServerStore store(Required(args, QStringLiteral("--db")));
    if (action == QLatin1String("add")) {
        // Called only for its check; Fields reads the value again.
        Required(args, QStringLiteral("--cell"));
        const TAccountFields fields = Fields(args);
        // The message names --password-file, though --password also satisfies this check.
        if (!fields.password)
            throw TUsageError(QStringLiteral("--password-file is required"));
        AddAccount(store.Lock(), corp, fields);
        Print(QStringLiteral("account %1 added").arg(corp));
    } else if (action == QLatin1String("set")) {
        SetAccount(store.Lock(), corp, Fields(args));
        Print(QStringLiteral("account %1 changed").arg(corp));
    } else {
        throw TUsageError(QStringLiteral("account add or account set"));
    }
    return 0;
}

// Any of --corp, --cell and --password left out keeps TDemoAccount's own value; the password is
// taken only from the command line, and --password-file is not read here.
int Demo(const TArgs& args) {
    TServerStore store(Required(args, QStringLiteral("--db")));
    TDemoAccount account;
    if (args.has(QStringLiteral("--corp")))
        account.corpId = args.value(QStringLiteral("--corp"));
    if (args.has(QStringLiteral("--cell")))
        account.cell = args.value(QStringLiteral("--cell"));
    if (args.has(QStringLiteral("--password")))
        account.password = args.value(QStringLiteral("--password"));
    // Prints every line SeedDemo returns, such as how to log in.
    for (const QString& line : SeedDemo(store.Lock(), account))
        Print(line);
    return 0;
}

int History(const TArgs& args) {
    TServerStore store(Required(args, QStringLiteral("--db")));
    // Defaults to 90 days; the range 1 to 3650 is checked only after the store has been opened.
    const qint64 days = args.has(QStringLiteral("--days")) ? Number(args, QStringLiteral("--days")) : 90;
    if (days < 1 || days > 3650)
        throw TUsageError(QStringLiteral("--days must be between 1 and 3650"));
    const qint64 rows = SeedHistory(store.Lock(), Required(args, QStringLiteral("--corp")),
                                    static_cast<int>(days), QDateTime::currentDateTime());
    // Prints the count that SeedHistory returns.
    Print(QString::number(rows));
    return 0;
}

// --ext is optional and passed as an empty string when absent. For an MMS the package file is read
// whole into memory. The id returned by the injection is printed.
int Inject(const TArgs& args, bool mms) {
    TServerStore store(Required(args, QStringLiteral("--db")));
    const QString corp = Required(args, QStringLiteral("--corp"));
    const QString phone = Required(args, QStringLiteral("--phone"));
    qint64 id = 0;
    if (mms) {
        QFile file(Required(args, QStringLiteral("--file")));
        if (!file.open(QIODevice::ReadOnly))
            throw TServerError(QStringLiteral("cannot read %1").arg(file.fileName()));
        id = InjectMms(store.Lock(), corp, phone, Required(args, QStringLiteral("--title")), file.readAll(),
                       args.value(QStringLiteral("--ext")));
    } else {
        id = InjectSms(store.Lock(), corp, phone, Required(args, QStringLiteral("--text")),
                       args.value(QStringLiteral("--ext")));
    }
    Print(QString::number(id));
    return 0;
}

// Needs no database. Query shapes print as GetSql, Value shapes as GetValue and all other kinds as
// ExecSql, each optional tail indented beneath its shape.
int ListStatements() {
    for (const TStatementShape& shape : StatementShapes()) {
        const char* kind = shape.kind == TStatementKind::Query   ? "GetSql"
                           : shape.kind == TStatementKind::Value ? "GetValue"
                                                                 : "ExecSql";
        Print(QStringLiteral("%1 (%2): %3")
                  .arg(QLatin1String(shape.id), QLatin1String(kind), QString::fromUtf8(shape.pattern)));
        for (const TShapeTail& tail : shape.tails)
            Print(QStringLiteral("    [optional] %1").arg(QString::fromUtf8(tail.pattern)));
    }
    return 0;
}

// The fallback for every first word not matched earlier, so the store is opened first even for an
// unknown command: "wnserver foo" without --db reports "--db is required" rather than "unknown
// command".
int Tools(const TArgs& args) {
    const QString command = args.words.value(0);
    TServerStore store(Required(args, QStringLiteral("--db")));
    if (command == QLatin1String("card") && args.words.value(1) == QLatin1String("add")) {
        const std::optional<QString> password = Password(args);
        // Unlike account add, an empty --password is refused here too.
        if (!password || password->isEmpty())
            throw TUsageError(QStringLiteral("--password-file is required"));
        AddCard(store.Lock(), Required(args, QStringLiteral("--card")), *password,
                Number(args, QStringLiteral("--amount")));
    } else if (command == QLatin1String("keyword") && args.words.value(1) == QLatin1String("add")) {
        AddKeyword(store.Lock(), Required(args, QStringLiteral("--word")));
    } else if (command == QLatin1String("setting") && args.words.value(1) == QLatin1String("set")) {
        SetSetting(store.Lock(), Required(args, QStringLiteral("--name")),
                   Number(args, QStringLiteral("--value")));
    } else if (command == QLatin1String("review")) {
        const bool approve = args.flags.contains(QStringLiteral("--approve"));
        // Equal means both switches or neither were given, and both cases are refused.
        if (approve == args.flags.contains(QStringLiteral("--reject")))
            throw TUsageError(QStringLiteral("review needs --approve or --reject"));
        // A missing --batch fails in Number with "needs a whole number"; --mms picks the MMS
        // batch.
        ReviewBatch(store.Lock(), Number(args, QStringLiteral("--batch")),
                    args.flags.contains(QStringLiteral("--mms")), approve);
    } else {
        throw TUsageError(QStringLiteral("unknown command: %1").arg(args.words.join(u' ')));
    }
    // Printed after any tool succeeds; failures leave through the exceptions.
    Print(QStringLiteral("done"));
    return 0;
}
} // namespace

// words[0] must be the command; anything before it would be read as the command.
int RunWnServer(const QStringList& arguments) {
    try {
        const TArgs args = Parse(arguments);
        if (args.flags.contains(QStringLiteral("--help")) || args.flags.contains(QStringLiteral("-h")) ||
            args.words.isEmpty()) {
            // With no words and no switches the usage goes to stderr with exit 2; --help or -h, or
            // switches without words such as a lone --mms, print to stdout with exit 0. Options
            // alone, like "--db x", count as no words and no switches, so they give exit 2.
            std::fputs(kUsage, args.words.isEmpty() && args.flags.isEmpty() ? stderr : stdout);
            return args.words.isEmpty() && args.flags.isEmpty() ? 2 : 0;
        }
        const QString command = args.words.first();
        if (command == QLatin1String("serve"))
            return Serve(args);
        if (command == QLatin1String("account"))
            return Account(args);
        if (command == QLatin1String("demo"))
            return Demo(args);
        if (command == QLatin1String("history"))
            return History(args);
        if (command == QLatin1String("inject-sms"))
            return Inject(args, false);
        if (command == QLatin1String("inject-mms"))
            return Inject(args, true);
        if (command == QLatin1String("statements"))
            return ListStatements();
        // Every other word, unknown ones included, goes to Tools, which reports what it does not
        // know.
        return Tools(args);
    } catch (const TUsageError& error) {
        std::fprintf(stderr, "wnserver: %s\nRun \"wnserver --help\" for the commands.\n", error.what());
        return 2;
    } catch (const TServerError& error) {
        std::fprintf(stderr, "wnserver: %s\n", error.what());
        return 1;
    }
}
