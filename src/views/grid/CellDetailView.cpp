/*
 * Shows one grid cell's value in a window-modal dialog that deletes itself on close. refresh
 * switches a stacked widget between the raw text in a plain editor, a pretty-printed JSON view and
 * a centred NULL label. The constructor decides once whether the text can be edited, adds a note
 * saying why when it cannot, and fills the views. Each edit goes through textEdited, which
 * rebuilds m_text, the pretty form and the count, then calls refresh. Copy takes what is showing,
 * and Apply hands m_text, or NULL, to the onSave callback.
 */
#include "views/grid/CellDetailView.h"

#include "models/ExactText.h"
#include "views/common/ClipboardText.h"
#include "views/common/DocumentText.h"
#include "services/text/BidiText.h"
#include "views/style/MonospaceFont.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"
#include "views/grid/GridColumnWidths.h"
#include "views/grid/JsonPrettyText.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QFont monospaced(int pixelSize)
{
    QFont font = MonospaceFont::fixed();
    // Sized in pixels, not points.
    font.setPixelSize(pixelSize);
    return font;
}

// Characters of a large value counted by code point: a grapheme walk over
// many megabytes would hold the window.
qsizetype codePointCount(const QString &text)
{
    // Counts every UTF-16 unit except low surrogates, so a surrogate pair counts once. "a"
    // followed by one character outside the BMP has size 3 and count 2.
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text.at(i).isLowSurrogate())
            ++count;
    }
    return count;
}

// Word wrapping a long run without breaks (hex, base64) costs time that grows
// with the square of the run's length; such texts wrap anywhere instead.
void chooseWrapping(QPlainTextEdit *view, QStringView text)
{
    constexpr qsizetype longestWordWrapped = 200;
    // The length of the current run of non-space characters; any whitespace resets it. A
    // 300-character base64 line passes 200 and switches to WrapAnywhere at once, without scanning
    // the rest.
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longestWordWrapped) {
            view->setWordWrapMode(QTextOption::WrapAnywhere);
            return;
        }
    }
    // No long run was found, so lines break at words and fall back to anywhere only for a word
    // wider than the view.
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

} // namespace

