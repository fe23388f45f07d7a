#pragma once

#include <QSyntaxHighlighter>

// SQLHighlighter: colours SQL keywords, numbers, string literals and comments.
// (first version: fonts only)
class SQLHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit SQLHighlighter(QTextDocument *document);
    void setFontSize(double pointSize);

protected:
    void highlightBlock(const QString &text) override;

private:
    double m_fontSize = 13;
};
