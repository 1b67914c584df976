#pragma once
// The detail windows of the message lists: "短信详细" (TFrmSMSD) and
// "彩信详细" (TFrmMMSD) show the list's current row read-only; moving to the
// first, previous, next or last row moves the list too.
#include "sms/ui/framesms.h"

#include <QDialog>
#include <QMap>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class TFrmMessageDetail : public QDialog {
    Q_OBJECT
public:
    TFrmMessageDetail(QWidget* owner, TMessageKind kind, TListModel& list, TListGrid& grid);
    ~TFrmMessageDetail() override;

    // The list row shown (-1 when none).
    int row() const { return row_; }
    // Its key: the window stays on that row when the list is read again.
    qint64 id() const { return id_; }
    // Moves the list and the window: first, prior, next, last.
    void moveTo(int gridRow);
    void First();
    void Prior();
    void Next();
    void Last();
    // "联系人信息": the contact record of the row's PID; a contact that is
    // gone leaves the row without one.
    void BtnPeopleClick();
    // "预览彩信": the row's package in the viewer.
    void BtnPreviewClick();
    void reply(TMessageKind composer);
    // The value shown for a field (tests).
    QString shown(const QString& field) const;
    bool fieldVisible(const QString& field) const;

protected:
    QPushButton* previewButton_ = nullptr; // BtnPreview (MMS)

private:
    void addField(const char* field, const QString& caption, bool memo = false, const QString& colour = {});
    void showRow();
    int gridRow() const;

    TMessageKind kind_;
    TListModel& list_;
    TListGrid& grid_;
    int row_ = -1;
    qint64 id_ = -1;
    bool changing_ = false;
    struct TFieldBox {
        QLabel* label;
        QWidget* box;
    };
    QMap<QString, TFieldBox> boxes_;
    QPushButton* peopleButton_;  // BtnPeople "联系人信息"
    QPushButton* backButton_;    // BtnBack
    QPushButton* backMmsButton_; // BtnBackMMS
};

class TFrmSMSD : public TFrmMessageDetail {
    Q_OBJECT
public:
    TFrmSMSD(QWidget* owner, TListModel& list, TListGrid& grid)
        : TFrmMessageDetail(owner, TMessageKind::Sms, list, grid) {}
};
