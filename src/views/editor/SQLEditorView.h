#pragma once

#include "models/AppSettings.h"
#include "models/CatalogTypes.h"
#include "services/sql/AutocompleteEngine.h"

#include <QWidget>

#include <utility>

class QCompleter;
class QPlainTextEdit;
class QStringListModel;
class SQLHighlighter;
class SQLTextEdit;

// SQLEditorView: the plain-text SQL editor of the SQL bar and the query tab.
//
// Colours keywords, numbers, string literals and comments as the user types
// (incrementally, through SQLHighlighter), offers completion candidates from
// AutocompleteEngine in a popup (at most 30, none preselected, in the editor's
// font), reports every user edit and selection change, and turns Ctrl+Return
// into runRequested. A click outside the open list closes it and still
// reaches what it was aimed at (a Run button, another field). Tab indents;
// F6 and Shift+F6 leave the editor (SQLTextEdit), as its tooltip says.
// Knows nothing of tabs, models or the database. GUI thread only.
//
// A keystroke costs about the same in a 2 MB script as in one line: edits are
// reported as ranges (the document is copied out whole only for a textEdited
// listener), and completion looks only at the statement around the caret,
// found from the colouring's line states.
class SQLEditorView : public QWidget
{
    Q_OBJECT
public:
    // The longest candidate list the popup shows.
    static constexpr int maxCandidates = 30;

    explicit SQLEditorView(QWidget *parent = nullptr);
    ~SQLEditorView() override;

    // Replaces the whole text and recolours it; no-op when equal. Emits no
    // textEdited, and nothing restores the previous selection.
    void setText(const QString &text);
    // Replaces the whole text as one edit of the user's: one step for undo,
    // reported through textReplaced and textEdited like typing.
    void replaceText(const QString &text);
    // The whole text (a copy), line breaks as "\n" and every other character
    // as it stands: a no-break space or U+2028 stays what it is.
    QString text() const;
    // Its length in UTF-16 units, without copying it.
    qsizetype textLength() const;
    // The schema to complete from; the engine's lookup sets are built here,
    // once per schema, not per keystroke.
    void setSchema(const QList<SchemaGroup> &schema);
    // Point size of the monospaced editor font (13 until set otherwise).
    void setFontSize(double pointSize);
    // The language of the editor's tooltip, which names the keys that
    // indent and that leave the editor (English until set).
    void setLanguage(AppLanguage language);
    QPlainTextEdit *textEdit() const;

Q_SIGNALS:
    // A user edit as a range: text[position, position + removed) of the text
    // before it became inserted. Comes before textEdited, for a holder of its
    // own copy of the text that would rather not copy it whole. textEdited is
    // emitted only while something listens to it.
    void textReplaced(qsizetype position, qsizetype removed, const QString &inserted);
    void textEdited(const QString &text);
    void selectionChanged(qsizetype location, qsizetype length);
    void runRequested();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followChange(int position, int removed, int added);
    QString textRange(qsizetype from, qsizetype to) const;
    std::pair<qsizetype, qsizetype> statementAround(qsizetype caret) const;
    void requestCompletion();
    void acceptCompletion();
    void insertCompletion(const QString &candidate);
    void emitSelection();

    SQLTextEdit *m_edit = nullptr;
    SQLHighlighter *m_highlighter = nullptr;
    QCompleter *m_completer = nullptr;
    QStringListModel *m_candidates = nullptr;
    AutocompleteEngine m_engine;
    qsizetype m_length = 0;
    double m_fontSize = 13;
    qsizetype m_wordStart = 0;
    std::pair<qsizetype, qsizetype> m_lastSelection{0, 0};
    bool m_settingText = false;
};
