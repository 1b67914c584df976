#pragma once
// The server's send logs and delivery reports: TFrameSMSLOG, TFrameMMSLOG,
// TFrameSMSLOG2 and TFrameMMSLOG2. Each reads today's rows, the archive,
// the old archive or (send logs) the queue, filtered by number, text and
// submission date, at most 1000 rows. A double click on a send-log row
// opens its detail window.
//
// Thread affinity: GUI thread, like every widget.
#include "receive/ui/serverlistframe.h"
#include "sms/serverlogs.h"

class QLabel;
class QLineEdit;
class QRadioButton;

class TSendLogFrame : public TServerListFrame {
    Q_OBJECT
public:
    TSendLogFrame(const QString& className, TServerLogKind kind, QWidget* parent);

    TServerLogKind kind() const { return kind_; }
    // The source the radio buttons choose.
    TServerLogSource source() const;
    // The statement 查询 sends now (after trimming the filter boxes).
    QString statement() override;
    // Opens the detail window of the current row (send logs only).
    void View1DblClick();

protected:
    QString listName() const override { return ServerLogListName(kind_); }

private:
    TServerLogKind kind_;
    QLineEdit* phoneEdit_;  // Edit1
    QLineEdit* textEdit_;   // Edit2
    QRadioButton* current_; // R1
    QRadioButton* log_;     // R2
    QRadioButton* log2_;    // R3
    QRadioButton* queue_;   // R4 (send logs only)
    QLabel* hint_;
};

class TFrameSMSLOG : public TSendLogFrame {
    Q_OBJECT
public:
    explicit TFrameSMSLOG(QWidget* parent = nullptr);
};

class TFrameMMSLOG : public TSendLogFrame {
    Q_OBJECT
public:
    explicit TFrameMMSLOG(QWidget* parent = nullptr);
};

class TFrameSMSLOG2 : public TSendLogFrame {
    Q_OBJECT
public:
    explicit TFrameSMSLOG2(QWidget* parent = nullptr);
};

class TFrameMMSLOG2 : public TSendLogFrame {
    Q_OBJECT
public:
    explicit TFrameMMSLOG2(QWidget* parent = nullptr);
};

// Puts the send logs, reports, account book and statistics in the frame
// registry under their class names.
void RegisterServerReportFrames();