CellDetailView::CellDetailView(AppLanguage language, QString columnName, OptionalText initialValue, bool isEditable,
    std::function<void(const OptionalText &)> onSave, QWidget *parent)
    : QDialog(parent)
    , m_language(language)
    , m_isEditable(isEditable)
    , m_onSave(std::move(onSave))
    , m_text(initialValue.value_or(QString()))
    , m_isNull(!initialValue)
{
    using Language::pick;
    // The dialog is deleted when it closes, which is why apply guards itself with a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(BidiText::isolated(columnName));
    setMinimumSize(480, 360);
    resize(560, 440);
    // m_lineBreak is computed only for values within editableLimit, so a large value always ends
    // up read-only.
    m_isLarge = m_text.size() > editableLimit;
    if (!m_isLarge)
        m_lineBreak = DocumentText::lineBreakFor(m_text);
    // textEdited is connected only when this is false. That guarantees m_lineBreak holds a value
    // when textEdited dereferences it.
    const bool readOnly = !m_isEditable || m_isLarge || !m_lineBreak;

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);

    auto *header = new QHBoxLayout;
    auto *title = ViewStyle::plainLabel(BidiText::isolated(columnName), this);
    QFont titleFont = monospaced(13);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title);
    header->addStretch(1);
    m_count = ViewStyle::plainLabel({}, this);
    m_count->setObjectName(QStringLiteral("characterCount"));
    ViewStyle::setFont(m_count, ViewStyle::captionSize);
    ViewStyle::setTextColor(m_count, ViewStyle::tone(ViewStyle::Tone::Secondary, palette()));
    header->addWidget(m_count);
    m_prettyBox = new QCheckBox(pick(language, QStringLiteral("Pretty JSON"), QStringLiteral("格式化 JSON")), this);
    m_prettyBox->setObjectName(QStringLiteral("prettyToggle"));
    ViewStyle::setFont(m_prettyBox, ViewStyle::captionSize);
    header->addWidget(m_prettyBox);
    if (m_isEditable) {
        m_nullBox = new QCheckBox(QStringLiteral("NULL"), this);
        m_nullBox->setObjectName(QStringLiteral("nullToggle"));
        ViewStyle::setFont(m_nullBox, ViewStyle::captionSize);
        header->addWidget(m_nullBox);
    }
    layout->addLayout(header);

    // A faint rounded panel behind the content, tinted from the text colour so
    // it reads on light and dark palettes; the text views inside are flat.
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("contentPanel"));
    const QColor ink = palette().color(QPalette::WindowText);
    // The panel is the text colour at alpha 10 of 255 for the fill and 26 for the border.
    panel->setStyleSheet(QStringLiteral("QFrame#contentPanel { background: rgba(%1, %2, %3, 10); "
                                        "border: 1px solid rgba(%1, %2, %3, 26); border-radius: 6px; }")
                             .arg(ink.red())
                             .arg(ink.green())
                             .arg(ink.blue()));
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    m_content = new QStackedWidget(panel);
    panelLayout->addWidget(m_content);
    m_content->setObjectName(QStringLiteral("content"));
    m_nullLabel = ViewStyle::plainLabel(QStringLiteral("NULL"), m_content);
    m_nullLabel->setObjectName(QStringLiteral("nullContent"));
    m_nullLabel->setAlignment(Qt::AlignCenter);
    QFont nullFont = monospaced(13);
    nullFont.setItalic(true);
    m_nullLabel->setFont(nullFont);
    ViewStyle::setTextColor(m_nullLabel, ViewStyle::tone(ViewStyle::Tone::Tertiary, palette()));
    m_prettyView = new QPlainTextEdit(m_content);
    m_prettyView->setObjectName(QStringLiteral("prettyContent"));
    m_prettyView->setReadOnly(true);
    m_prettyView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_prettyView->setFont(monospaced(12));
    m_editor = new QPlainTextEdit(m_content);
    m_editor->setObjectName(QStringLiteral("textContent"));
    m_editor->setFont(monospaced(12));
    m_editor->setReadOnly(readOnly);
    DocumentText::plainLineBreaks(m_editor);
    // The pages are the NULL label, the pretty view and the editor; refresh picks among them by
    // widget, not by index.
    m_content->addWidget(m_nullLabel);
    m_content->addWidget(m_prettyView);
    m_content->addWidget(m_editor);
    // Both text views are transparent, so the panel's tint shows through.
    for (QPlainTextEdit *view : { m_prettyView, m_editor }) {
        view->setFrameShape(QFrame::NoFrame);
        view->viewport()->setAutoFillBackground(false);
        view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    }
    layout->addWidget(panel, 1);

    QString readOnlyNote;
    // The large-value note takes priority. The inexact-line-break note appears only for editable
    // cells, since other cells are read-only anyway.
    if (m_isLarge) {
        readOnlyNote = pick(language,
            QStringLiteral("This value is too large to edit here: it is shown read-only, only its first %1 "
                           "characters, without JSON formatting. Copy and Apply use the whole value."),
            QStringLiteral("此值过大，无法在此编辑：只读显示其前 %1 个字符，不做 JSON 格式化。"
                           "复制和应用使用完整的值。"))
                           .arg(QLocale(language == AppLanguage::Zh ? QLocale::Chinese : QLocale::English)
                                    .toString(qlonglong(editableLimit)));
    } else if (!m_lineBreak && m_isEditable) {
        readOnlyNote = pick(language,
            QStringLiteral("This value has line breaks this editor cannot keep exactly (a carriage return "
                           "alone, a paragraph separator or mixed line endings): it is shown read-only so "
                           "that nothing changes unseen. Copy and Apply use the value as it is."),
            QStringLiteral("此值含有编辑器无法原样保留的换行（单独的回车符、段落分隔符或混合的换行方式），"
                           "因此只读显示，以免在不知情时被改动。复制和应用使用原值。"));
    }
    // Each note is appended after the panel, so notes sit between the content and the button row
    // added later.
    const auto addNote = [&](const QString &text, const QString &name) {
        auto *note = ViewStyle::plainLabel(text, this);
        note->setObjectName(name);
        note->setWordWrap(true);
        ViewStyle::setFont(note, ViewStyle::captionSize);
        layout->addWidget(note);
    };
    if (!readOnlyNote.isEmpty())
        addNote(readOnlyNote, m_isLarge ? QStringLiteral("largeValueNote") : QStringLiteral("inexactValueNote"));
    // Bytes that are not UTF-8 (a SQL_ASCII database) are held as they are:
    // the editor shows each as U+FFFD and hands it back unchanged.
    if (!m_isLarge && ExactText::holdsRawBytes(m_text)) {
        ClipboardText::watchWhileOpen(m_editor);
        addNote(readOnly ? pick(language,
                               QStringLiteral("This value holds bytes that are not UTF-8, each shown as \uFFFD. "
                                              "Copy gives \uFFFD in their place."),
                               QStringLiteral("此值含有不是 UTF-8 的字节，每个显示为 \uFFFD。复制时以 \uFFFD 代替。"))
                         : pick(language,
                               QStringLiteral("This value holds bytes that are not UTF-8, each shown as \uFFFD. "
                                              "They stay exactly as they are unless you delete them; Copy gives "
                                              "\uFFFD in their place."),
                               QStringLiteral("此值含有不是 UTF-8 的字节，每个显示为 \uFFFD。除非删除它们，这些字节"
                                              "保持原样；复制时以 \uFFFD 代替。")),
            QStringLiteral("rawBytesNote"));
    }

    auto *buttons = new QHBoxLayout;
    auto *copyButton = new QPushButton(pick(language, QStringLiteral("Copy"), QStringLiteral("复制")), this);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    copyButton->setIcon(SymbolIcon::icon(SymbolIcon::Symbol::DocOnDoc, 14, palette().color(QPalette::ButtonText)));
    // With auto-default off on Copy and Close, Apply stays the dialog's only default button.
    copyButton->setAutoDefault(false);
    buttons->addWidget(copyButton);
    buttons->addStretch(1);
    auto *closeButton = new QPushButton(pick(language, QStringLiteral("Close"), QStringLiteral("关闭")), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setAutoDefault(false);
    buttons->addWidget(closeButton);
    if (m_isEditable) {
        auto *applyButton = new QPushButton(pick(language, QStringLiteral("Apply"), QStringLiteral("应用修改")), this);
        applyButton->setObjectName(QStringLiteral("applyButton"));
        applyButton->setDefault(true);
        buttons->addWidget(applyButton);
        connect(applyButton, &QPushButton::clicked, this, &CellDetailView::apply);
    }
    layout->addLayout(buttons);

    if (m_isLarge) {
        // Steps back one unit when the cut would split a surrogate pair. at(keep - 1) is in range
        // because a large value is longer than editableLimit.
        qsizetype keep = editableLimit;
        if (m_text.at(keep - 1).isHighSurrogate())
            --keep;
        chooseWrapping(m_editor, QStringView(m_text).left(keep));
        m_editor->setPlainText(m_text.left(keep));
        // Counts the whole value by code point, not just the shown prefix.
        m_characterCount = codePointCount(m_text);
    } else {
        chooseWrapping(m_editor, m_text);
        m_editor->setPlainText(m_text);
        // No pretty form is built for a large value, so m_pretty stays empty and refresh hides the
        // JSON toggle.
        m_pretty = JsonPrettyText::pretty(ExactText::shown(m_text));
        m_characterCount = GridColumnWidths::characterCount(m_text, m_text.size());
        // Opens in pretty form only when the value parses and JsonPrettyText::opensPretty agrees
        // for the original value.
        m_showPretty = m_pretty && JsonPrettyText::opensPretty(initialValue);
    }
    connect(copyButton, &QPushButton::clicked, this, &CellDetailView::copy);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_prettyBox, &QCheckBox::toggled, this, [this](bool on) {
        m_showPretty = on;
        refresh();
    });
    if (m_nullBox) {
        // The box is set before the handler is connected, so the initial state does not trigger a
        // refresh of its own.
        m_nullBox->setChecked(m_isNull);
        connect(m_nullBox, &QCheckBox::toggled, this, [this](bool on) {
            m_isNull = on;
            refresh();
        });
    }
    if (!readOnly)
        connect(m_editor, &QPlainTextEdit::textChanged, this, &CellDetailView::textEdited);
    // Called before setting focus, so currentWidget is the page that will actually show.
    refresh();
    // The value takes the keys when the sheet opens: typing edits it, and the
    // arrow keys move through it.
    m_content->currentWidget()->setFocus(Qt::OtherFocusReason);
}

