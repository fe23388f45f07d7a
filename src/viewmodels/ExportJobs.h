#pragma once

#include "models/AppSettings.h"
#include "models/CatalogTypes.h"
#include "services/text/ExportJob.h"
#include "services/text/Exporter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>

// The exports the user started, for the whole application: CSV and JSON
// files, each written on a thread of its own (ExportJob), and INSERT text
// made away from the window for the clipboard. They belong to the
// application state, not to the screen whose menu started them: selecting
// another tab, closing the tab or disconnecting leaves them running, since
// each works on a copy of the rows taken when its command ran.
//
// A running file export is work in flight: closing the window and quitting
// wait for it or ask first (RequestCoordinator). INSERT text is not: it only
// ever reaches the clipboard, which the application's end takes with it.
//
// Each job gets an id (from 1). The end of a file export is told once, by
// fileEnded, with what it has to tell in both languages; INSERT text comes
// with insertsMade. The file jobs are looked at a few times a second while
// any runs; nothing here waits for a job.
//
// GUI thread only. Destroying it stops every running file export and waits
// for it to stop, so that the process's end cuts nothing short: a regular
// file's temporary is gone and a pipe's reader is left at the end of a row.
class ExportJobs : public QObject
{
    Q_OBJECT

public:
    using Id = quint64;

    // A running file export.
    struct Running
    {
        Id id = 0;
        QString path;
        ExportJob::Progress progress;
        // stop() was asked: it ends at its next step.
        bool stopping = false;
    };

    // What an ended file export has to tell, in both languages.
    struct Ended
    {
        Id id = 0;
        QString path;
        ExportJob::Progress outcome;
        // What a written or cancelled export tells: where it wrote and how
        // many rows (values written with U+FFFD, columns whose values JSON
        // could not hold), or that it was cancelled and what a pipe's reader
        // was given before; none for a failure, which failure tells.
        std::optional<InterfaceText> notice;
        std::optional<InterfaceText> failure;
    };

    explicit ExportJobs(QObject *parent = nullptr);
    ~ExportJobs() override;

    // Starts writing a CSV or JSON file; its progress is progress(id) until
    // fileEnded. A pipe that no program reads keeps it running (waiting for
    // a reader) until stop().
    Id startFile(ExportJob::Request request);
    // Starts making INSERT text; insertsMade carries it.
    Id startInserts(QString tableName, QStringList columns, Exporter::Rows rows, QList<ColumnGeneration> generation);

    // A file export is running.
    bool isExporting() const { return !m_files.empty(); }
    // The running file exports, the oldest first.
    QList<Running> running() const;
    // A running file export's progress; nothing once it has ended.
    std::optional<ExportJob::Progress> progress(Id id) const;
    // stop() was asked for the running export id.
    bool isStopping(Id id) const;
    // Stops a running file export (ExportJob::cancel): a regular file is left
    // as it was, a pipe or a device keeps the rows it took.
    void stop(Id id);
    void stopAll();

Q_SIGNALS:
    // A file export started or ended: isExporting() and running() changed.
    void runningChanged();
    void fileEnded(const ExportJobs::Ended &ended);
    void insertsMade(ExportJobs::Id id, const QString &text);

private:
    struct File
    {
        std::shared_ptr<ExportJob> job;
        QString path;
        // JSON: the columns whose values an equal later name takes.
        QList<std::pair<int, QString>> unwritten;
        bool stopping = false;
    };

    void poll();
    // What an export into path that ended with outcome has to tell;
    // unwritten names the columns whose values the file does not hold, with
    // their positions.
    static Ended report(
        const QString &path, const ExportJob::Progress &outcome, const QList<std::pair<int, QString>> &unwritten);

    Id m_nextId = 1;
    std::map<Id, File> m_files;
    QTimer m_poll;
};

Q_DECLARE_METATYPE(ExportJobs::Ended)
