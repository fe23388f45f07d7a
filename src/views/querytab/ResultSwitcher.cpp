#include "views/querytab/ResultSwitcher.h"

#include "views/style/ElidedLabel.h"
#include "views/style/SelectionColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QToolButton>

ResultSwitcher::ResultSwitcher(QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(8);

    // The segments touch, as one control; the chosen one reads as chosen.
    setStyleSheet(SelectionColors::checkedSegmentStyleSheet(palette(), QStringLiteral("QToolButton")));
    m_segments = new QHBoxLayout;
    m_segments->setSpacing(0);
    row->addLayout(m_segments);

    m_statement = new ElidedLabel({}, this);
    m_statement->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statement->setFullTextToolTip(ElidedLabel::FullTextToolTip::Always);
    m_statement->setObjectName(QStringLiteral("statementText"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_statement->setFont(mono);
    ViewStyle::setTextColor(m_statement, SymbolIcon::secondaryColor());
    row->addWidget(m_statement, 1);

    m_group->setExclusive(true);
    QObject::connect(m_group, &QButtonGroup::idClicked, this, &ResultSwitcher::resultChosen);
}

void ResultSwitcher::setResults(int count, int selected, const std::optional<QString> &statement)
{
    const QList<QAbstractButton *> buttons = m_group->buttons();
    for (qsizetype i = buttons.size() - 1; i >= count; --i) {
        m_group->removeButton(buttons.at(i));
        delete buttons.at(i);
    }
    for (int i = int(buttons.size()); i < count; ++i) {
        auto *segment = new QToolButton(this);
        segment->setObjectName(QStringLiteral("resultSegment"));
        segment->setCheckable(true);
        segment->setText(QLatin1Char('#') + QString::number(i + 1));
        segment->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_group->addButton(segment, i);
        m_segments->addWidget(segment);
    }
    if (QAbstractButton *current = m_group->button(selected)) {
        current->setChecked(true);
    } else if (QAbstractButton *checked = m_group->checkedButton()) {
        // An index outside the results selects no segment.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }

    m_statement->setFullText(statement.value_or(QString()));
    m_statement->setVisible(statement.has_value());
}

int ResultSwitcher::count() const
{
    return int(m_group->buttons().size());
}

int ResultSwitcher::selected() const
{
    return m_group->checkedId();
}