void CellDetailView::setReadOnlyReason(const QString &text)
{
    // The label is made on the first non-empty reason. An empty reason before that creates
    // nothing.
    if (!m_readOnlyReason) {
        if (text.isEmpty())
            return;
        m_readOnlyReason = ViewStyle::plainLabel({}, this);
        m_readOnlyReason->setObjectName(QStringLiteral("readOnlyReasonNote"));
        m_readOnlyReason->setWordWrap(true);
        ViewStyle::setFont(m_readOnlyReason, ViewStyle::captionSize);
        // Above the row of buttons, the last item of the layout.
        auto *column = static_cast<QVBoxLayout *>(layout());
        // The button row is the layout's last item, so inserting at count() - 1 puts the reason
        // just above it.
        column->insertWidget(column->count() - 1, m_readOnlyReason);
    }
    m_readOnlyReason->setText(text);
    m_readOnlyReason->setVisible(!text.isEmpty());
}

void CellDetailView::textEdited()
{
    // The document is read back with the line break style found at open, so untouched lines return
    // as they came.
    m_text = DocumentText::fromDocument(m_editor->document(), *m_lineBreak);
    m_pretty = JsonPrettyText::pretty(ExactText::shown(m_text));
    m_characterCount = GridColumnWidths::characterCount(m_text, m_text.size());
    // Only marks the pretty view for refilling; refresh fills it when it is next shown.
    m_prettyViewStale = true;
    refresh();
}

