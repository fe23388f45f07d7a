#pragma once

#include "models/AppSettings.h"
#include "viewmodels/ExportJobs.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTimer>

class QWidget;

// Follows one running file export of ExportJobs for the window: once it has
// run for a moment it shows how far it got in a dialog with Cancel (object
// name "exportProgress"), that leaves the window usable meanwhile; it says so
// while a pipe waits for a program to read it, or while its reader takes
// nothing, and once Cancel has asked the export to stop; and it tells when
// the export has ended. The export's progress is read a few times a second:
// nothing waits for it.
//
// GUI thread. The export is not its own: destroying it leaves the export
// running.
class ExportProgress : public QObject
{
    Q_OBJECT

public:
    ExportProgress(ExportJobs *jobs, ExportJobs::Id id, const QString &path, AppLanguage language, QWidget *parent);
    ~ExportProgress() override;

    void setLanguage(AppLanguage language);
    AppLanguage language() const { return m_language; }
    // The window the progress is shown over.
    QWidget *window() const { return m_parent ? m_parent->window() : nullptr; }
    // Shown once the export has run this long.
    static constexpr int kShowAfterMS = 400;
    // A pipe or a device that has taken nothing this long is said to wait
    // for its reader.
    static constexpr int kStalledAfterMS = 1000;

    // The dialog's text for an export's progress into path; stopping: Cancel
    // has asked it to stop.
    static QString text(
        const ExportJob::Progress &progress, const QString &path, AppLanguage language, bool stopping = false);

    QProgressDialog *dialog() const { return m_dialog; }

Q_SIGNALS:
    // The export has ended (written, cancelled or failed); the dialog is gone.
    void ended(const ExportJobs::Ended &ended);

private:
    void poll();
    void finish(const ExportJobs::Ended &ended);
    void show(const ExportJob::Progress &progress);
    void retranslate();

    QPointer<ExportJobs> m_jobs;
    ExportJobs::Id m_id = 0;
    QString m_path; // as shown: isolated
    AppLanguage m_language;
    QPointer<QWidget> m_parent;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QPointer<QProgressDialog> m_dialog;
};
