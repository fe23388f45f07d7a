#pragma once

#include "models/AppSettings.h"
#include "models/ResultRows.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

// A window-modal sheet showing one cell's whole value: plain text, or a JSON
// array or object pretty-printed with sorted keys. When editable it lets the
// user change the text or tick NULL, and Apply hands the result to onSave
// (no value for NULL, else the text as edited, never the pretty form).
//
// Show it with open(); it deletes itself when closed. A value longer than
// editableLimit is shown read-only, only its beginning, and without JSON
// formatting, so that a huge value never freezes the window; Copy and Apply
// still use the whole value. A value whose line breaks the editor cannot
// keep exactly (a lone carriage return, U+2029, line feeds beside "\r\n")
// is shown read-only too, and Apply hands it back unchanged; otherwise only
// what the user types changes: a "\r\n" value keeps "\r\n", also for a
// line the user adds, and U+00A0, U+2028 and tabs stay as they are. Bytes
// that are not UTF-8 (ExactText) show as U+FFFD, stay as they are unless
// deleted, and are copied as U+FFFD.
class CellDetailView : public QDialog
{
    Q_OBJECT

public:
    static constexpr qsizetype editableLimit = 100'000; // UTF-16 units

    CellDetailView(AppLanguage language, QString columnName, OptionalText initialValue, bool isEditable,
        std::function<void(const OptionalText &)> onSave, QWidget *parent);

    // Says why the value cannot be edited here (a commit on its way, a row
    // marked for deletion, ...), in a note above the buttons (object name
    // "readOnlyReasonNote"); an empty text removes it.
    void setReadOnlyReason(const QString &text);

private:
    void textEdited();
    void refresh();
    void copy();
    void apply();

    AppLanguage m_language;
    bool m_isEditable;
    bool m_isLarge = false;
    // How the editor's line breaks are written back; none when the value's
    // own cannot be kept exactly.
    std::optional<QString> m_lineBreak;
    std::function<void(const OptionalText &)> m_onSave;
    QString m_text;
    bool m_isNull = false;
    bool m_showPretty = false;
    // The pretty form of m_text, computed when the text changes.
    std::optional<QString> m_pretty;
    bool m_prettyViewStale = true;
    qsizetype m_characterCount = 0;

    QLabel *m_count = nullptr;
    QCheckBox *m_prettyBox = nullptr;
    QCheckBox *m_nullBox = nullptr;
    QStackedWidget *m_content = nullptr;
    QLabel *m_nullLabel = nullptr;
    QPlainTextEdit *m_prettyView = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QLabel *m_readOnlyReason = nullptr;
};
