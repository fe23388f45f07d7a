/*
 * Builds one row widget for a table constraint or index. The constructor lays out an icon column,
 * a title line (the name plus a badge box) and a detail line. It then calls readConstraint or
 * readIndex, by the options' kind, to fill the icon, badges, detail and optional trailing label
 * from the definition text. Only after that does it place the badges and the trailing label,
 * because the readers are what create them. setDropped switches the staged-drop look and swaps
 * which of the undo and drop buttons shows; setRefusal passes a refusal reason to whichever
 * buttons exist; paintEvent draws the divider when asked.
 */
#include "views/structure/StructureDefRow.h"

#include "models/StructureDefParser.h"
#include "services/text/BidiText.h"
#include "views/style/ElidedLabel.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"
#include "views/structure/IndexDefinition.h"
#include "views/structure/StructureBadge.h"
#include "views/structure/StructureStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

using StructureStyle::pick;
using StructureStyle::rowButton;
using SymbolIcon::Symbol;
using Parsed = StructureDefParser::ParsedConstraint;

// m_def is held by value, so the button lambdas below can still emit its name after the caller's
// NamedDef is gone.
StructureDefRow::StructureDefRow(const NamedDef &def, const Options &options, QWidget *parent)
    : QWidget(parent)
    , m_def(def)
    , m_divider(options.divider)
{
    // The whole definition goes in the tooltip because the detail line below is elided to one
    // line.
    setToolTip(ViewStyle::plainToolTip(def.definition));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(10);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("defIcon"));
    // The 22 px icon column, with the 12 px margin and 10 px spacing, puts the text column at 44
    // px, where paintEvent starts the divider.
    m_icon->setFixedWidth(22);
    m_icon->setAlignment(Qt::AlignCenter);
    row->addWidget(m_icon);

    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    m_name = ViewStyle::plainLabel(BidiText::isolated(def.name), this);
    m_name->setObjectName(QStringLiteral("defName"));
    m_name->setFont(StructureStyle::mono(12, QFont::DemiBold));
    title->addWidget(m_name);
    // The badge box must exist before the readers run, since they parent their badges to it.
    m_badgeBox = new QWidget(this);
    auto *badgeLayout = new QHBoxLayout(m_badgeBox);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->setSpacing(6);
    title->addWidget(m_badgeBox);
    title->addStretch(1);
    text->addLayout(title);

    auto *detail = new QHBoxLayout;
    detail->setSpacing(6);
    // Starts empty; readConstraint or readIndex sets its text.
    m_detail = new ElidedLabel({}, this);
    m_detail->setObjectName(QStringLiteral("defDetail"));
    m_detail->setFont(StructureStyle::mono(12));
    detail->addWidget(m_detail);
    text->addLayout(detail);
    // Stretch factor 1 gives the text column all spare width, which pushes the buttons to the
    // right edge.
    row->addLayout(text, 1);

    // The readers fill m_badges and may create m_trailing, so this call must come before the two
    // steps that place them.
    if (options.kind == Kind::Constraint)
        readConstraint();
    else
        readIndex();
    for (StructureBadge *badge : std::as_const(m_badges))
        badgeLayout->addWidget(badge);
    // With no badge (an index whose definition could not be read) the box is hidden so it leaves
    // no 6 px gap after the name.
    m_badgeBox->setVisible(!m_badges.isEmpty());
    // The trailing label shares the detail line, after the detail and before the stretch.
    if (m_trailing)
        detail->addWidget(m_trailing);
    detail->addStretch(1);

    row->addSpacing(8);
    // On a read-only table m_undo and m_drop stay null; setDropped and setRefusal test for that.
    if (options.editable) {
        m_undo = rowButton(Symbol::ArrowUturnLeft, pick(options.language, "Undo drop", "撤销删除"), this);
        m_undo->setObjectName(QStringLiteral("undoDropButton"));
        m_drop = rowButton(Symbol::Trash, pick(options.language, "Drop…", "删除…"), this);
        m_drop->setObjectName(QStringLiteral("dropButton"));
        row->addWidget(m_undo);
        row->addWidget(m_drop);
        // Both signals carry the definition's name, so a receiver need not keep the row.
        QObject::connect(m_undo, &QToolButton::clicked, this, [this] { Q_EMIT undoRequested(m_def.name); });
        QObject::connect(m_drop, &QToolButton::clicked, this, [this] { Q_EMIT dropRequested(m_def.name); });
    }
    // Applies the not-dropped styling and hides the undo button, so a fresh row shows only the
    // drop button.
    setDropped(false);
}

