#include "viewmodels/ExportJobs.h"

#include "services/text/BidiText.h"

#include <QDir>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>

namespace {

// How long the end of the application waits for a stopped export to reach
// its next step: a pipe whose reader takes nothing holds the row in hand.
constexpr std::chrono::seconds kStopGrace { 5 };

// "column 1 “id”, column 4 “name”".
InterfaceText columnList(const QList<std::pair<int, QString>> &columns)
{
    QStringList en;
    QStringList zh;
    for (const auto &[position, name] : columns) {
        // A name cannot reorder the words around it.
        const QString shown = BidiText::isolated(name);
        en << QStringLiteral("column %1 “%2”").arg(position + 1).arg(shown);
        zh << QStringLiteral("第 %1 列“%2”").arg(position + 1).arg(shown);
    }
    return { en.join(QStringLiteral(", ")), zh.join(QStringLiteral("、")) };
}

// text with its %1 filled by the matching form of part.
InterfaceText filled(const InterfaceText &text, const InterfaceText &part)
{
    return { text.en.arg(part.en), text.zh.arg(part.zh) };
}

// Two sentences, one after the other.
InterfaceText sentences(const InterfaceText &first, const InterfaceText &second)
{
    return { first.en + QLatin1Char(' ') + second.en, first.zh + second.zh };
}

} // namespace

ExportJobs::ExportJobs(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<ExportJobs::Ended>();
    m_poll.setInterval(50);
    QObject::connect(&m_poll, &QTimer::timeout, this, &ExportJobs::poll);
}

ExportJobs::~ExportJobs()
{
    for (auto &[id, file] : m_files)
        file.job->cancel();
    // A job that does not stop in time is left to the process's end.
    for (auto &[id, file] : m_files)
        file.job->waitForEnd(kStopGrace);
}

ExportJobs::Id ExportJobs::startFile(ExportJob::Request request)
{
    const Id id = m_nextId++;
    File file;
    file.path = request.path;
    if (request.format == Exporter::Format::Json) {
        for (const int c : Exporter::jsonUnwrittenColumns(request.columns))
            file.unwritten.append({ c, request.columns[c] });
    }
    file.job = ExportJob::start(std::move(request));
    m_files.emplace(id, std::move(file));
    m_poll.start();
    Q_EMIT runningChanged();
    return id;
}

ExportJobs::Id ExportJobs::startInserts(
    QString tableName, QStringList columns, Exporter::Rows rows, QList<ColumnGeneration> generation)
{
    const Id id = m_nextId++;
    // A million rows make a few hundred megabytes of text.
    const auto make = [tableName = std::move(tableName), columns = std::move(columns), rows = std::move(rows),
                          generation = std::move(generation)] {
        return Exporter::insertStatements(tableName, columns, rows, generation);
    };
    auto *made = new QFutureWatcher<QString>(this);
    QObject::connect(made, &QFutureWatcherBase::finished, this, [this, made, id] {
        made->deleteLater();
        Q_EMIT insertsMade(id, made->result());
    });
    made->setFuture(QtConcurrent::run(make));
    return id;
}

QList<ExportJobs::Running> ExportJobs::running() const
{
    QList<Running> out;
    for (const auto &[id, file] : m_files)
        out.append({ id, file.path, file.job->progress(), file.stopping });
    return out;
}

std::optional<ExportJob::Progress> ExportJobs::progress(Id id) const
{
    const auto it = m_files.find(id);
    if (it == m_files.end())
        return std::nullopt;
    return it->second.job->progress();
}

bool ExportJobs::isStopping(Id id) const
{
    const auto it = m_files.find(id);
    return it != m_files.end() && it->second.stopping;
}

void ExportJobs::stop(Id id)
{
    const auto it = m_files.find(id);
    if (it == m_files.end() || it->second.stopping)
        return;
    it->second.stopping = true;
    it->second.job->cancel();
    Q_EMIT runningChanged();
}

void ExportJobs::stopAll()
{
    bool stopped = false;
    for (auto &[id, file] : m_files) {
        if (file.stopping)
            continue;
        file.stopping = true;
        file.job->cancel();
        stopped = true;
    }
    if (stopped)
        Q_EMIT runningChanged();
}

