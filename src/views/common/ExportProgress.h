#pragma once

#include "models/AppSettings.h"
#include "services/text/ExportJob.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTimer>

#include <memory>

class QWidget;

// Follows a running export for the window: once it has run for a moment it
// shows how far it got in a dialog with Cancel (object name
// "exportProgress"), that leaves the window usable meanwhile; it says so
// while a pipe waits for a program to read it, or while its reader takes
// nothing; and it tells when the export has ended. The job's progress is read
// a few times a second: nothing waits for the job.
//
// GUI thread. Destroying it cancels an export still running and waits a
// moment for it to stop.
class ExportProgress : public QObject
{
    Q_OBJECT

public:
    ExportProgress(std::shared_ptr<ExportJob> job, const QString &path, AppLanguage language, QWidget *parent);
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

    // The dialog's text for an export's progress into path.
    static QString text(const ExportJob::Progress &progress, const QString &path, AppLanguage language);

    QProgressDialog *dialog() const { return m_dialog; }

Q_SIGNALS:
    // The export has ended (written, cancelled or failed); the dialog is gone.
    void ended(const ExportJob::Progress &outcome);

private:
    void poll();
    void show(const ExportJob::Progress &progress);
    void retranslate();

    std::shared_ptr<ExportJob> m_job;
    QString m_path; // as shown: isolated
    AppLanguage m_language;
    QPointer<QWidget> m_parent;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QPointer<QProgressDialog> m_dialog;
};
