#pragma once
// The phrase list: the phrases of one group in a grid with ticks, the
// company's own group (-1) editable with a new-item row, the public groups
// read-only, and the download of the library from the server.
//
// Thread affinity: GUI thread, like every widget.
#include "ui/gridframe.h"

#include <QString>

class QComboBox;
class QPushButton;

class TFrameLetter : public TGridFrame {
    Q_OBJECT
public:
    explicit TFrameLetter(QWidget* parent = nullptr);

    // Opens the phrases of the group; only the group -1 can be edited.
    void SetTID(const QString& id, const QString& sysId) override;
    // "刷新": clears the search and reads the list again.
    void refreshList() override;

    // The handlers, as the buttons and the grid run them.
    void BtnDownClick();
    void ComboBox1Change(int index);
    void View1DblClick();
    // A new phrase typed in the new-item row.
    void addPhrase(const QString& content);

private:
    bool ownGroup() const;

    QPushButton* deleteButton_; // BtnDel
    QPushButton* exportButton_; // BtnExport
    QPushButton* downButton_;   // BtnDown
    QComboBox* fieldCombo_;     // ComboBox1
};

// Puts the phrase list in the frame registry under "TFrameLetter".
void RegisterPhraseFrames();
