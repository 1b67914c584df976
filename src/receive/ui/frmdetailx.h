#pragma once
// The detail windows of the send logs, "短信详细" and "彩信详细": the
// current row of the log's data set, read-only, with a navigator (first,
// prior, next, last), and buttons that start a new SMS (or MMS) to the same
// numbers.
//
// Thread affinity: GUI thread, like every widget.
#include "remote/clientdataset.h"

#include <QDialog>

#include <functional>
#include <vector>

class QButtonGroup;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

class TFrmDetailXBase : public QDialog {
    Q_OBJECT
public:
    TFrmDetailXBase(TClientDataSet& dataSet, bool mms, QWidget* parent);

    // Steps through the data set's rows in this order (the grid's, as the
    // operator sees them) and tells follow each position it shows, so the
    // grid follows. Without it the data set's own order is walked.
    void setRowOrder(std::vector<int> rows, std::function<void(int position)> follow);

    // Shows the data set's current row.
    void showRecord();
    void BtnFirstClick();
    void BtnPriorClick();
    void BtnNextClick();
    void BtnLastClick();
    // Opens the SMS composer with the row's numbers.
    void BtnSMSClick();

private:
    QString text(const char* field) const;
    // Position of the current row in the walk, and a move to another.
    int position() const;
    void moveTo(int position);

    TClientDataSet& dataSet_;
    std::vector<int> order_;
    std::function<void(int)> follow_;
    bool mms_;
    QPlainTextEdit* phones_;            // MemoPhone
    QLineEdit* created_;                // EditCreateDate
    QLineEdit* sent_;                   // EditSendDate
    QLineEdit* delayed_;                // EditDelayDate
    QLineEdit* status_;                 // EditStatus
    QPlainTextEdit* content_ = nullptr; // MemoContent (SMS)
    QLineEdit* title_ = nullptr;        // EditTitle (MMS)
    QLineEdit* length_ = nullptr;       // EditLen (MMS)
    QButtonGroup* flags_;               // RadioGroup1
    QToolButton* first_;                // BtnFirst
    QToolButton* prior_;                // BtnPrior
    QToolButton* next_;                 // BtnNext
    QToolButton* last_;                 // BtnLast
    QPushButton* smsButton_;            // BtnSMS
    QPushButton* mmsButton_;            // BtnMMS
};

class TFrmSmsDetailX : public TFrmDetailXBase {
    Q_OBJECT
public:
    TFrmSmsDetailX(TClientDataSet& dataSet, QWidget* parent) : TFrmDetailXBase(dataSet, false, parent) {}
};

class TFrmMmsDetailX : public TFrmDetailXBase {
    Q_OBJECT
public:
    TFrmMmsDetailX(TClientDataSet& dataSet, QWidget* parent) : TFrmDetailXBase(dataSet, true, parent) {}
};
