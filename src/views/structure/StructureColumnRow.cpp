/*
 * Builds one fixed-layout row per table column: a name cell with an optional key mark, then type,
 * nullability, default and, on editable tables, a button strip. cellWidths gives every row of a
 * page the same name and type widths. isParenthesised decides whether a stored generated
 * expression needs wrapping before it is shown. setDropped and setRefusal change only looks and
 * button state after construction. The buttons send the column captured at construction as
 * signals, for the page to act on.
 */
#include "views/structure/StructureColumnRow.h"

#include "services/text/BidiText.h"
#include "views/style/ElidedLabel.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"
#include "views/structure/StructureStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

using StructureStyle::pick;

namespace {

// Whether the server's text of an expression is one parenthesised whole, as
// pg_get_expr writes most generation expressions ("(price * 2)"); quoted
// text and names are skipped.
bool isParenthesised(const QString &expression)
{
    // Without both outer parentheses the text is wrapped.
    if (!expression.startsWith(QLatin1Char('(')) || !expression.endsWith(QLatin1Char(')')))
        return false;
    // Depth counts the parentheses that are open outside quotes. The text counts as one whole only
    // if the first '(' closes at the last character. For example, "(price * 2)" returns true, but
    // "(a) + (b)" reaches depth 0 at index 2 and returns false, so it gets wrapped.
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < expression.size(); ++i) {
        const QChar c = expression.at(i);
        // Inside a quote every character is skipped until the same quote character comes again. A
        // doubled '' closes and reopens the quote, so it is skipped as well.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')') && --depth == 0) {
            return i == expression.size() - 1;
        }
    }
    // Only reached when depth never falls back to 0, as in an unbalanced "((a)".
    return false;
}

} // namespace
using StructureStyle::rowButton;
using SymbolIcon::Symbol;

StructureColumnRow::StructureColumnRow(const StructureColumn &column, const Options &options, QWidget *parent)
    : QWidget(parent)
    , m_column(column)
    , m_striped(options.striped)
{
    const AppLanguage language = options.language;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(12);

    auto *nameCell = new QWidget(this);
    // The width comes from cellWidths, so the type cells of all rows start at the same x.
    nameCell->setFixedWidth(options.nameWidth);
    auto *nameLayout = new QHBoxLayout(nameCell);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(5);
    m_name = new ElidedLabel(column.name, nameCell);
    m_name->setObjectName(QStringLiteral("columnName"));
    m_name->setFont(StructureStyle::mono(12, QFont::Medium));
    nameLayout->addWidget(m_name);
    if (options.primaryKey) {
        m_key = new QLabel(nameCell);
        m_key->setObjectName(QStringLiteral("primaryKeyMark"));
        m_key->setPixmap(SymbolIcon::pixmap(Symbol::KeyFill, 9, StructureStyle::yellow()));
        m_key->setToolTip(pick(language, "Primary key", "主键"));
        nameLayout->addWidget(m_key);
    }
    nameLayout->addStretch(1);
    row->addWidget(nameCell);

    m_type = new ElidedLabel(column.dataType, this);
    m_type->setObjectName(QStringLiteral("columnType"));
    m_type->setFixedWidth(options.typeWidth);
    m_type->setFont(StructureStyle::mono(12));
    ViewStyle::setTextColor(m_type, StructureStyle::blue());
    row->addWidget(m_type);

    // A nullable column shows a quiet check mark, while a NOT NULL one shows the constraint in
    // small orange capitals.
    if (column.nullable) {
        m_nullable = ViewStyle::plainLabel(QStringLiteral("✓"), this);
        m_nullable->setFont(StructureStyle::plain(12));
        ViewStyle::setTextColor(m_nullable, StructureStyle::secondary());
    } else {
        m_nullable = ViewStyle::plainLabel(QStringLiteral("NOT NULL"), this);
        m_nullable->setFont(StructureStyle::plain(9, QFont::DemiBold));
        ViewStyle::setTextColor(m_nullable, StructureStyle::orange());
    }
    m_nullable->setObjectName(QStringLiteral("columnNullable"));
    // A fixed width keeps the default cells aligned whichever of the two texts the row shows.
    m_nullable->setFixedWidth(60);
    row->addWidget(m_nullable);

    // A stored generated column's expression is marked as such, not shown
    // as if it were a default the user could change.
    const bool generated = column.generation == ColumnGeneration::Stored && column.defaultValue;
    // An expression quotes names and values: none may reorder the rest.
    QString defaultText = column.defaultValue ? BidiText::sqlShownText(*column.defaultValue) : QStringLiteral("—");
    // For example, "price * 2" is shown as "GENERATED ALWAYS AS (price * 2) STORED". The server's
    // own "(price * 2)" is not wrapped a second time. The expression is isolated so that its text
    // cannot reorder the words around it.
    if (generated) {
        const QString &expression = *column.defaultValue;
        defaultText = QLatin1String("GENERATED ALWAYS AS ")
            + BidiText::isolated(BidiText::sqlShownText(
                isParenthesised(expression) ? expression : QLatin1Char('(') + expression + QLatin1Char(')')))
            + QLatin1String(" STORED");
    }
    m_default = new ElidedLabel(defaultText, this);
    m_default->setObjectName(QStringLiteral("columnDefault"));
    m_default->setFont(StructureStyle::mono(11));
    if (generated)
        m_default->setToolTip(ViewStyle::plainToolTip(
            pick(language, "Generated column, computed as: ", "生成列，计算表达式：") + *column.defaultValue));
    else if (column.defaultValue)
        m_default->setToolTip(ViewStyle::plainToolTip(*column.defaultValue));
    // Purple marks a generation expression, secondary a real default, and tertiary the dash shown
    // when there is no default.
    ViewStyle::setTextColor(m_default, generated ? StructureStyle::purple()
                                : column.defaultValue ? StructureStyle::secondary()
                                                      : StructureStyle::tertiary());
    row->addWidget(m_default, 1);

    if (options.editable) {
        auto *buttons = new QWidget(this);
        // The strip's width is fixed whether one button or two are visible, so the default cell
        // ends at the same place on every editable row.
        buttons->setFixedWidth(52);
        auto *buttonLayout = new QHBoxLayout(buttons);
        buttonLayout->setContentsMargins(0, 0, 0, 0);
        buttonLayout->setSpacing(2);
        buttonLayout->addStretch(1);
        m_undo = rowButton(Symbol::ArrowUturnLeft, pick(language, "Undo drop", "撤销删除"), buttons);
        m_undo->setObjectName(QStringLiteral("undoDropButton"));
        m_edit = rowButton(Symbol::Pencil, pick(language, "Edit column…", "修改字段…"), buttons);
        m_edit->setObjectName(QStringLiteral("editColumnButton"));
        m_drop = rowButton(Symbol::Trash, pick(language, "Drop column…", "删除字段…"), buttons);
        m_drop->setObjectName(QStringLiteral("dropColumnButton"));
        buttonLayout->addWidget(m_undo);
        buttonLayout->addWidget(m_edit);
        buttonLayout->addWidget(m_drop);
        row->addWidget(buttons);
        // Each signal sends the column as it was when the row was built, not as it may have been
        // edited since.
        QObject::connect(m_undo, &QToolButton::clicked, this, [this] { Q_EMIT undoRequested(m_column.name); });
        QObject::connect(m_edit, &QToolButton::clicked, this, [this] { Q_EMIT editRequested(m_column); });
        QObject::connect(m_drop, &QToolButton::clicked, this, [this] { Q_EMIT dropRequested(m_column.name); });
    }
    // Runs once so that a fresh row shows edit and drop and hides undo.
    setDropped(false);
}

