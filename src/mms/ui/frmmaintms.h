#pragma once
// The package builder "Tms生成器": the operator lists a SMIL file and the
// files it refers to; "保存退出" packs them, in the list's order (full paths
// sorted ignoring case), into Content and closes with OK.
#include <QByteArray>
#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;

class TFrmMainTms : public QDialog {
    Q_OBJECT
public:
    // startFolder: where the file picker opens first (the program folder).
    explicit TFrmMainTms(const QString& startFolder = QString(), QWidget* parent = nullptr);

    // The package built by "保存退出".
    QByteArray Content;

    // The listed paths, in list order.
    QStringList paths() const { return paths_; }
    // Adds paths not listed yet and keeps the list sorted.
    void addPaths(const QStringList& paths);

private:
    void BtnBrowseClick();
    void BtnRemoveClick();
    void BtnClearClick();
    void BtnSaveClick();
    void refill();

    QString startFolder_;
    QStringList paths_;
    QListWidget* list_;         // ListBox1
    QPushButton* browseButton_; // BtnBrowse
    QPushButton* removeButton_; // BtnRemove
    QPushButton* clearButton_;  // BtnClear
    QPushButton* saveButton_;   // BtnSave
};