void CellDetailView::refresh()
{
    using Language::pick;
    m_count->setVisible(!m_isNull);
    m_count->setText(QStringLiteral("%1 %2")
                         .arg(m_characterCount)
                         .arg(pick(m_language, QStringLiteral("chars"), QStringLiteral("字符"))));
    m_prettyBox->setVisible(m_pretty.has_value());
    {
        // Blocks the toggled signal, whose handler calls refresh, so setting the box here does not
        // re-enter this method.
        const QSignalBlocker blocker(m_prettyBox);
        m_prettyBox->setChecked(m_showPretty);
    }
    // NULL wins over pretty JSON, and pretty JSON over the editor, whatever the toggles say.
    if (m_isNull)
        m_content->setCurrentWidget(m_nullLabel);
    else if (m_showPretty && m_pretty) {
        // Filled only when shown: typing in the editor never lays it out.
        if (m_prettyViewStale) {
            chooseWrapping(m_prettyView, *m_pretty);
            m_prettyView->setPlainText(*m_pretty);
            m_prettyViewStale = false;
        }
        m_content->setCurrentWidget(m_prettyView);
    } else
        m_content->setCurrentWidget(m_editor);
}

void CellDetailView::copy()
{
    QString text;
    // Copies what is showing: the word NULL, the pretty JSON, or the text with any raw bytes given
    // as U+FFFD by ExactText::shown.
    if (m_isNull)
        text = QStringLiteral("NULL");
    else if (m_showPretty && m_pretty)
        text = *m_pretty;
    else
        text = ExactText::shown(m_text);
    QGuiApplication::clipboard()->setText(text);
}

void CellDetailView::apply()
{
    // The callback may close the window that owns this dialog.
    const QPointer<CellDetailView> self(this);
    // A local copy keeps the callback alive even if calling it deletes this dialog.
    const auto onSave = m_onSave;
    const OptionalText result = m_isNull ? OptionalText() : OptionalText(m_text);
    if (onSave)
        onSave(result);
    // Accepts only if the dialog survived the callback.
    if (self)
        accept();
}