void StructureDefRow::readConstraint()
{
    // Sliders in the secondary colour is the fallback look; Exclude and Other keep it and change
    // only the badge text.
    const Parsed parsed = StructureDefParser::constraint(m_def.definition);
    Symbol symbol = Symbol::Sliders;
    QColor color = StructureStyle::secondary();
    QString badge;
    switch (parsed.kind) {
    case Parsed::Kind::PrimaryKey:
        symbol = Symbol::KeyFill;
        color = StructureStyle::yellow();
        badge = QStringLiteral("PRIMARY KEY");
        break;
    case Parsed::Kind::Unique:
        symbol = Symbol::OneCircle;
        color = StructureStyle::purple();
        badge = QStringLiteral("UNIQUE");
        break;
    case Parsed::Kind::ForeignKey:
        symbol = Symbol::Link;
        color = StructureStyle::blue();
        badge = QStringLiteral("FOREIGN KEY");
        break;
    case Parsed::Kind::Check:
        symbol = Symbol::CheckmarkShield;
        color = StructureStyle::green();
        badge = QStringLiteral("CHECK");
        break;
    case Parsed::Kind::Exclude:
        badge = QStringLiteral("EXCLUDE");
        break;
    case Parsed::Kind::Other:
        badge = QStringLiteral("CONSTRAINT");
        break;
    }
    m_icon->setPixmap(SymbolIcon::pixmap(symbol, 12, color));
    // A constraint always gets exactly one badge, whatever its kind.
    m_badges << new StructureBadge(badge, color, m_badgeBox);
    // Definitions quote names and values: none may reorder the rest, and a
    // direction control in them shows as what it is.
    m_detail->setFullText(BidiText::sqlShownText(parsed.display()));
    // Only when the parsed constraint has a trailing part (for a foreign key, its actions) is a
    // second, smaller label made.
    if (parsed.trailing()) {
        m_trailing = new ElidedLabel(BidiText::sqlShownText(*parsed.trailing()), this);
        m_trailing->setFont(StructureStyle::plain(10));
    }
}

// Every index gets the orange bolt. An unreadable definition is shown raw with no badges, which
// leaves the badge box hidden.
void StructureDefRow::readIndex()
{
    m_icon->setPixmap(SymbolIcon::pixmap(Symbol::Bolt, 12, StructureStyle::orange()));
    const std::optional<IndexDefinition::Reading> reading = IndexDefinition::read(m_def.definition);
    if (!reading) {
        m_detail->setFullText(BidiText::sqlShownText(m_def.definition));
        return;
    }
    // UNIQUE is added before the method, so it shows first, e.g. UNIQUE then the method name.
    if (reading->unique)
        m_badges << new StructureBadge(QStringLiteral("UNIQUE"), StructureStyle::orange(), m_badgeBox);
    m_badges << new StructureBadge(reading->method, StructureStyle::secondary(), m_badgeBox);
    m_detail->setFullText(BidiText::sqlShownText(reading->detail));
    if (reading->predicate) {
        m_trailing = new ElidedLabel(BidiText::sqlShownText(*reading->predicate), this);
        m_trailing->setFont(StructureStyle::plain(10));
    }
}

void StructureDefRow::setDropped(bool dropped)
{
    // Set before styleDetail, which reads m_dropped to pick the strike-through and tone.
    m_dropped = dropped;
    StructureStyle::markDropped(m_name, dropped);
    styleDetail();
    // m_undo and m_drop are created together, so testing one covers both.
    if (m_undo) {
        m_undo->setVisible(dropped);
        m_drop->setVisible(!dropped);
    }
}

// Dropped: the detail gets the strike-through and the tertiary tone. Not dropped: secondary
// without it. The trailing label is tertiary either way and only its strike-through follows the
// state.
void StructureDefRow::styleDetail()
{
    // A dropped row fades to the faintest tone that still reads; the
    // strike-through tells the rest.
    const auto style = [this](ElidedLabel *label, const QColor &color) {
        QFont font = label->font();
        font.setStrikeOut(m_dropped);
        label->setFont(font);
        ViewStyle::setTextColor(label, color);
    };
    style(m_detail, m_dropped ? StructureStyle::tertiary() : StructureStyle::secondary());
    if (m_trailing)
        style(m_trailing, StructureStyle::tertiary());
}

void StructureDefRow::setRefusal(const QString &reason)
{
    // Null buttons on a read-only row are skipped; an empty reason turns the buttons back on with
    // their own tooltips.
    for (QToolButton *button : { m_undo, m_drop }) {
        if (button)
            StructureStyle::setRefusal(button, reason);
    }
}

void StructureDefRow::paintEvent(QPaintEvent *)
{
    if (!m_divider)
        return;
    QPainter p(this);
    p.setPen(QPen(StructureStyle::primaryTint(0.15), 1));
    // The half-pixel y centres the 1 px pen on the top pixel row, so the line is crisp rather than
    // smeared over two rows.
    p.drawLine(QPointF(44, 0.5), QPointF(width(), 0.5));
}
