#pragma once
// The phrase picker "双击选择短语库": the account's and the provider's phrase
// groups on the left, the phrases of the chosen group on the right.
#include <QDialog>
#include <QString>

class QStandardItemModel;
class QTableView;
class QTreeView;

class TFrmSelSmsLetter : public QDialog {
    Q_OBJECT
public:
    explicit TFrmSelSmsLetter(QWidget* parent = nullptr);

    // The chosen phrase's content, trimmed (empty until one is chosen).
    QString content() const { return content_; }
    // Shows the phrases of a group (Query3).
    void showGroup(qint64 group);
    // Takes the phrase of a grid row and closes with OK.
    void choose(int row);

private:
    void loadGroups();

    QTreeView* tree_;             // Tree1
    QTableView* grid_;            // the phrases
    QStandardItemModel* groups_;  // Query2
    QStandardItemModel* phrases_; // Query3
    QString content_;
};

// Opens the picker modally; true with the chosen phrase's content, trimmed,
// when the operator double-clicked a phrase.
bool PickPhrase(QWidget* owner, QString* content);
