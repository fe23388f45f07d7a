#pragma once

#include "models/CatalogTypes.h"
#include "models/AppSettings.h"
#include "services/text/Exporter.h"
#include "viewmodels/ExportJobs.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QToolButton>

#include <functional>
#include <optional>

class ExportProgress;
class QAction;
class QMenu;

// What an export menu exports, asked for each time a command runs: the
// column names and their type OIDs, the rows, the table name written
// unchanged into INSERT text and the file name proposed by the save dialog,
// without extension; for INSERT text, how the server fills each column by
// itself (empty: none does).
//
// rows gives the rows as they stand: the cells as read (the server's exact
// text), the order they are shown in and the text the user typed in place of
// some (a staged edit). Taking them is cheap (the cells are shared, not
// copied) and a file export reads them on its own thread, so they must be a
// value that nothing else changes. CSV and JSON write the server's text as
// the grid shows it, by the column's type OID (a domain's base type; 0 or
// missing: as sent), and typed text as typed.
struct ExportSource
{
    QStringList columns;
    QList<quint32> typeOids;
    QList<ColumnGeneration> generation;
    // The number of rows, without taking them: whether there is anything to
    // export.
    std::function<qsizetype()> rowCount;
    std::function<Exporter::Rows()> rows;
    QString tableName;
    QString fileBaseName;
};

// The export pull-down of the table and query tabs: "Export CSV…",
// "Export JSON…" and "Copy as INSERT". It exports exactly what its source
// gives and never asks the server. The rows are taken when a command runs and
// handed to the application's ExportJobs: a file export writes them on a
// thread of its own (ExportJob: a regular file whole or not at all, an
// existing pipe or device in place, nothing else), so the window stays usable
// however many rows there are and however slowly a pipe is read; INSERT text
// is made away from the window too, and put on the clipboard when it is
// ready. Neither belongs to the menu: a menu on a tab's screen goes when
// another tab is selected or the tab closes, and what it started runs on to
// its end all the same, its progress and what it has to tell shown over the
// window. A long export shows its progress with Cancel (ExportProgress); the
// menu's two file commands wait until it has ended. A cancelled dialog writes
// nothing; a failed write is reported through exportFailed with a readable
// text in both languages for the caller to show. What an ended export has to
// tell (ExportJobs::Ended: every written export's file and row count, values
// written with U+FFFD, JSON columns whose values a later column of the same
// name took, a cancel and the rows a pipe or a device took before it) is
// shown in a window-modal notice (object name "exportNotice"), also when the
// export ended before its progress was shown. When a message opened through openMessage() closes, the
// focus goes back where it was when the command ran; once the menu is gone,
// a notice or a failure is told in a window-modal message over the window
// (object name "exportNotice"). The button is disabled while the source has
// no rows: checked when the source is set, when the button is shown and when
// the caller calls refreshEnabled.
//
// GUI thread only.
class ExportMenu : public QToolButton
{
    Q_OBJECT

public:
    // jobs runs what the menu starts; it must outlive the menu's window.
    explicit ExportMenu(ExportJobs *jobs, QWidget *parent = nullptr);
    ~ExportMenu() override;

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

    // Opens a message about the last export, window-modal, deleted when
    // closed, its OK in the menu's language; closing it hands the focus back
    // to where it was when the export's command ran.
    void openMessage(QMessageBox *box);
    // The running file export's progress; null when none runs.
    ExportProgress *progress() const;

    QAction *csvAction() const { return m_csv; }
    QAction *jsonAction() const { return m_json; }
    QAction *insertAction() const { return m_insert; }

Q_SIGNALS:
    void exportFailed(const InterfaceText &message);
    void exported(const QString &path);
    // A file export ended as it ended: written, failed or cancelled.
    void exportEnded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // A notice about an export ("exportNotice"), plain text, window-modal,
    // deleted when closed.
    static QMessageBox *newNotice(QWidget *parent, QMessageBox::Icon icon, const QString &text);
    // Told over the window once the menu that started the export is gone.
    static void tellOver(QWidget *window, const ExportJobs::Ended &ended, AppLanguage language);

    void exportFile(Exporter::Format format);
    void finishExport(const ExportJobs::Ended &ended);
    void copyInserts();
    void openNotice(const QString &text);
    void retranslate();

    QPointer<ExportJobs> m_jobs;
    AppLanguage m_language = AppLanguage::En;
    std::function<ExportSource()> m_source;
    QMenu *m_menu = nullptr;
    QAction *m_csv = nullptr;
    QAction *m_json = nullptr;
    QAction *m_insert = nullptr;
    QPointer<ExportProgress> m_progress;
    // Where the focus was when the last command ran.
    QPointer<QWidget> m_returnFocus;
};
