#pragma once
// The phrase list: the phrases of one group in a grid with ticks, the
// company's own group (-1) editable with a new-item row, the public groups
// read-only, and the download of the library from the server.
//
// Thread affinity: GUI thread, like every widget.
#include "ui/framehost.h"
#include "ui/listframe/listops.h"

#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

class TFrameLetter : public TListFrameBase {
    Q_OBJECT
public:
    explicit TFrameLetter(QWidget* parent = nullptr);
    ~TFrameLetter() override;

    // Opens the phrases of the group; only the group -1 can be edited.
    void SetTID(const QString& id, const QString& sysId) override;
    // "刷新": clears the search and reads the list again.
    void refreshList() override;

    QString tid() const { return tid_; }
    TListModel& list() { return *list_; }
    TListGrid& grid() { return *grid_; }

    // The handlers, as the buttons and the grid run them.
    void BtnDownClick();
    void MUSELClick(TSelectionMode mode);
    void ComboBox1Change(int index);
    void View1DblClick();
    // A new phrase typed in the new-item row.
    void addPhrase(const QString& content);

private:
    QPushButton* addButton(const char* name, const QString& caption);
    void updateCount();
    bool ownGroup() const;

    TListModel* list_;           // Query1
    TListGrid* grid_;            // View1
    QPushButton* deleteButton_;  // BtnDel
    QPushButton* exportButton_;  // BtnExport
    QPushButton* refreshButton_; // BtnRefresh
    QPushButton* selectButton_;  // BtnSel
    QMenu* selectMenu_;          // PopupSel
    QLabel* countLabel_;         // LSCNT
    QPushButton* downButton_;    // BtnDown
    QComboBox* fieldCombo_;      // ComboBox1
    QLineEdit* search_;          // Edit1
    QString tid_;
};

// Puts the phrase list in the frame registry under "TFrameLetter".
void RegisterPhraseFrames();
