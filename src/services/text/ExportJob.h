#pragma once

#include "services/text/ExportFileWriter.h"
#include "services/text/Exporter.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// One export of rows into a file, run on a thread of its own, so that neither
// making the text of a million rows nor a reader that does not read holds up
// the window. The text is made a piece at a time (Exporter::TextPieces) and
// each piece written as it is made (ExportFileWriter: a regular file whole
// or not at all, a pipe or a device in place).
//
// The job owns its rows (a value; see Exporter::Rows) and touches nothing
// else: start(), cancel() and progress() may be called from any thread, and
// dropping every handle while it runs lets it run to its end on its own.
class ExportJob
{
public:
    struct Request
    {
        QString path;
        Exporter::Format format = Exporter::Format::Csv;
        QStringList columns;
        Exporter::Rows rows;
        Exporter::Forms forms;
    };

    enum class State { Running, Written, Cancelled, Failed };

    struct Progress
    {
        State state = State::Running;
        qsizetype rowCount = 0;
        // Rows whose text the target has taken whole (for a regular file:
        // written to its temporary).
        qsizetype rowsWritten = 0;
        // The target is a pipe or a device: what it took has reached its
        // reader, even when the export ends early.
        bool inPlace = false;
        // No program has opened the pipe for reading yet.
        bool awaitingReader = false;
        // How long the target has taken nothing.
        std::chrono::milliseconds idle { 0 };
        // Values written with U+FFFD in place of bytes that are not UTF-8.
        qsizetype replacedValues = 0;
        // Why the export failed.
        ExportFileWriter::Failure failure;
    };

    // Starts the export on a new thread.
    static std::shared_ptr<ExportJob> start(Request request);

    // Stops the export at its next step (within a piece of text, or ~100 ms
    // of a wait). A regular file is left as it was; a pipe or a device keeps
    // what it took, which ends with a whole row: a row in hand is finished
    // first, for as long as its reader takes to read it. An export that has
    // ended stays as it ended.
    void cancel();
    Progress progress() const;
    // Waits up to timeout for the export to end; true when it has.
    bool waitForEnd(std::chrono::milliseconds timeout) const;

    explicit ExportJob(Request request);

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void end(State state, const ExportFileWriter::Failure &failure = {});

    const Request m_request;
    std::atomic<bool> m_cancelled { false };
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    Progress m_progress;
    Clock::time_point m_lastTaken;
};