void ExportJobs::poll()
{
    QList<Ended> ended;
    for (auto it = m_files.begin(); it != m_files.end();) {
        const ExportJob::Progress progress = it->second.job->progress();
        if (progress.state == ExportJob::State::Running) {
            ++it;
            continue;
        }
        Ended end = report(it->second.path, progress, it->second.unwritten);
        end.id = it->first;
        ended.append(std::move(end));
        it = m_files.erase(it);
    }
    if (ended.isEmpty())
        return;
    if (m_files.empty())
        m_poll.stop();
    // Told once the jobs are gone: whoever hears it finds them ended.
    const QPointer<ExportJobs> self(this);
    for (const Ended &end : ended) {
        Q_EMIT fileEnded(end);
        if (!self)
            return;
    }
    Q_EMIT runningChanged();
}

ExportJobs::Ended ExportJobs::report(
    const QString &path, const ExportJob::Progress &outcome, const QList<std::pair<int, QString>> &unwritten)
{
    // The path may carry a table's name: it cannot reorder the words around
    // it.
    const QString shown = BidiText::isolated(QDir::toNativeSeparators(path));
    Ended ended;
    ended.path = path;
    ended.outcome = outcome;
    // The keys of JSON objects are names: of columns named alike, the last
    // one's values are written. Those of the others are missing: say which.
    const std::optional<InterfaceText> lostColumns = unwritten.isEmpty()
        ? std::nullopt
        : std::optional(filled({ QStringLiteral("JSON holds one key per name, which takes the value of the last "
                                                "column of that name: the values of %1 were not written."),
                                   QStringLiteral("JSON 中每个名称只有一个键，取同名最后一列的值：%1的值未写入。") },
            columnList(unwritten)));
    switch (outcome.state) {
    case ExportJob::State::Running:
        break;
    case ExportJob::State::Written: {
        // Every export says it has ended: where it wrote and how many rows.
        const qsizetype rows = outcome.rowsWritten;
        const InterfaceText saved {
            QStringLiteral("Saved %1 to %2.")
                .arg(Language::count(AppLanguage::En, rows, QStringLiteral("row"), QStringLiteral("rows"), {}), shown),
            QStringLiteral("已将 %1 行保存到 %2。").arg(rows).arg(shown)
        };
        std::optional<InterfaceText> told;
        if (outcome.replacedValues > 0) {
            // Those values no longer hold the database's bytes in the file:
            // say so.
            const qsizetype n = outcome.replacedValues;
            told = filled({ QStringLiteral("%1 held bytes that are not UTF-8; they were written as U+FFFD (\uFFFD), "
                                           "as the grid shows them."),
                              QStringLiteral("有 %1含有非 UTF-8 的字节，已按表格中的显示写为 U+FFFD（\uFFFD）。") },
                { Language::count(AppLanguage::En, n, QStringLiteral("value"), QStringLiteral("values"), {}),
                    Language::count(AppLanguage::Zh, n, {}, {}, QStringLiteral("个值")) });
        }
        if (lostColumns)
            told = told ? sentences(*told, *lostColumns) : *lostColumns;
        ended.notice = told ? sentences(saved, *told) : saved;
        break;
    }
    case ExportJob::State::Cancelled:
        // A regular file is left as it was. A pipe's or a device's reader
        // has what was written so far.
        if (!outcome.inPlace) {
            ended.notice = InterfaceText { QStringLiteral("Export cancelled: nothing was written to %1."),
                QStringLiteral("导出已取消：未向 %1 写入任何内容。") }
                               .arg(shown);
        } else {
            ended.notice = InterfaceText { QStringLiteral("Export cancelled: %1 of %2 rows were written into %3."),
                QStringLiteral("导出已取消：已向 %3 写入 %1 行，共 %2 行。") }
                               .arg(outcome.rowsWritten)
                               .arg(outcome.rowCount)
                               .arg(shown);
            if (lostColumns && outcome.rowsWritten > 0)
                ended.notice = sentences(*ended.notice, *lostColumns);
        }
        break;
    case ExportJob::State::Failed: {
        InterfaceText message
            = InterfaceText { QStringLiteral("Could not write %1: "), QStringLiteral("无法写入 %1：") }.arg(shown)
            + outcome.failure.reason;
        if (outcome.inPlace)
            message = message
                + InterfaceText { QStringLiteral(" (%1 of %2 rows were written)"),
                      QStringLiteral("（已写入 %1 行，共 %2 行）") }
                      .arg(outcome.rowsWritten)
                      .arg(outcome.rowCount);
        // The system's own words, as it gives them, below the sentence.
        if (!outcome.failure.systemText.isEmpty())
            message = message
                + InterfaceText { QStringLiteral("\nSystem message: %1"), QStringLiteral("\n系统信息：%1") }.arg(
                    outcome.failure.systemText);
        ended.failure = message;
        break;
    }
    }
    return ended;
}
