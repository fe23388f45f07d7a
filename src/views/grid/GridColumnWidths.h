#pragma once

#include <QString>

#include <optional>

// The width rules of the result grid's columns, in logical pixels. Texts are
// measured in user-perceived characters (grapheme clusters).
namespace GridColumnWidths {

inline constexpr int minimumWidth = 50;
// Rows looked at when fitting widths to the contents.
inline constexpr int fittingRows = 50;

// The number of user-perceived characters of text, counting no further than
// limit (the answer is at most limit).
qsizetype characterCount(const QString &text, qsizetype limit);

// The width a column gets when it is built, from its name alone.
int headerWidth(const QString &name);

// The width fitted to the longest text (n characters) among the header and
// the first rows, at the given font size.
int fittedWidth(qsizetype characters, double fontSize);

// The smallest character count at which fittedWidth reaches its upper bound:
// counting past it changes nothing.
qsizetype fittingCountLimit(double fontSize);

// Whether every measured cell of a column holds a number (NULLs aside, at
// least one number), and the longest of them.
class NumberSample
{
public:
    void add(const std::optional<QString> &value);
    bool allNumbers() const { return m_numbers > 0 && !m_other; }
    const QString &widest() const { return m_widest; }

private:
    qsizetype m_numbers = 0;
    bool m_other = false;
    QString m_widest;
};

// A fitted width widened to needed (the measured text with its insets) up
// to the fitted upper bound.
int widenedWidth(int fitted, int needed);

} // namespace GridColumnWidths
