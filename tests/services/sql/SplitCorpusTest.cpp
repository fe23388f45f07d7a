/*
 * Runs SQLBuilder::splitStatements over a corpus of scripts and compares its pieces with the
 * statements a reference client sent for the same scripts. The archive is unpacked with tar into a
 * temporary directory, and both sides pass through normalised() before they are compared. A script
 * that differs is accepted only when its first differing statement comes after one that turns
 * standard_conforming_strings off. The test skips rather than fails when the archive is absent or
 * cannot be unpacked.
 */
#include "services/sql/SQLBuilder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

// The splitter against the statements the server's own command-line client
// sent for 432 real scripts (the shared splitting corpus, read where it lies;
// never copied into the tree). Only the statements after a script turns
// standard_conforming_strings off may differ: from there on plain strings take
// backslash escapes, which a splitter without a session cannot know.

namespace {

// Tries the path in the TVR_SPLIT_CORPUS environment variable first, then one and two levels above
// the source directory. The first path that exists is returned, and an empty string means none was
// found.
QString corpusArchive()
{
    QStringList candidates;
    if (const QString fromEnv = qEnvironmentVariable("TVR_SPLIT_CORPUS"); !fromEnv.isEmpty())
        candidates.append(fromEnv);
    const QString relative = QStringLiteral("shared/peer-splitter/corpus.tar.xz");
    candidates.append(QStringLiteral(TAVRUNE_SOURCE_DIR "/../") + relative);
    candidates.append(QStringLiteral(TAVRUNE_SOURCE_DIR "/../../") + relative);
    for (const QString &path : candidates)
        if (QFile::exists(path))
            return path;
    return {};
}

// Both sides made comparable as the corpus describes: one terminating ";"
// dropped, blanks trimmed, leading "--" lines dropped, runs of line feeds
// collapsed, empty statements dropped.
QStringList normalised(const QStringList &statements)
{
    static const QRegularExpression lineFeeds(QStringLiteral("\n+"));
    QStringList out;
    for (QString s : statements) {
        s = s.trimmed();
        // Only one trailing semicolon is removed, so "SELECT 1;;" becomes "SELECT 1;" on both
        // sides alike.
        if (s.endsWith(QLatin1Char(';')))
            s.chop(1);
        s = s.trimmed();
        // Each pass drops one leading comment line, so "-- a\n-- b\nSELECT 1" takes two passes to
        // reach "SELECT 1". A comment with no line feed empties the statement, which is then
        // dropped.
        while (s.startsWith(QLatin1String("--"))) {
            const qsizetype end = s.indexOf(QLatin1Char('\n'));
            s = end < 0 ? QString() : s.mid(end + 1).trimmed();
        }
        s.replace(lineFeeds, QStringLiteral("\n"));
        if (!s.isEmpty())
            out.append(s);
    }
    return out;
}

// An unreadable file reads as an empty string, which normalises to no statements at all.
QString readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

TEST(SplitCorpus, MatchesTheReferenceClient)
{
    const QString archive = corpusArchive();
    if (archive.isEmpty())
        GTEST_SKIP() << "splitting corpus not found next to the source tree (shared/peer-splitter)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("-xJf"), archive, QStringLiteral("-C"), dir.path()});
    // The wait is capped at 120000 ms, and a timeout, a crash or a non-zero exit each skip the
    // test.
    if (!tar.waitForFinished(120000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        GTEST_SKIP() << "could not unpack the splitting corpus with tar: " << tar.readAllStandardError().toStdString();

    static const QRegularExpression conformingOff(QStringLiteral(R"(standard_conforming_strings\s*(=|to)\s*'?off)"),
                                                  QRegularExpression::CaseInsensitiveOption);
    int files = 0;
    int identical = 0;
    const QDir corpus(dir.filePath(QStringLiteral("corpus")));
    for (const QString &kind : {QStringLiteral("regress"), QStringLiteral("contrib")}) {
        const QDir folder(corpus.filePath(kind));
        for (const QString &name : folder.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
            SCOPED_TRACE((kind + QLatin1Char('/') + name).toStdString());
            const QString oracleText =
                readUtf8(dir.filePath(QStringLiteral("oracle/%1__%2.q").arg(kind, name)));
            // The oracle file holds the statements that were sent, separated by NUL characters.
            QStringList sent = oracleText.split(QChar(u'\0'));
            const QStringList expected = normalised(sent);
            const QStringList actual = normalised(SQLBuilder::splitStatements(readUtf8(folder.filePath(name))));
            ++files;
            if (actual == expected) {
                ++identical;
                continue;
            }
            qsizetype first = 0;
            while (first < actual.size() && first < expected.size() && actual[first] == expected[first])
                ++first;
            // Statements before the first difference are equal on both sides, so searching the
            // split side for the switch is enough. The pattern accepts forms such as "= off" and
            // "TO 'off'" in any letter case.
            bool afterOff = false;
            for (qsizetype i = 0; i < first && !afterOff; ++i)
                afterOff = conformingOff.match(actual[i]).hasMatch();
            EXPECT_TRUE(afterOff) << "statement " << first << " differs\n  split:    "
                                  << (first < actual.size() ? actual[first] : QStringLiteral("(none)")).toStdString()
                                  << "\n  expected: "
                                  << (first < expected.size() ? expected[first] : QStringLiteral("(none)")).toStdString();
        }
    }
    // The exact count catches an archive that unpacked only in part.
    EXPECT_EQ(files, 432);
    std::cout << "split corpus: " << identical << " of " << files << " scripts split identically\n";
}

} // namespace
