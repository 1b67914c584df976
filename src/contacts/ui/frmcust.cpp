/*
 * Provides the two modal dialogs behind EditCustomFields and ChooseVisibleColumns. The first reads
 * a kind's custom-field definitions into a vector and shows each one as a row: enabled tick,
 * editable caption and fixed type. A memo edits the drop-down list of the current row. On OK it
 * copies the grid back into the vector, saves it and refreshes the data module. The second lists
 * the grid's columns in an available list and a shown list, and on OK sets each column's
 * visibility from the shown list. Both run on the stack through exec and return whether OK was
 * pressed.
 */
#include "contacts/ui/frmcust.h"

#include "common/prompter.h"
#include "common/ui/named.h"
#include "contacts/contactrecord.h"
#include "db/dm.h"
#include "session/global.h"
#include "ui/listframe/listgrid.h"
#include "ui/listframe/listops.h"

#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

#include <vector>

namespace {

// Column positions in the field grid; save reads the ticks and captions back by these indexes.
enum TCustColumn { kEnabledColumn, kCaptionColumn, kTypeColumn };

} // namespace

// "自定义属性": the custom-field definitions of one kind, edited together and
// written in one transaction by "确定".
class TFrmCust : public QDialog {
    Q_OBJECT
public:
    // Grid rows match fields_ by index, and save, showList and keepList all rely on that. Nothing
    // here adds, removes or sorts rows.
    TFrmCust(QWidget* parent, const QString& kind) : QDialog(parent) {
        setObjectName(QStringLiteral("FrmCust"));
        setWindowTitle(QStringLiteral("自定义属性"));
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        grid_ = Named(new QTableWidget(this), "DBGrid1");
        grid_->setColumnCount(3);
        grid_->setHorizontalHeaderLabels(
            {QStringLiteral("启用"), QStringLiteral("标签"), QStringLiteral("数据类型")});
        grid_->verticalHeader()->setVisible(false);
        grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid_->setSelectionMode(QAbstractItemView::SingleSelection);
        grid_->horizontalHeader()->setSectionResizeMode(kCaptionColumn, QHeaderView::Stretch);
        grid_->horizontalHeader()->setSectionsClickable(true);
        listGroup_ = Named(new QGroupBox(QStringLiteral("下拉列表，以逗号分隔"), this), "GroupBox1");
        listMemo_ = Named(new QPlainTextEdit(listGroup_), "DBMemo1");
        // Caps the memo at four text lines plus 16 pixels of frame.
        listMemo_->setMaximumHeight(listMemo_->fontMetrics().height() * 4 + 16);
        auto* groupLayout = new QVBoxLayout(listGroup_);
        groupLayout->addWidget(listMemo_);
        okButton_ = Named(new QPushButton(QStringLiteral("确定"), this), "BtnOK");
        okButton_->setDefault(true);
        auto* cancelButton = Named(new QPushButton(QStringLiteral("取消"), this), "BtnCancel");
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(okButton_);
        buttons->addWidget(cancelButton);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(grid_, 1);
        layout->addWidget(listGroup_);
        layout->addLayout(buttons);
        resize(460, 560);

        QString error;
        // If reading fails, the error is shown and OK is disabled, so whatever the vector holds
        // cannot be saved over the stored definitions.
        if (!ReadCustomFields(DM()->Conn(), AccountUid(), kind, &fields_, &error)) {
            ShowInfo(error);
            okButton_->setEnabled(false);
        }
        grid_->setRowCount(static_cast<int>(fields_.size()));
        for (int row = 0; row < grid_->rowCount(); ++row) {
            const TCustomField& field = fields_[static_cast<size_t>(row)];
            auto* enabled = new QTableWidgetItem;
            // The tick cell is checkable but has no editable text. The type cell below is
            // read-only, so only visibility and caption change in the grid; the list changes
            // through the memo.
            enabled->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            enabled->setCheckState(field.visible ? Qt::Checked : Qt::Unchecked);
            grid_->setItem(row, kEnabledColumn, enabled);
            grid_->setItem(row, kCaptionColumn, new QTableWidgetItem(field.caption));
            auto* type = new QTableWidgetItem(field.type);
            type->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            grid_->setItem(row, kTypeColumn, type);
        }
        grid_->resizeColumnToContents(kEnabledColumn);
        grid_->resizeColumnToContents(kTypeColumn);

        connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
            if (section == kEnabledColumn)
                flipEnabled();
        });
        // The memo text is stored into the row being left before the new row's list is shown. In
        // the other order, one field's list would be written into another field.
        connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous) {
            keepList(previous);
            showList(row);
        });
        connect(okButton_, &QPushButton::clicked, this, GuardedAction([this] { save(); }));
        connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
        // Selecting row 0 fires currentCellChanged with previous -1, which keepList ignores. With
        // no rows, the memo is cleared and disabled directly.
        if (grid_->rowCount() > 0)
            grid_->setCurrentCell(0, kCaptionColumn);
        else
            showList(-1);
    }

