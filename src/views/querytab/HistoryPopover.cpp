/*
 * Builds a search field over a stack that shows either a placeholder label or the entry list, and
 * wires typing, the clear button, clicks and language changes to it. Each search asks the query
 * tab model for matching entries and keeps them in m_entries. It then rebuilds one list item per
 * entry, carrying the roles HistoryRowDelegate paints; an empty result flips the stack to the
 * label. An event filter on the field forwards Up, Down and Return to the list, so focus stays in
 * the field. Choosing an item closes the popover before entryChosen is emitted.
 */
#include "views/querytab/HistoryPopover.h"

#include "viewmodels/AppState.h"
#include "viewmodels/QueryTabModel.h"
#include "services/text/BidiText.h"
#include "views/style/ViewStyle.h"
#include "views/querytab/HistoryRowDelegate.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>

HistoryPopover::HistoryPopover(AppState *app, QueryTabModel *model, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_app(app)
    , m_model(model)
{
    setFrameShape(QFrame::StyledPanel);
    // The size is fixed from the start, so showBelow can use width() and height() to place the
    // popover before it has ever been shown.
    setFixedSize(420, 360);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    m_search = new QLineEdit(this);
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);

    m_stack = new QStackedLayout;
    m_empty = ViewStyle::plainLabel(QString(), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    ViewStyle::setTextColor(m_empty, palette().color(QPalette::PlaceholderText));
    m_list = new QListWidget(this);
    m_list->setItemDelegate(new HistoryRowDelegate(m_list));
    // Rows differ in height: sizeHint gives a one-line preview less room than a two-line one.
    m_list->setUniformItemSizes(false);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_list);
    layout->addLayout(m_stack, 1);

    // The arrows and Return act on the list while typing goes on in the field.
    m_search->installEventFilter(this);
    // textEdited fires only for user edits, so clear() and setText() from code do not search
    // through this connection.
    QObject::connect(m_search, &QLineEdit::textEdited, this, &HistoryPopover::search);
    // A clear button click is no edit; it shows the newest entries again too.
    QObject::connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.isEmpty())
            search(text);
    });
    QObject::connect(m_list, &QListWidget::itemClicked, this, &HistoryPopover::choose);
    QObject::connect(m_list, &QListWidget::itemActivated, this, &HistoryPopover::choose);
    // m_app is a QPointer, so every later use checks it for null and falls back to English.
    if (app)
        QObject::connect(app, &AppState::languageChanged, this, &HistoryPopover::retranslate);
    retranslate();
}

QString HistoryPopover::previewText(const QString &sql)
{
    // Splitting keeps only the first two lines and drops the \r of CRLF endings: "SELECT 1\r\nFROM
    // t\r\nWHERE x" gives "SELECT 1\nFROM t". An empty statement gives an empty preview.
    const QStringList lines = sql.split(QLatin1Char('\n'));
    QStringList shown = lines.mid(0, 2);
    for (QString &line : shown)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return shown.join(QLatin1Char('\n'));
}

void HistoryPopover::showBelow(QWidget *anchor)
{
    // The x offset in anchor coordinates is half the anchor width minus half the popover width.
    // For an anchor 100 wide, 50 - 210 gives -160, and y sits at the anchor's bottom edge.
    QPoint topLeft = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height()));
    if (const QScreen *screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        // qMax keeps the upper bound at or above the lower one when the screen is narrower or
        // shorter than the popover, because qBound needs min <= max; the popover then sticks to
        // the left or top edge.
        topLeft.setX(qBound(available.left(), topLeft.x(), qMax(available.left(), available.right() - width())));
        topLeft.setY(qBound(available.top(), topLeft.y(), qMax(available.top(), available.bottom() - height())));
    }
    move(topLeft);
    show();
}

void HistoryPopover::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Each opening starts from an empty search and the newest entries, with the cursor already in
    // the field.
    m_search->clear();
    search(QString());
    m_search->setFocus();
}

bool HistoryPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_search || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // Keys with any modifier other than the keypad flag go on to the line edit, so Shift+Up still
    // selects text there.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    const int count = m_list->count();
    switch (key->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
        if (count == 0)
            return true;
        const int current = m_list->currentRow();
        // With no current row, Down picks the first row and Up the last. Otherwise the step is
        // clamped: with 5 rows and row 4 current, Down gives qBound(0, 5, 4) = 4.
        int next = 0;
        if (current >= 0)
            next = qBound(0, current + (key->key() == Qt::Key_Down ? 1 : -1), count - 1);
        else if (key->key() == Qt::Key_Up)
            next = count - 1;
        m_list->setCurrentRow(next);
        m_list->scrollToItem(m_list->currentItem());
        return true;
    }
    // Return and Enter are consumed even with an empty list.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The highlighted entry, else the first one listed.
        if (count > 0)
            choose(m_list->currentItem() ? m_list->currentItem() : m_list->item(0));
        return true;
    default:
        // Every other key reaches the field as typing.
        return false;
    }
}

void HistoryPopover::search(const QString &text)
{
    // Without a model the list is empty, and the stack shows the empty label.
    m_entries = m_model ? m_model->searchHistory(text) : QList<HistoryStore::Entry>();
    m_list->clear();
    // The default locale formats each entry's local time in its short form.
    const QLocale locale;
    const AppLanguage language = m_app ? m_app->language() : AppLanguage::En;
    // Said in words as well as by the icon: the entry neither failed nor
    // succeeded for sure.
    const QString unknown = Language::pick(language, QStringLiteral("Outcome unknown, check the data · "),
        QStringLiteral("结果未知，请检查数据 · "));
    for (const HistoryStore::Entry &entry : std::as_const(m_entries)) {
        auto *item = new QListWidgetItem;
        item->setData(HistoryRowDelegate::SqlRole, entry.sql);
        item->setData(HistoryRowDelegate::PreviewRole, previewText(entry.sql));
        item->setData(HistoryRowDelegate::DetailRole,
            (entry.outcomeUnknown ? unknown : QString())
                + locale.toString(entry.timestamp.toLocalTime(), QLocale::ShortFormat) + QStringLiteral(" · ")
                + BidiText::isolated(entry.connectionName));
        item->setData(HistoryRowDelegate::OkRole, entry.ok);
        item->setData(HistoryRowDelegate::OutcomeUnknownRole, entry.outcomeUnknown);
        item->setToolTip(ViewStyle::sqlToolTip(entry.sql));
        m_list->addItem(item);
    }
    // The cast gives both branches of ?: the same pointer type.
    m_stack->setCurrentWidget(m_entries.isEmpty() ? static_cast<QWidget *>(m_empty) : m_list);
}

void HistoryPopover::choose(QListWidgetItem *item)
{
    // A click may both click and activate the item; the first one chooses.
    if (!item || !isVisible())
        return;
    const QString sql = item->data(HistoryRowDelegate::SqlRole).toString();
    // The popover is closed before the signal, so a handler already sees it hidden.
    close();
    Q_EMIT entryChosen(sql);
}

void HistoryPopover::retranslate()
{
    const AppLanguage language = m_app ? m_app->language() : AppLanguage::En;
    m_search->setPlaceholderText(
        Language::pick(language, QStringLiteral("Search history"), QStringLiteral("搜索历史 SQL")));
    // With the history off, the empty list says why.
    const std::optional<InterfaceText> off = m_app ? m_app->history().openError() : std::nullopt;
    // Without m_app, off is empty and the plain empty-history text shows.
    m_empty->setText(off ? off->in(language)
                         : Language::pick(language, QStringLiteral("No history yet"), QStringLiteral("暂无历史记录")));
}
