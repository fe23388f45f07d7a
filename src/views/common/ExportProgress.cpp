/*
 * Follows one export job, picked out by its id, and shows its progress in a non-modal progress
 * dialog. A 50 ms timer polls ExportJobs for the job's progress. The dialog is built only once the
 * job has run kShowAfterMS, and is relabelled on every later tick. Cancel asks ExportJobs to stop
 * but keeps the dialog up. The fileEnded signal for this id then calls finish(), which stops
 * polling, drops the job pointer, deletes the dialog, hands the keys back to the window and
 * re-emits the ending.
 */
#include "views/common/ExportProgress.h"

#include "services/text/BidiText.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QWidget>

// The path is made native and isolated once here, so every label quotes the same text.
ExportProgress::ExportProgress(
    ExportJobs *jobs, ExportJobs::Id id, const QString &path, AppLanguage language, QWidget *parent)
    : QObject(parent)
    , m_jobs(jobs)
    , m_id(id)
    , m_path(BidiText::isolated(QDir::toNativeSeparators(path)))
    , m_language(language)
    , m_parent(parent)
{
    // kShowAfterMS is counted from construction, not from the first poll.
    m_clock.start();
    m_timer.setInterval(50);
    QObject::connect(&m_timer, &QTimer::timeout, this, &ExportProgress::poll);
    m_timer.start();
    QObject::connect(jobs, &ExportJobs::fileEnded, this, [this](const ExportJobs::Ended &ended) {
        // ExportJobs reports every export's ending; only this id's ending finishes this follower.
        if (ended.id == m_id)
            finish(ended);
    });
}

ExportProgress::~ExportProgress()
{
    // After finish() the QPointer is null, and deleting null does nothing.
    delete m_dialog;
}

void ExportProgress::setLanguage(AppLanguage language)
{
    m_language = language;
    retranslate();
}

QString ExportProgress::text(
    const ExportJob::Progress &progress, const QString &path, AppLanguage language, bool stopping)
{
    // Only an in-place target can stall. For example, 3500 ms idle shows as "3 s", because the
    // division truncates.
    const bool stalled = progress.inPlace && progress.idle.count() >= kStalledAfterMS;
    if (stopping) {
        // A row in hand is finished first, which takes its reader.
        return stalled ? Language::pick(language,
                             QStringLiteral("Stopping the export to %1: the program reading from it must take the "
                                            "rest of the row in hand, and has read nothing for %2 s."),
                             QStringLiteral("正在停止导出到 %1：读取它的程序需要取走当前这一行的其余部分，"
                                            "但它已有 %2 秒未读取任何内容。"))
                             .arg(path, QString::number(progress.idle.count() / 1000))
                       : Language::pick(language, QStringLiteral("Stopping the export to %1…"),
                             QStringLiteral("正在停止导出到 %1…"))
                             .arg(path);
    }
    // Before any reader connects, there are no rows to report.
    if (progress.awaitingReader)
        return Language::pick(language, QStringLiteral("Waiting for a program to read from %1…"),
            QStringLiteral("正在等待程序读取 %1…"))
            .arg(path);
    const QString written = Language::pick(language, QStringLiteral("%1 of %2 rows written."),
        QStringLiteral("已写入 %1 行，共 %2 行。"))
                                .arg(progress.rowsWritten)
                                .arg(progress.rowCount);
    if (stalled)
        return Language::pick(language,
                   QStringLiteral("Waiting for the program reading from %1: it has read nothing for %2 s.\n%3"),
                   QStringLiteral("正在等待读取 %1 的程序：它已有 %2 秒未读取任何内容。\n%3"))
            .arg(path, QString::number(progress.idle.count() / 1000), written);
    return Language::pick(language, QStringLiteral("Exporting to %1…\n%2"), QStringLiteral("正在导出到 %1…\n%2"))
        .arg(path, written);
}