private:
    // A click on the header "启用" switches every field the other way.
    void flipEnabled() {
        // Each row flips on its own, so mixed ticks stay mixed but reversed. Example: on, off, on
        // becomes off, on, off.
        for (int row = 0; row < grid_->rowCount(); ++row) {
            QTableWidgetItem* item = grid_->item(row, kEnabledColumn);
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
    }

    // The memo edits the list of the current row, only for a drop-down field.
    void showList(int row) {
        // The memo shows the row's stored list for any type, but only a kListType field enables
        // it. An out-of-range row such as -1 gives an empty, disabled memo.
        const bool list = row >= 0 && row < static_cast<int>(fields_.size()) &&
                          fields_[static_cast<size_t>(row)].type == kListType;
        listMemo_->setPlainText(row >= 0 && row < static_cast<int>(fields_.size())
                                    ? fields_[static_cast<size_t>(row)].list
                                    : QString());
        listGroup_->setEnabled(list);
    }

    // Only drop-down fields take the memo text, trimmed. Text in the disabled memo of another type
    // never overwrites that field's list.
    void keepList(int row) {
        if (row >= 0 && row < static_cast<int>(fields_.size()) &&
            fields_[static_cast<size_t>(row)].type == kListType)
            fields_[static_cast<size_t>(row)].list = listMemo_->toPlainText().trimmed();
    }

    void save() {
        // The current row's memo edits have not been stored by a row change yet, so they are kept
        // first; otherwise the last list edit would be lost.
        keepList(grid_->currentRow());
        for (int row = 0; row < grid_->rowCount(); ++row) {
            // Only visibility and the trimmed caption are taken from the grid. Type and field name
            // stay as they were read.
            TCustomField& field = fields_[static_cast<size_t>(row)];
            field.visible = grid_->item(row, kEnabledColumn)->checkState() == Qt::Checked;
            field.caption = grid_->item(row, kCaptionColumn)->text().trimmed();
        }
        QString error;
        // All definitions go to SaveCustomFields together. A failure is reported through
        // ShowInfoAndAbort before the data module is touched.
        if (!SaveCustomFields(DM()->Conn(), AccountUid(), fields_, &error))
            ShowInfoAndAbort(error);
        // The data module's definitions and the personal fields follow.
        if (DM()->QxCust)
            DM()->QxCust->Requery();
        DM()->SetQPeopleFld();
        accept();
    }

    std::vector<TCustomField> fields_;
    QTableWidget* grid_;
    QGroupBox* listGroup_;
    QPlainTextEdit* listMemo_;
    QPushButton* okButton_;
};

