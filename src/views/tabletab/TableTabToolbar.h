#pragma once

#include "models/AppSettings.h"
#include "views/style/ElidedLabel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class AppState;
class ChipRowLayout;
class FilterChip;
#include "views/common/ExportMenu.h"
#include "views/tabletab/FilterEditor.h"
class ProgressSpinner;
class QButtonGroup;
class QLabel;
class QToolButton;
class TableTabModel;

// The strip at the top of a table tab: the page picker (a segmented row of
// checkable buttons) and, on the data page, the filter chips, the add-filter
// popup, the row count, add-row, mark-for-deletion, reload and export; on
// the structure pages a reload of the structure. Chips that do not fit
// beside the other items go on lines of their own below them.
//
// Holds no data: it shows the model and calls its operations; the grid's
// selection comes from the owning view through setSelectedRows(). GUI
// thread only.
class TableTabToolbar : public QWidget
{
    Q_OBJECT

public:
    TableTabToolbar(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent = nullptr);
    ~TableTabToolbar() override;

    // The grid's selected display rows, ascending; the mark-for-deletion
    // button acts on them.
    void setSelectedRows(const QList<qsizetype> &rows);

    // "500 rows+ · 12 ms": loaded rows (not staged new ones), "+" while
    // more pages may follow, the last load's time.
    static QString rowCountText(qsizetype loadedRows, bool reachedEnd, double elapsedMS, AppLanguage language);

    // Opens the add-filter popup below its button.
    void openFilterPopover();
    // The open popup, or null.
    FilterEditor *filterPopover() const { return m_popover; }

    QToolButton *pageButton(TablePage page) const;
    QToolButton *addFilterButton() const { return m_addFilter; }
    QToolButton *addRowButton() const { return m_addRow; }
    QToolButton *markDeleteButton() const { return m_markDelete; }
    QToolButton *reloadButton() const { return m_reload; }
    QToolButton *reloadStructureButton() const { return m_reloadStructure; }
    QLabel *rowCountLabel() const { return m_rowCount; }
    ExportMenu *exportMenu() const { return m_export; }
    const QList<FilterChip *> &chips() const { return m_chips; }
    // The data page's spinner, row count, row buttons, reload and export;
    // hidden on the other pages with the chips and the add-filter button.
    QWidget *dataItems() const { return m_dataItems; }

    // What the export menu writes: the shown columns and the loaded rows as
    // the grid shows them (staged edits included, staged new rows left out),
    // each value the server's exact text unless an edit is staged on it, with
    // the column types and which cells hold typed text.
    static ExportSource exportSource(const std::shared_ptr<TableTabModel> &model);

Q_SIGNALS:
    // An export could not be written; the text says why.
    void exportFailed(const InterfaceText &message);
    // The add-row button staged a new row at this display row.
    void rowAdded(qsizetype row);

private:
    void addRow();
    void addFilter(const FilterClause &clause);
    void removeFilter(FilterChip *chip);
    // Shows the model's reason for refusing what a control asked, beside it.
    void sayRefused(QWidget *control);
    void refresh();
    void rebuildChips();
    void retranslate();

    QPointer<AppState> m_app;
    std::shared_ptr<TableTabModel> m_model;
    QList<qsizetype> m_selectedRows;

    ChipRowLayout *m_row = nullptr;
    QButtonGroup *m_pages = nullptr;
    QToolButton *m_reloadStructure = nullptr;
    QList<FilterChip *> m_chips;
    QWidget *m_dataItems = nullptr;
    QToolButton *m_addFilter = nullptr;
    ProgressSpinner *m_loading = nullptr;
    ElidedLabel *m_rowCount = nullptr;
    QToolButton *m_addRow = nullptr;
    QToolButton *m_markDelete = nullptr;
    QToolButton *m_reload = nullptr;
    ExportMenu *m_export = nullptr;
    QPointer<FilterEditor> m_popover;
    // What the popover held when it closed with the model refusing its
    // clause: the next opening starts from it.
    std::optional<FilterEditor::Draft> m_refusedDraft;
};
