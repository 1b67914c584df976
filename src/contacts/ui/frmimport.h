#pragma once
// The two contact import windows: "导入Excel" (TFrmImportE, a workbook
// sheet) and "导入文本文件" (TFrmImportT, a delimited text file). Both show
// the source, map its columns to the contact fields and import row by row
// into the list's group with a result log, a progress bar and 取消.
//
// Thread affinity: GUI thread, like every widget.
#include "common/sheetreader.h"
#include "contacts/importcontacts.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;
class QTableWidget;
class TListModel;
class TSheetModel;

class TFrmImportBase : public QDialog {
    Q_OBJECT
public:
    // tid: the list's group ("0" = all contacts); list: the list whose
    // visible fields are the targets.
    TFrmImportBase(QWidget* parent, const QString& tid, const TListModel& list);
    ~TFrmImportBase() override;

    // True once an import has run (the caller reads its list again).
    bool done() const { return done_; }
    bool running() const { return running_; }

    // The mapping rows and the source column chosen for one ("" = none).
    const std::vector<TImportMapRow>& mapping() const { return mapping_; }
    void setSource(const QString& field, const QString& column);
    // The same by the source column's position (titles may repeat).
    void setSourceColumn(const QString& field, int column);
    const TImportTable& source() const { return source_; }
    QStringList logLines() const;

    // The handlers, as the buttons run them.
    void btnExportClick(); // "2.导入"
    void BtnEMClick();     // "导出结果"
    void cancelImport() { cancelAsked_ = true; }

protected:
    // The source was read: show it and offer its columns.
    void setSourceTable(TImportTable table);
    // The source is gone (a new file is being chosen).
    void clearSource();
    // Extra controls of the source, on the top bar after BtnSource.
    void addSourceWidget(QWidget* widget);
    void enableSourceControls(bool enabled);
    virtual bool fromText() const = 0;
    virtual void chooseSource() = 0;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

    QCheckBox* duplicateCheck_ = nullptr; // CheckBox1 / CheckBox2

private:
    void fillMappingGrid();
    void appendLog(const QString& line);

    QString tid_;
    std::vector<TImportMapRow> mapping_;
    TImportTable source_;
    bool loaded_ = false;
    bool done_ = false;
    bool running_ = false;
    bool cancelAsked_ = false;

    QPushButton* sourceButton_; // BtnSource
    QWidget* sourceBar_;
    TSheetModel* preview_;
    QTableView* previewGrid_;      // DBGrid1
    QTableWidget* mappingGrid_;    // DBGrid2
    QCheckBox* deleteCheck_;       // Check1
    QSpinBox* skipSpin_;           // Spin1
    QPushButton* importButton_;    // btnExport
    QPushButton* exportLogButton_; // BtnEM
    QPushButton* exitButton_;      // BtnExit
    QPushButton* cancelButton_;    // BtnCancel
    QProgressBar* progress_;       // ProgressBar1
    QPlainTextEdit* log_;          // Memo2
};

class TFrmImportE : public TFrmImportBase {
    Q_OBJECT
public:
    TFrmImportE(QWidget* parent, const QString& tid, const TListModel& list);

    // Opens a workbook and its first sheet (what BtnSource does after the picker).
    bool loadFile(const QString& file);
    // Loads another sheet (ComboBox1's change).
    bool loadSheet(int sheet);

protected:
    bool fromText() const override { return false; }
    void chooseSource() override;

private:
    QComboBox* sheetBox_; // ComboBox1
    TWorkbook workbook_;
};

class TFrmImportT : public TFrmImportBase {
    Q_OBJECT
public:
    TFrmImportT(QWidget* parent, const QString& tid, const TListModel& list);
    ~TFrmImportT() override;

    // Reads and splits a text file with the current separators.
    bool loadFile(const QString& file);
    TTextImportChoices choices() const;

protected:
    bool fromText() const override { return true; }
    void chooseSource() override;

private:
    QComboBox* columnSeparatorBox_; // ComboBox1
    QComboBox* rowSeparatorBox_;    // ComboBox2
    QCheckBox* quoteCheck_;         // CheckBox1
};
