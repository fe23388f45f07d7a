#pragma once

#include "models/CatalogTypes.h"
#include "models/AppSettings.h"
#include "models/ResultRows.h"

#include <QString>
#include <QStringList>
#include <QToolButton>

#include <functional>

class QAction;
class QMenu;

// What an export menu exports, asked for each time a command runs: the
// column names, the row count and each cell's export value (the server's
// exact text, or the text the user typed for a staged or committed edit;
// absent for SQL NULL), the table name written unchanged into INSERT text and
// the file name proposed by the save dialog, without extension; for INSERT
// text, how the server fills each column by itself (empty: none does).
//
// CSV and JSON write a server's text as the grid shows it, by the column's
// type OID (a domain's base type; 0 or missing: as sent), and typed text as
// typed: isServerText tells them apart (unset: every cell is the server's).
struct ExportSource
{
    QStringList columns;
    QList<quint32> typeOids;
    QList<ColumnGeneration> generation;
    std::function<qsizetype()> rowCount;
    std::function<OptionalText(qsizetype row, int column)> exportValue;
    std::function<bool(qsizetype row, int column)> isServerText;
    QString tableName;
    QString fileBaseName;
};

// The export pull-down of the table and query tabs: "Export CSV…",
// "Export JSON…" and "Copy as INSERT". It exports exactly what its source
// gives and never asks the server. Files are written by ExportFileWriter (a
// regular file whole or not at all, an existing pipe or device in place,
// nothing else); a cancelled dialog writes nothing; a failed write is reported
// through exportFailed with a readable text for the caller to show. A file
// written with U+FFFD in place of bytes that are not UTF-8 says so, and in
// how many values, in a window-modal notice (object name "exportNotice"). The
// button is disabled while the source has no rows: checked when the source
// is set, when the button is shown and when the caller calls refreshEnabled.
//
// GUI thread only; the text is built and written before the command returns.
class ExportMenu : public QToolButton
{
    Q_OBJECT

public:
    explicit ExportMenu(QWidget *parent = nullptr);

    void setLanguage(AppLanguage language);
    AppLanguage language() const { return m_language; }
    // The source is asked when a command runs and by refreshEnabled().
    void setSource(std::function<ExportSource()> source);
    // Enables the button when the source has rows; callers call it when their
    // rows change.
    void refreshEnabled();

    // Asks where to write, given the proposed file name; an empty answer
    // cancels. By default the save dialog, set up by saveDialogSetup() with
    // the folder last written to in this session; tests replace it.
    std::function<QString(QString proposed)> chooseFile;

    // The proposed file name: base with every character a file name cannot
    // hold ("/", "\", NUL, other control characters and the characters Windows
    // refuses) replaced by "_", a full stop and the extension. An empty base
    // or one made only of full stops becomes "export".
    static QString proposedFileName(const QString &base, const QString &extension);

    // Where the save dialog starts and what it filters: the proposed name in
    // lastFolder (the home folder while there is none, or when it is gone),
    // the filter of the name's format first ("CSV files (*.csv)",
    // "JSON files (*.json)", "SQL files (*.sql)"), then all files.
    struct SaveDialogSetup
    {
        QString startPath;
        QStringList filters;
    };
    static SaveDialogSetup saveDialogSetup(
        const QString &proposedName, const QString &lastFolder, AppLanguage language);
    // The folder of the last file an export was written to in this session;
    // empty before the first.
    static QString lastFolder();

    QAction *csvAction() const { return m_csv; }
    QAction *jsonAction() const { return m_json; }
    QAction *insertAction() const { return m_insert; }

Q_SIGNALS:
    void exportFailed(const QString &message);
    void exported(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;

private:
    enum class Format { Csv, Json };
    void exportFile(Format format);
    void copyInserts();
    void showReplacedNotice(const QString &path, qsizetype replaced);
    void retranslate();

    AppLanguage m_language = AppLanguage::En;
    std::function<ExportSource()> m_source;
    QMenu *m_menu = nullptr;
    QAction *m_csv = nullptr;
    QAction *m_json = nullptr;
    QAction *m_insert = nullptr;
};
