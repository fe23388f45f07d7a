#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <limits>
#include <utility>

namespace test_support {

// The characters of a laid-out line in the order they stand on screen, left
// to right. Characters without a glyph of their own (the directional
// controls) are left out.
inline QString visualOrder(const QTextLayout &layout, const QString &text)
{
    QList<std::pair<qreal, QChar>> placed;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).category() == QChar::Other_Format)
            continue;
        qreal x = std::numeric_limits<qreal>::max();
        for (const QGlyphRun &run : layout.glyphRuns(i, 1)) {
            for (const QPointF &at : run.positions())
                x = std::min(x, at.x());
        }
        placed.append({ x, text.at(i) });
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QString out;
    for (const auto &[x, c] : placed)
        out += c;
    return out;
}

// One line of text as a label or a cell lays it out: in a left-to-right
// paragraph, on one line.
inline QString visualOrder(const QString &line, const QFont &font = QFont())
{
    QTextLayout layout(line, font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    return visualOrder(layout, line);
}

// Each line of a text of several lines as a plain-text label lays it out:
// one left-to-right paragraph per line.
inline QStringList visualLines(const QString &text, const QFont &font = QFont())
{
    QTextDocument document;
    document.setDefaultFont(font);
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    document.setDefaultTextOption(option);
    document.setPlainText(text);
    document.setTextWidth(100000);
    document.size(); // lays the document out
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines << visualOrder(*block.layout(), block.text());
    return lines;
}

} // namespace test_support