// "自定义视图": which columns of the contact grid show.
class TFrmCustView : public QDialog {
    Q_OBJECT
public:
    // Keeps a reference to the grid, which must outlive the dialog. The grid changes only in
    // apply, so Cancel leaves its columns as they were.
    TFrmCustView(QWidget* parent, TListGrid& grid) : QDialog(parent), grid_(grid) {
        setObjectName(QStringLiteral("FrmCustView"));
        setWindowTitle(QStringLiteral("自定义视图"));
        setWindowFlag(Qt::WindowContextHelpButtonHint, false);
        available_ = Named(new QListWidget(this), "ListBox1");
        shown_ = Named(new QListWidget(this), "ListBox2");
        // Extended selection lets the > and < buttons move several fields at once.
        for (QListWidget* list : {available_, shown_})
            list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        auto* add = Named(new QPushButton(QStringLiteral(">"), this), "BtnAdd");
        auto* addAll = Named(new QPushButton(QStringLiteral(">>"), this), "BtnAddAll");
        auto* clear = Named(new QPushButton(QStringLiteral("<<"), this), "BtnClear");
        auto* remove = Named(new QPushButton(QStringLiteral("<"), this), "BtnRemove");
        auto* ok = Named(new QPushButton(QStringLiteral("确定"), this), "BtnOK");
        ok->setDefault(true);
        auto* cancel = Named(new QPushButton(QStringLiteral("取消"), this), "BtnCancel");

        auto* middle = new QVBoxLayout;
        middle->addStretch(1);
        for (QPushButton* button : {add, addAll, clear, remove}) {
            button->setFixedWidth(48);
            middle->addWidget(button);
        }
        middle->addStretch(1);
        auto* lists = new QGridLayout;
        lists->addWidget(new QLabel(QStringLiteral("可用字段"), this), 0, 0);
        lists->addWidget(new QLabel(QStringLiteral("显示字段"), this), 0, 2);
        lists->addWidget(available_, 1, 0);
        lists->addLayout(middle, 1, 1);
        lists->addWidget(shown_, 1, 2);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(lists, 1);
        layout->addLayout(buttons);
        resize(420, 420);

        fill();
        connect(add, &QPushButton::clicked, this, [this] { addSelected(); });
        connect(available_, &QListWidget::itemDoubleClicked, this, [this] { addSelected(); });
        // ">>" replaces the shown list with copies of every available item, in the available
        // list's order.
        connect(addAll, &QPushButton::clicked, this, [this] {
            shown_->clear();
            for (int row = 0; row < available_->count(); ++row)
                shown_->addItem(available_->item(row)->clone());
        });
        // "<<" empties the shown list; apply then hides every column except the always-shown
        // fields.
        connect(clear, &QPushButton::clicked, shown_, &QListWidget::clear);
        connect(remove, &QPushButton::clicked, this, [this] { removeSelected(); });
        connect(shown_, &QListWidget::itemDoubleClicked, this, [this] { removeSelected(); });
        connect(ok, &QPushButton::clicked, this, GuardedAction([this] { apply(); }));
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }

private:
    // These three fields stay out of both lists, and apply never changes their visibility. The
    // match ignores case, so "phone1" counts too.
    static bool AlwaysShown(const QString& field) {
        for (const char* name : {"IsSelect", "PeopleName", "Phone1"})
            if (field.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

    void fill() {
        std::vector<TCustomField> fields;
        QString error;
        // On a read error the message is shown and no custom field counts as enabled, so every
        // custom column is left out of both lists.
        if (!ReadCustomFields(DM()->Conn(), AccountUid(), QStringLiteral("1"), &fields, &error))
            ShowInfo(error);
        QSet<int> enabled;
        for (const TCustomField& field : fields)
            if (field.visible)
                enabled.insert(CustomFieldNumber(field.field));
        // Columns come in display position order. A custom column (CustomFieldNumber above zero)
        // is offered only if its definition is enabled. Example: with custom field 2 enabled and 3
        // disabled, the column for 3 appears in neither list.
        for (int column : grid_.columnsInPosition()) {
            const TGridColumn& definition = grid_.column(column);
            if (AlwaysShown(definition.field))
                continue;
            const int custom = CustomFieldNumber(definition.field);
            if (custom > 0 && !enabled.contains(custom))
                continue;
            // The caption falls back to the field name. The field name stored under UserRole is
            // what isShown and apply compare, so columns with equal captions stay apart.
            auto* item =
                new QListWidgetItem(definition.caption.isEmpty() ? definition.field : definition.caption);
            item->setData(Qt::UserRole, definition.field);
            available_->addItem(item);
            // The shown list gets a clone so that each list owns its own item.
            if (definition.visible)
                shown_->addItem(item->clone());
        }
    }

    // Linear search of the shown list by field name. addSelected uses it to avoid duplicates, and
    // apply uses it to decide visibility.
    bool isShown(const QString& field) const {
        for (int row = 0; row < shown_->count(); ++row)
            if (shown_->item(row)->data(Qt::UserRole).toString() == field)
                return true;
        return false;
    }

    void addSelected() {
        // Fields already shown are skipped, so adding one twice does not list it twice.
        for (QListWidgetItem* item : available_->selectedItems())
            if (!isShown(item->data(Qt::UserRole).toString()))
                shown_->addItem(item->clone());
    }

    void removeSelected() {
        // selectedItems returns a list taken before the loop, so removing rows does not disturb
        // the iteration. takeItem detaches each item and delete frees it.
        for (QListWidgetItem* item : shown_->selectedItems())
            delete shown_->takeItem(shown_->row(item));
    }

    // Exactly the columns of "显示字段" show (and the fields the list always shows).
    void apply() {
        // Every grid column is visited, not only those offered in the lists, so a disabled custom
        // column that is absent from the shown list is hidden.
        for (int column = 0; column < grid_.columnCount(); ++column) {
            const QString field = grid_.column(column).field;
            if (AlwaysShown(field))
                continue;
            grid_.setColumnVisible(column, isShown(field));
        }
        // SyncFieldLabels runs only when the grid has a list model, and only after all visibility
        // changes are made.
        if (TListModel* model = grid_.listModel())
            SyncFieldLabels(*model, grid_);
        accept();
    }

    TListGrid& grid_;
    QListWidget* available_;
    QListWidget* shown_;
};

// Each dialog lives on the stack for a single exec; the result is true only when OK accepted it.
bool EditCustomFields(QWidget* parent, const QString& kind) {
    TFrmCust form(parent, kind);
    return form.exec() == QDialog::Accepted;
}

bool ChooseVisibleColumns(QWidget* parent, TListGrid& grid) {
    TFrmCustView form(parent, grid);
    return form.exec() == QDialog::Accepted;
}

#include "frmcust.moc"
