#pragma once

#include "services/sql/SQLTokenizer.h"

#include <QHash>
#include <QPalette>
#include <QStringList>
#include <QTextBlock>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

// SQLHighlighter: colours SQL in a QTextDocument line by line: keywords blue
// and semibold, numbers purple, string literals and dollar-quoted bodies red,
// comments gray (a keyword in a comment stays semibold); everything else keeps
// the document's font and the palette's text colour. A line that holds a
// direction control (BidiText::isDirectionControl), which may show the line
// in another order than it runs, is underlined with a red wave, and each
// control on it gets a red background; the editor's tooltip over the line
// names them (SQLTextEdit::directionNotice).
//
// Uses the same tokenizer as the statement splitter, so what shows as a string
// or a comment is exactly what the splitter treats as one: a quote or "--"
// inside a string, quoted identifier or dollar body starts nothing. Each
// block's state is what the tokenizer has open at its end (string, quoted
// identifier, block comment depth, dollar tag), so an edit recolours its own
// line and the following ones only while their starting state changes.
class SQLHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit SQLHighlighter(QTextDocument *document);

    // Picks the accent colours that read on this palette's background and
    // recolours the text when they change.
    void setPalette(const QPalette &palette);

    // Whether a word is one of the highlighted keywords (ignoring case).
    static bool isKeyword(QStringView word);

    // What the tokenizer has open at the start of a line of the document, as
    // the colouring of the line before it left it (plain text for the first
    // line and for lines not coloured yet).
    SQLTokenizer::State stateAtStart(const QTextBlock &block) const;

protected:
    void highlightBlock(const QString &text) override;

private:
    int encode(const SQLTokenizer::State &state);
    SQLTokenizer::State decode(int value) const;
    void markCommentKeywords(const QString &text, qsizetype start, qsizetype length);
    void flagDirectionControls(const QString &text);

    QTextCharFormat m_keyword;
    QTextCharFormat m_number;
    QTextCharFormat m_string;
    QTextCharFormat m_comment;
    QTextCharFormat m_commentKeyword;
    QColor m_flag;
    // Dollar tags seen so far, numbered for the blocks' integer states.
    QStringList m_tags;
    QHash<QString, int> m_tagIds;
};
