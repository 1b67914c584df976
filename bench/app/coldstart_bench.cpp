// The client's start to its login dialog: the real wrenmms from the program
// folder (beside this benchmark), headless, in a fresh program folder with
// its own settings and runtime folders. The client's login probe
// (WRENMMS_EXIT_AT_LOGIN, see app/startup.h) prints a line as the dialog is
// first shown; the time to that line is the start time. The child's peak
// memory (resident set) is reported as a counter.
//
// FirstStart: every start in a new program folder (nothing written yet).
// SecondStart: the program folder and settings left by one earlier start.
// WREN_COLDSTART_CLIENT names another client executable to measure.
#include "app/startup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct TStartResult {
    bool ok = false;
    double secondsToLogin = 0;
    long peakKb = 0;
    std::string failure;
};

std::string ClientPath() {
    // Another build of the client, to compare two builds on one machine.
    const QString other = qEnvironmentVariable("WREN_COLDSTART_CLIENT");
    if (!other.isEmpty())
        return other.toStdString();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("wrenmms")).toStdString();
}

// A private program folder with its own settings and runtime folders.
class TFolder {
public:
    TFolder() {
        QDir(dir_.path()).mkpath(QStringLiteral("home"));
        QDir(dir_.path()).mkpath(QStringLiteral("config"));
        QDir(dir_.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(dir_.path() + QStringLiteral("/run"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    std::vector<std::string> environment() const {
        std::vector<std::string> result;
        for (char** entry = environ; *entry; ++entry) {
            const char* names[] = {"WRENMMS_HOME=", "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=",
                                   "QT_QPA_PLATFORM=", "WRENMMS_EXIT_AT_LOGIN="};
            bool replaced = false;
            for (const char* name : names)
                replaced = replaced || std::strncmp(*entry, name, std::strlen(name)) == 0;
            if (!replaced)
                result.emplace_back(*entry);
        }
        const std::string root = dir_.path().toStdString();
        result.push_back("WRENMMS_HOME=" + root + "/home");
        result.push_back("XDG_CONFIG_HOME=" + root + "/config");
        result.push_back("XDG_RUNTIME_DIR=" + root + "/run");
        result.push_back("QT_QPA_PLATFORM=offscreen");
        result.push_back("WRENMMS_EXIT_AT_LOGIN=1");
        return result;
    }

private:
    QTemporaryDir dir_;
};

// Starts the client, waits for the probe's line, then for its end.
TStartResult StartClient(const TFolder& folder) {
    TStartResult result;
    const std::vector<std::string> environment = folder.environment();
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string program = ClientPath();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        result.failure = "pipe failed";
        return result;
    }
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) {
        result.failure = "fork failed";
        return result;
    }
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, STDERR_FILENO);
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string output;
    bool seen = false;
    const std::string line = std::string(kLoginShownLine) + '\n';
    while (!seen) {
        pollfd poller{out[0], POLLIN, 0};
        if (::poll(&poller, 1, 30000) <= 0)
            break;
        char buffer[512];
        const ssize_t read = ::read(out[0], buffer, sizeof buffer);
        if (read <= 0)
            break;
        output.append(buffer, static_cast<size_t>(read));
        seen = output.find(line) != std::string::npos;
    }
    const auto shown = std::chrono::steady_clock::now();
    if (!seen)
        ::kill(pid, SIGKILL);
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.secondsToLogin = std::chrono::duration<double>(shown - begin).count();
    result.peakKb = usage.ru_maxrss;
    result.ok = seen && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!result.ok)
        result.failure = "the client did not report its login dialog and exit cleanly: " + output;
    return result;
}

void Report(benchmark::State& state, long peakKb) {
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
}

// One timed start in the folder; false (the benchmark skipped) when it failed.
bool TimedStart(benchmark::State& state, const TFolder& folder, long& peakKb) {
    const TStartResult run = StartClient(folder);
    if (!run.ok) {
        state.SkipWithError(run.failure.c_str());
        return false;
    }
    state.SetIterationTime(run.secondsToLogin);
    peakKb = std::max(peakKb, run.peakKb);
    return true;
}

void BM_ClientFirstStart(benchmark::State& state) {
    long peakKb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto folder = std::make_unique<TFolder>();
        state.ResumeTiming();
        if (!TimedStart(state, *folder, peakKb))
            return;
    }
    Report(state, peakKb);
}
BENCHMARK(BM_ClientFirstStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ClientSecondStart(benchmark::State& state) {
    TFolder folder;
    const TStartResult first = StartClient(folder);
    if (!first.ok) {
        state.SkipWithError(first.failure.c_str());
        return;
    }
    long peakKb = 0;
    for (auto _ : state)
        if (!TimedStart(state, folder, peakKb))
            return;
    Report(state, peakKb);
}
BENCHMARK(BM_ClientSecondStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
