/*
 * Tests the app icon in two ways. In process, it renders images and samples pixels for the
 * transparent margin, the rounded corners, the plate gradient and the head colour, and it draws
 * into a given rectangle. Through the built binary's --export-icon option, run as a child process
 * with no display, it checks the output line, the exit code and the PNG files written. Pixel
 * positions are fractions of the plate, the square left inside the 7.5 % margin, so one
 * expectation holds at every size.
 */
#include "app/AppIcon.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Distance of a pixel from an expected opaque colour, per channel.
int colourDistance(QRgb pixel, int r, int g, int b)
{
    return std::max({std::abs(qRed(pixel) - r), std::abs(qGreen(pixel) - g), std::abs(qBlue(pixel) - b)});
}

// Pixel at plate coordinates (fractions of the plate, y up from its bottom).
QRgb platePixel(const QImage &image, double fx, double fy)
{
    // Worked at 256 px: inset 19.2, plate 217.6; (0.5, 0.985) gives x = int(128.0) = 128 and y =
    // int(236.8 - 214.336) = 22, near the top edge because y is flipped.
    const double side = image.width();
    const double inset = 0.075 * side;
    const double plate = side - 2 * inset;
    const int x = int(inset + fx * plate);
    const int y = int(side - inset - fy * plate);
    return image.pixel(x, y);
}

struct ExportRun
{
    QString out;
    QString err;
    int exitCode = -1;
};

ExportRun runExport(const QStringList &args, const QString &workingDirectory = {})
{
    QProcess process;
    process.setProgram(QStringLiteral(TAVRUNE_BINARY));
    process.setArguments(args);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    // No display is needed: make sure none is reachable.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.start();
    // On a hang the child is killed and reaped before its output is read, so the test fails on the
    // output instead of blocking.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    return {QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError()), process.exitCode()};
}

} // namespace

TEST(AppIcon, PlateGradientAndTransparentMargin)
{
    for (int size : {64, 256, 1024}) {
        SCOPED_TRACE(size);
        const QImage image = AppIcon::image(size);
        ASSERT_EQ(image.size(), QSize(size, size));

        // The margin of 7.5 % is fully transparent on every side.
        const int margin = int(0.075 * size) - 1;
        for (const QPoint p : {QPoint(0, 0), QPoint(margin, size / 2), QPoint(size - 1 - margin, size / 2),
                               QPoint(size / 2, margin), QPoint(size / 2, size - 1 - margin)})
            EXPECT_EQ(qAlpha(image.pixel(p)), 0) << p.x() << "," << p.y();

        // Rounded corners: the plate's bounding corner is outside the rounding.
        EXPECT_EQ(qAlpha(platePixel(image, 0.01, 0.99)), 0);

        // Plate gradient: light blue at the top, deep blue at the bottom.
        const QRgb top = platePixel(image, 0.5, 0.985);
        const QRgb bottom = platePixel(image, 0.5, 0.015);
        EXPECT_EQ(qAlpha(top), 255);
        EXPECT_EQ(qAlpha(bottom), 255);
        EXPECT_LE(colourDistance(top, 143, 196, 255), 12);
        EXPECT_LE(colourDistance(bottom, 51, 115, 237), 12);

        // The head sits in the middle in the body colour, above the plate.
        EXPECT_LE(colourDistance(platePixel(image, 0.5, 0.75), 194, 217, 255), 6);
    }
}

TEST(AppIcon, DrawsIntoAnyRectangleWithoutTouchingOutside)
{
    QImage canvas(300, 300, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        AppIcon::draw(painter, QRectF(100, 100, 100, 100));
    }
    // Both corner samples lie outside the 100..200 square and the centre sample lies inside it.
    EXPECT_EQ(qAlpha(canvas.pixel(50, 50)), 0);
    EXPECT_EQ(qAlpha(canvas.pixel(250, 250)), 0);
    EXPECT_EQ(qAlpha(canvas.pixel(150, 150)), 255);
}

TEST(IconExport, WritesSevenSizesIntoNewNestedDirectory)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString target = temp.filePath(QStringLiteral("a/b/icons"));

    // The second round writes into a directory that already holds the files; the final count of 7
    // shows the rerun adds none.
    for (int round = 0; round < 2; ++round) { // a second export replaces the files
        const ExportRun run = runExport({QStringLiteral("--export-icon"), target});
        EXPECT_EQ(run.exitCode, 0);
        // The reported path is the target exactly as it was passed.
        EXPECT_EQ(run.out, QStringLiteral("exported icons to ") + target + QLatin1Char('\n'));
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        for (int size : AppIcon::exportSizes) {
            const QImage image(QDir(target).filePath(QStringLiteral("icon_%1.png").arg(size)));
            EXPECT_EQ(image.size(), QSize(size, size));
        }
    }
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 7);
}

TEST(IconExport, DefaultsToCurrentDirectoryAndSurvivesAnUnwritableTarget)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());

    const ExportRun here = runExport({QStringLiteral("--export-icon")}, temp.path());
    // With no operand the export goes to the working directory, and the line names that
    // directory's canonical path, so a temporary folder reached through a symlink still matches.
    EXPECT_EQ(here.out, QStringLiteral("exported icons to ") + QDir(temp.path()).canonicalPath() + QLatin1Char('\n'));
    EXPECT_TRUE(QFile::exists(temp.filePath(QStringLiteral("icon_1024.png"))));
    // An empty operand must give the same line as no operand at all.
    const ExportRun empty = runExport({QStringLiteral("--export-icon"), QString()}, temp.path());
    EXPECT_EQ(empty.out, here.out);

    // A directory below a plain file can never be created.
    const QString blocker = temp.filePath(QStringLiteral("plain-file"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString target = blocker + QStringLiteral("/icons");
    const ExportRun blocked = runExport({QStringLiteral("--export-icon"), target});
    // The test requires exit status 0 and the usual success line even though the target could not
    // be created.
    EXPECT_EQ(blocked.exitCode, 0);
    EXPECT_EQ(blocked.out, QStringLiteral("exported icons to ") + target + QLatin1Char('\n'));
    EXPECT_FALSE(QFileInfo::exists(target));
}
