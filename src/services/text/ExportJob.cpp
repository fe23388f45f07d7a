/*
 * Runs one export on a detached thread. start() hands the thread a shared_ptr copy, so the job
 * lives until run() returns even after every caller drops its handle. run() pulls pieces from
 * TextPieces and gives each to ExportFileWriter, whose callback updates rowsWritten and the idle
 * clock under m_mutex and stops the writer once cancel() sets the atomic flag. progress() and
 * waitForEnd() read m_progress under the same mutex, and end() sets the final state and wakes the
 * waiters.
 */
#include "services/text/ExportJob.h"

#include "services/text/ExportFileWriter.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace {
// About this much text is made and written at a time: small enough to stop
// soon and to follow row by row, large enough to cost nothing per piece.
constexpr qsizetype kPieceBytes = 1 << 20;
} // namespace

ExportJob::ExportJob(Request request)
    : m_request(std::move(request))
    , m_lastTaken(Clock::now())
{
    m_progress.rowCount = m_request.rows.rowCount();
}

std::shared_ptr<ExportJob> ExportJob::start(Request request)
{
    auto job = std::make_shared<ExportJob>(std::move(request));
    // The lambda's copy of job keeps the object alive after the thread is detached.
    std::thread([job] { job->run(); }).detach();
    return job;
}

void ExportJob::cancel()
{
    m_cancelled = true;
}

ExportJob::Progress ExportJob::progress() const
{
    const std::lock_guard lock(m_mutex);
    Progress now = m_progress;
    // Only a running export reports idle time; m_progress.idle itself is never set, so an ended
    // export reports zero.
    if (now.state == State::Running)
        now.idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_lastTaken);
    return now;
}

bool ExportJob::waitForEnd(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // The predicate returns true at once if the export has already ended, and it also guards
    // against spurious wakeups.
    return m_ended.wait_for(lock, timeout, [this] { return m_progress.state != State::Running; });
}

void ExportJob::end(State state, const ExportFileWriter::Failure &failure)
{
    {
        const std::lock_guard lock(m_mutex);
        m_progress.state = state;
        m_progress.failure = failure;
        m_progress.awaitingReader = false;
    }
    m_ended.notify_all();
}

void ExportJob::run()
{
    Exporter::TextPieces pieces(m_request.format, m_request.columns, m_request.rows, m_request.forms);
    // The piece being written: the rows before it, where it starts among the
    // bytes taken, and where each of its rows ends.
    qsizetype rowsBefore = 0;
    qint64 pieceStart = 0;
    std::vector<qsizetype> rowEnds;
    qint64 lastTaken = 0;
    const auto followWriter = [&](qint64 taken, bool awaitingReader) {
        // rowEnds holds offsets within the current piece, so the rows taken whole are those ending
        // at or before taken - pieceStart: with rowEnds {10,25,40}, pieceStart 100 and taken 125,
        // two rows are whole.
        const auto whole = std::upper_bound(rowEnds.begin(), rowEnds.end(), taken - pieceStart);
        const std::lock_guard lock(m_mutex);
        m_progress.rowsWritten = rowsBefore + qsizetype(whole - rowEnds.begin());
        m_progress.awaitingReader = awaitingReader;
        // Waiting for a reader restarts the idle clock, so only a target that has stopped taking
        // bytes counts as idle.
        if (taken != lastTaken || awaitingReader) {
            lastTaken = taken;
            m_lastTaken = Clock::now();
        }
        // Returning false asks the writer to stop.
        return !m_cancelled;
    };

    ExportFileWriter::Status status = ExportFileWriter::Status::Done;
    ExportFileWriter::Failure failure;
    {
        // Gone before the end is told, so that a regular file's temporary is
        // gone too.
        ExportFileWriter writer(followWriter);
        status = writer.open(m_request.path);
        {
            const std::lock_guard lock(m_mutex);
            m_progress.inPlace = writer.inPlace();
            // Opening may block, so the idle clock starts again from here.
            m_lastTaken = Clock::now();
        }
        while (status == ExportFileWriter::Status::Done && !pieces.atEnd()) {
            if (m_cancelled) {
                status = ExportFileWriter::Status::Stopped;
                break;
            }
            rowsBefore = pieces.rowsDone();
            // write() returned Done, so the previous piece was fully taken and this one starts at
            // lastTaken.
            pieceStart = lastTaken;
            const QByteArray piece = pieces.next(kPieceBytes, &rowEnds);
            {
                const std::lock_guard lock(m_mutex);
                m_progress.replacedValues = pieces.replacedValues();
            }
            status = writer.write(piece, rowEnds);
        }
        if (status == ExportFileWriter::Status::Done)
            status = writer.finish();
        failure = writer.failure();
    }
    // The writer is already destroyed here, so end() reports a state whose cleanup has finished.
    switch (status) {
    case ExportFileWriter::Status::Done:
        end(State::Written);
        break;
    case ExportFileWriter::Status::Stopped:
        end(State::Cancelled);
        break;
    case ExportFileWriter::Status::Failed:
        end(State::Failed, failure);
        break;
    }
}
