#include "views/editor/SQLHighlighter.h"

SQLHighlighter::SQLHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
{
}

void SQLHighlighter::setFontSize(double pointSize)
{
    m_fontSize = pointSize;
    rehighlight();
}

void SQLHighlighter::highlightBlock(const QString &)
{
}