std::pair<int, int> StructureColumnRow::cellWidths(const QList<StructureColumn> &columns, const QStringList &keyColumns)
{
    // Measured over every column, so that the cells line up; a page holds
    // one row widget per column anyway.
    const QFontMetrics nameMetrics(StructureStyle::mono(12, QFont::Medium));
    const QFontMetrics typeMetrics(StructureStyle::mono(12));
    // These floors are the same as the Options defaults, so short names still get the standard
    // widths.
    int name = 150;
    int type = 160;
    for (const StructureColumn &column : columns) {
        // A key column needs room for the 5 px layout spacing plus the 9 px key pixmap. For
        // example, a key name 200 px wide needs 200 + 14 + 2 = 216.
        const int mark = keyColumns.contains(column.name) ? 5 + 9 : 0;
        name = qMax(name, nameMetrics.horizontalAdvance(column.name) + mark + 2);
        type = qMax(type, typeMetrics.horizontalAdvance(column.dataType) + 2);
    }
    // A very long name or type must not push the other cells off the page.
    return { qMin(name, 320), qMin(type, 280) };
}

void StructureColumnRow::setDropped(bool dropped)
{
    m_dropped = dropped;
    StructureStyle::markDropped(m_name, dropped);
    QFont typeFont = m_type->font();
    typeFont.setStrikeOut(dropped);
    m_type->setFont(typeFont);
    // The three buttons exist only together, on editable rows, so checking one of them covers all
    // three.
    if (m_undo) {
        m_undo->setVisible(dropped);
        m_edit->setVisible(!dropped);
        m_drop->setVisible(!dropped);
    }
}

void StructureColumnRow::setRefusal(const QString &reason)
{
    // On a read-only row all three buttons are null and each is skipped.
    for (QToolButton *button : { m_undo, m_edit, m_drop }) {
        if (button)
            StructureStyle::setRefusal(button, reason);
    }
}

void StructureColumnRow::paintEvent(QPaintEvent *)
{
    // A row that is not striped paints nothing and leaves the parent's background showing.
    if (!m_striped)
        return;
    QPainter p(this);
    p.fillRect(rect(), StructureStyle::primaryTint(0.03));
}
