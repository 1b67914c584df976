#pragma once
// Fetching replies and incoming MMS from the server: one pass takes at most
// 100 SMS and 20 MMS waiting for the account, stores each as a received row
// (folder 4, "接收") linked to the contact with exactly its number, and only
// then marks it fetched on the server, row by row. A row is stored once per
// server id: when a marking call failed and the next pass fetches the row
// again, it is only marked.
//
// GUI thread only: the pass lets the window repaint between rows.
#include <QString>

#include <functional>

// What the receiving window shows while a pass runs.
class TReceiveDisplay {
public:
    virtual ~TReceiveDisplay() = default;
    virtual void showWindow() = 0;
    virtual void setStatus(const QString& text) = 0;
    virtual void setProgress(int maximum, int position) = 0;
};

enum class TReceiveOutcome {
    // Nothing waits on the server.
    NothingPending,
    // The server could not be asked or did not answer the fetch.
    ConnectionFailed,
    Done,
};

struct TReceiveResult {
    TReceiveOutcome outcome = TReceiveOutcome::Done;
    // Rows stored by this pass (rows stored by an earlier pass are not counted).
    int sms = 0;
    int mms = 0;
};

// Marks one fetched row on the server with the statement given; its result
// is not looked at (a row left unmarked comes again and is only marked then).
using TMarkFetched = std::function<void(const QString& statement)>;

struct TReceiveOptions {
    // IsShow: the manual run with the window.
    bool isShow = false;
    TReceiveDisplay* display = nullptr;
    // Default: RemoteExecSql.
    TMarkFetched mark;
    // Runs between rows (default: repaint without taking input).
    std::function<void()> breathe;
};

// One receiving pass for the session's account (DoIt). Database failures
// throw TTextError; the rows stored before stay stored.
TReceiveResult ReceiveMessages(const TReceiveOptions& options);

// True while a pass runs (a second one is not started meanwhile).
bool ReceivingNow();

// The summary of a manual run: "接受到[n]条短信,[m]条彩信".
QString ReceiveSummary(const TReceiveResult& result);
