#include "views/querytab/ResultSwitcher.h"

#include "services/text/BidiText.h"
#include "views/style/ElidedLabel.h"
#include "views/style/SelectionColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

namespace {

// The room the statement's text keeps beside segments before the segments
// give way to the list.
constexpr int kStatementRoom = 120;

QString resultLabel(int index)
{
    return QLatin1Char('#') + QString::number(index + 1);
}

} // namespace

ResultSwitcher::ResultSwitcher(QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(8);

    // The segments touch, as one control; the chosen one reads as chosen.
    setStyleSheet(SelectionColors::checkedSegmentStyleSheet(palette(), QStringLiteral("QToolButton#resultSegment")));
    m_segmentsBox = new QWidget(this);
    // Segments that no longer fit give way to the list; they never hold the
    // window at their width.
    m_segmentsBox->setMinimumWidth(1);
    m_segments = new QHBoxLayout(m_segmentsBox);
    m_segments->setContentsMargins(0, 0, 0, 0);
    m_segments->setSpacing(0);
    row->addWidget(m_segmentsBox);

    m_compact = new QWidget(this);
    m_compact->setObjectName(QStringLiteral("resultList"));
    auto *compact = new QHBoxLayout(m_compact);
    compact->setContentsMargins(0, 0, 0, 0);
    compact->setSpacing(2);
    m_previous = new QToolButton(m_compact);
    m_previous->setObjectName(QStringLiteral("previousResult"));
    m_previous->setAutoRaise(true);
    m_previous->setArrowType(Qt::LeftArrow);
    m_list = new QComboBox(m_compact);
    m_list->setObjectName(QStringLiteral("resultPicker"));
    m_list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_list->setMaxVisibleItems(20);
    m_next = new QToolButton(m_compact);
    m_next->setObjectName(QStringLiteral("nextResult"));
    m_next->setAutoRaise(true);
    m_next->setArrowType(Qt::RightArrow);
    compact->addWidget(m_previous);
    compact->addWidget(m_list);
    compact->addWidget(m_next);
    m_compact->hide();
    row->addWidget(m_compact);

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
    // A pick from the list and an arrow key on the closed list both change
    // its current entry; each step shows its result.
    QObject::connect(m_list, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index != m_selected)
            Q_EMIT resultChosen(index);
    });
    QObject::connect(m_previous, &QToolButton::clicked, this, [this] { step(-1); });
    QObject::connect(m_next, &QToolButton::clicked, this, [this] { step(1); });
}

void ResultSwitcher::setResults(int count, int selected, const std::optional<QString> &statement)
{
    const bool countChanged = count != m_count;
    m_count = count;
    m_selected = selected >= 0 && selected < count ? selected : -1;
    if (countChanged) {
        rebuildSegments();
        rebuildList();
    }
    if (QAbstractButton *current = m_group->button(m_selected)) {
        current->setChecked(true);
    } else if (QAbstractButton *checked = m_group->checkedButton()) {
        // An index outside the results selects no segment.
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
    {
        const QSignalBlocker blocker(m_list);
        m_list->setCurrentIndex(m_selected);
    }
    m_previous->setEnabled(m_selected > 0);
    m_next->setEnabled(m_selected >= 0 && m_selected + 1 < m_count);

    m_statement->setFullText(BidiText::sqlShownText(statement.value_or(QString())));
    m_statement->setVisible(statement.has_value());
    chooseForm();
}

void ResultSwitcher::rebuildSegments()
{
    // Past maxSegments no segments are made: a thousand buttons would cost
    // more than the list that shows them.
    const int wanted = m_count <= maxSegments ? m_count : 0;
    const QList<QAbstractButton *> buttons = m_group->buttons();
    for (qsizetype i = buttons.size() - 1; i >= wanted; --i) {
        m_group->removeButton(buttons.at(i));
        delete buttons.at(i);
    }
    for (int i = int(buttons.size()); i < wanted; ++i) {
        auto *segment = new QToolButton(m_segmentsBox);
        segment->setObjectName(QStringLiteral("resultSegment"));
        segment->setCheckable(true);
        segment->setText(resultLabel(i));
        segment->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_group->addButton(segment, i);
        m_segments->addWidget(segment);
    }
}

void ResultSwitcher::rebuildList()
{
    const QSignalBlocker blocker(m_list);
    m_list->clear();
    QStringList labels;
    labels.reserve(m_count);
    for (int i = 0; i < m_count; ++i)
        labels << resultLabel(i);
    m_list->addItems(labels);
}

void ResultSwitcher::chooseForm()
{
    bool compact = m_count > maxSegments;
    if (!compact && width() > 0) {
        const QMargins margins = layout()->contentsMargins();
        const int room = width() - margins.left() - margins.right() - kStatementRoom;
        // Summed from the buttons: ones made a moment ago are not shown yet,
        // and the layout would leave them out.
        int wanted = 0;
        for (const QAbstractButton *segment : m_group->buttons())
            wanted += segment->sizeHint().width();
        compact = wanted > room;
    }
    if (compact == isCompact())
        return;
    // The list takes the keyboard focus a segment had, and the other way.
    QWidget *focus = QApplication::focusWidget();
    const bool hadFocus = focus && (compact ? m_segmentsBox : m_compact)->isAncestorOf(focus);
    m_segmentsBox->setVisible(!compact);
    m_compact->setVisible(compact);
    QWidget *takesFocus = compact ? static_cast<QWidget *>(m_list) : m_group->button(qMax(0, m_selected));
    if (hadFocus && takesFocus)
        takesFocus->setFocus();
}

void ResultSwitcher::step(int by)
{
    const int target = m_selected + by;
    if (m_selected >= 0 && target >= 0 && target < m_count)
        Q_EMIT resultChosen(target);
}

void ResultSwitcher::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    chooseForm();
}

int ResultSwitcher::count() const
{
    return m_count;
}

int ResultSwitcher::selected() const
{
    return m_selected;
}

bool ResultSwitcher::isCompact() const
{
    return !m_compact->isHidden();
}
