#pragma once
// The recipient side of a composer: the group tree (drag a group onto the
// contact grid to tick its contacts, or onto the number box to add their
// numbers), the grid of ticked contacts with the pickers and the selection
// menu, and the number box with its file, filter and paste handling. It
// knows nothing of the message: a composer asks it for the recipients.
//
// Thread affinity: GUI thread, like every widget.
#include "ui/listframe/listops.h"

#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMimeData;
class QPushButton;
class QStandardItemModel;
class QTreeView;

// A group of the tree as it is dragged.
struct TGroupNode {
    qint64 id = 0;
    qint64 upid = 0;
    qint64 sysId = 0;
};
// The drag data of a group ("ID;UPID;SYSID") and back.
QMimeData* GroupMimeData(const TGroupNode& node);
bool GroupFromMimeData(const QMimeData* data, TGroupNode* node);

// The numbers of a number box: comma-separated (blanks, line breaks and the
// full-width comma separate too), sorted, each once.
QStringList ParseNumberList(const QString& text);
// The number filter: only valid numbers (ExtractPhones), sorted, each once.
QStringList FilterNumberList(const QString& text);

// Writes the text (GB18030, CRLF lines) whole or not at all.
bool SaveTextFile(const QString& file, const QString& text, QString* errorText);

struct TContactRecipient {
    QString id;
    QString name;
    QString number;
};

// Who a message goes to.
struct TRecipients {
    // Numbers of the number box, sorted, each once.
    QStringList typed;
    // The ticked contacts, in grid order (a number may also be typed).
    std::vector<TContactRecipient> contacts;
    // Every distinct number (typed and ticked), sorted.
    QStringList numbers;
    // Names of the ticked contacts, in grid order.
    QStringList names;
};

// The number box "Memo1": pasting and dropping go through the panel.
class TNumberMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TNumberMemo(QWidget* parent = nullptr);

signals:
    void textPasted();
    void groupDropped(const TGroupNode& node);
    void doubleClicked();

protected:
    friend class TRecipientPanel;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class TRecipientPanel : public QWidget {
    Q_OBJECT
public:
    explicit TRecipientPanel(QWidget* parent = nullptr);
    ~TRecipientPanel() override;

    // What the grid shows: the account's ticked contacts; the contacts of
    // the ids (only the ticked ones are recipients); nothing. The grid reads
    // its rows in windows; the ticked contacts are the ones ticked when the
    // list is shown (kept in a temporary table of their ids), so a row
    // unticked in the grid stays there to be ticked again, and 全选, 全不选
    // and 反选 change exactly the grid's rows with one statement.
    void showTickedContacts();
    void showContacts(const QList<qint64>& ids);
    void showNoContacts();
    // Unticks the account's contacts outside the group.
    static void UntickOutsideGroup(qint64 groupId);

    QString numbersText() const;
    void setNumbersText(const QString& text);
    // Empties the number box and its count.
    void clearNumbers();
    bool autoFilter() const;

    // The recipients as they stand: every ticked row of the list, also
    // those not read into the grid yet. Throws TTextError when they cannot be read.
    TRecipients recipients() const;
    // Keeps the grid still while a send uses its rows.
    void setSending(bool sending);
    // The wait panel "本操作可能时间较长，请等待".
    void setWaitShown(bool shown);

    // The handlers, as the controls run them.
    void FilterNumbers();
    void TickGroup(const TGroupNode& node);
    void AppendGroupNumbers(const TGroupNode& node);
    void PasteNumbers(const QString& text);
    void Button4Click();
    void Button3Click();
    void BtnCHGGClick();
    void BtnCHGClick();
    void BtnChg2Click();
    void MUSELClick(TSelectionMode mode);

    TListModel& list() { return *list_; }
    TListGrid& grid() { return *grid_; }
    TNumberMemo* numberBox() const { return memo_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void keepTicks();
    void giveTicksBack();
    void buildTree();
    void showList(const TListQuery& query);
    void reloadTicked();
    void updateCount();
    void toggleMemoSize();
    void afterNumbersAdded();
    // Reads the list again; the ticked-contacts list takes the ticks anew.
    void rereadList();

    QTreeView* tree_;            // TreeCat
    QStandardItemModel* groups_; // its groups
    TListModel* list_;           // Query1
    TListGrid* grid_;            // View1
    QPushButton* groupsButton_;  // BtnCHGG
    QPushButton* peopleButton_;  // BtnCHG
    QPushButton* clearButton_;   // BtnChg2
    QPushButton* selectButton_;  // BtnSel
    QMenu* selectMenu_;          // PopupSel
    QLabel* countLabel_;         // LSCNT
    QGroupBox* numbersBox_;      // 发送号码
    TNumberMemo* memo_;          // Memo1
    QPushButton* readButton_;    // Button4
    QPushButton* saveButton_;    // Button3
    QPushButton* filterButton_;  // BtnFilter
    QCheckBox* autoFilter_;      // CheckBox1
    QLabel* numberCount_;        // LMCNT
    QLabel* waitPanel_;          // PanelINFO
    bool memoLarge_ = false;
    // temp.<table> of the ids the ticked-contacts list shows; empty until first shown.
    QString members_;
    // The ticks of the address book as they were when the panel opened, for
    // the rows it changed: given back when it closes, so a composer's ticks
    // never carry over into the contact list or the next composer.
    QString tickJournal_;
    bool showingTicked_ = false;
};
