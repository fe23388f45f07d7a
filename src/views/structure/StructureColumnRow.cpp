#include "views/structure/StructureColumnRow.h"

#include "views/style/ElidedLabel.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"
#include "views/structure/StructureStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

using StructureStyle::pick;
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
    m_nullable->setFixedWidth(60);
    row->addWidget(m_nullable);

    m_default = new ElidedLabel(column.defaultValue.value_or(QStringLiteral("—")), this);
    m_default->setObjectName(QStringLiteral("columnDefault"));
    m_default->setFont(StructureStyle::mono(11));
    if (column.defaultValue)
        m_default->setToolTip(ViewStyle::plainToolTip(*column.defaultValue));
    ViewStyle::setTextColor(m_default, column.defaultValue ? StructureStyle::secondary() : StructureStyle::tertiary());
    row->addWidget(m_default, 1);

    if (options.editable) {
        auto *buttons = new QWidget(this);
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
        QObject::connect(m_undo, &QToolButton::clicked, this, [this] { Q_EMIT undoRequested(m_column.name); });
        QObject::connect(m_edit, &QToolButton::clicked, this, [this] { Q_EMIT editRequested(m_column); });
        QObject::connect(m_drop, &QToolButton::clicked, this, [this] { Q_EMIT dropRequested(m_column.name); });
    }
    setDropped(false);
}

std::pair<int, int> StructureColumnRow::cellWidths(const QList<StructureColumn> &columns, const QStringList &keyColumns)
{
    // Measured over every column, so that the cells line up; a page holds
    // one row widget per column anyway.
    const QFontMetrics nameMetrics(StructureStyle::mono(12, QFont::Medium));
    const QFontMetrics typeMetrics(StructureStyle::mono(12));
    int name = 150;
    int type = 160;
    for (const StructureColumn &column : columns) {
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
    if (m_undo) {
        m_undo->setVisible(dropped);
        m_edit->setVisible(!dropped);
        m_drop->setVisible(!dropped);
    }
}

void StructureColumnRow::paintEvent(QPaintEvent *)
{
    if (!m_striped)
        return;
    QPainter p(this);
    p.fillRect(rect(), StructureStyle::primaryTint(0.03));
}