void ExportProgress::poll()
{
    // m_jobs is null once finish() has run or ExportJobs is gone; then nothing is shown.
    const std::optional<ExportJob::Progress> progress = m_jobs ? m_jobs->progress(m_id) : std::nullopt;
    // Once the dialog exists, each tick updates it. Before that, only after 400 ms, so a short
    // export never shows a dialog.
    if (progress && (m_dialog || m_clock.elapsed() >= kShowAfterMS))
        show(*progress);
}

void ExportProgress::finish(const ExportJobs::Ended &ended)
{
    m_timer.stop();
    // Nulling the pointer makes a late Cancel or poll a no-op.
    m_jobs = nullptr;
    // A dialog the user had clicked into leaves no window active when it
    // goes: the window it belongs to takes the keys again.
    const bool dialogActive = m_dialog && m_dialog->isActiveWindow();
    delete m_dialog;
    // The window is only activated if the dialog held focus or nothing is active, so focus in
    // another window is left alone.
    if (m_parent && (dialogActive || !QApplication::activeWindow()))
        m_parent->window()->activateWindow();
    Q_EMIT this->ended(ended);
}

void ExportProgress::show(const ExportJob::Progress &progress)
{
    if (!m_dialog) {
        m_dialog = new QProgressDialog(m_parent);
        m_dialog->setObjectName(QStringLiteral("exportProgress"));
        // Not modal, and it leaves the keys where they were: the window stays
        // usable while the export runs.
        m_dialog->setWindowModality(Qt::NonModal);
        // Showing the dialog leaves keyboard focus on the window the user was typing in.
        m_dialog->setAttribute(Qt::WA_ShowWithoutActivating);
        auto *label = new QLabel(m_dialog);
        label->setWordWrap(true);
        m_dialog->setLabel(label);
        m_dialog->setFixedWidth(480);
        // Reaching the maximum neither hides nor resets the dialog; only finish() removes it.
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        // The 400 ms delay is already applied by poll(), so the dialog shows at once here.
        m_dialog->setMinimumDuration(0);
        // The bar is in tenths of a percent.
        m_dialog->setRange(0, 1000);
        if (m_parent)
            m_dialog->setWindowTitle(m_parent->window()->windowTitle());
        // Cancel (the button, Esc or closing the dialog) stops the export;
        // what it leaves is told when it has stopped. Until then the dialog
        // stays (Qt's own Cancel would hide it): a row in hand may wait for
        // its reader.
        QObject::disconnect(m_dialog, SIGNAL(canceled()), m_dialog, SLOT(cancel()));
        QObject::connect(m_dialog, &QProgressDialog::canceled, this, [this] {
            if (m_jobs)
                m_jobs->stop(m_id);
            // Polling at once switches the label to the stopping text without waiting for the next
            // tick.
            poll();
        });
        // Sets the Cancel text and label before the first show.
        retranslate();
        m_dialog->show();
    }
    // Stopped by Cancel, or by quitting.
    const bool stopping = m_jobs && m_jobs->isStopping(m_id);
    m_dialog->setLabelText(text(progress, m_path, m_language, stopping));
    // While stopping, the bar keeps its last value.
    if (stopping)
        return;
    // For example, 250 of 1000 rows written gives 250 (25%). A zero row count gives 0 instead of
    // dividing by zero.
    m_dialog->setValue(progress.rowCount > 0 ? int(progress.rowsWritten * 1000 / progress.rowCount) : 0);
}

void ExportProgress::retranslate()
{
    // Before the dialog exists there is nothing to relabel; show() calls this once it builds one.
    if (!m_dialog)
        return;
    m_dialog->setCancelButtonText(Language::pick(m_language, QStringLiteral("Cancel"), QStringLiteral("取消")));
    if (const std::optional<ExportJob::Progress> progress = m_jobs ? m_jobs->progress(m_id) : std::nullopt)
        m_dialog->setLabelText(text(*progress, m_path, m_language, m_jobs->isStopping(m_id)));
}
