/*
 * Builds the pane's widgets once, in a fixed vertical order, and afterwards only swaps texts,
 * visibility and the current page of a stacked widget. The stack holds the hint, executed,
 * rolled-back and blank pages from construction, plus the grid once one is set. m_area remembers
 * the area asked for, so a grid set later shows only if Grid was chosen. The error is kept as an
 * InterfaceText and shown in m_language whenever either changes, so a language switch also
 * translates an error already showing. Choices in the switcher are passed on unchanged as
 * resultChosen.
 */
#include "views/querytab/QueryResultPane.h"

#include "services/text/BidiText.h"
#include "views/style/ExactCopyLabel.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"
#include "views/querytab/QueryTabTexts.h"
#include "views/querytab/ResultSwitcher.h"
#include "views/common/StatementMessagesView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

using SymbolIcon::Symbol;

namespace {

// A label that shows only the pixmap of one symbol, with no text.
QLabel *symbolLabel(Symbol symbol, int size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(SymbolIcon::pixmap(symbol, size, color));
    return label;
}

} // namespace

QueryResultPane::QueryResultPane(QWidget *parent)
    : QWidget(parent)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_errorRow = new QWidget(this);
    m_errorRow->setObjectName(QStringLiteral("errorRow"));
    auto *errorLine = new QHBoxLayout(m_errorRow);
    errorLine->setContentsMargins(8, 8, 8, 8);
    // The icon is aligned to the top, so it stays beside the first line of a wrapped error.
    errorLine->addWidget(
        symbolLabel(Symbol::ExclamationTriangle, ViewStyle::captionSize + 2, SymbolIcon::redColor(), m_errorRow), 0,
        Qt::AlignTop);
    m_errorText = new ExactCopyLabel(m_errorRow);
    m_errorText->setObjectName(QStringLiteral("errorText"));
    // The error text can be selected with the mouse or the keyboard, for copying.
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_errorText->setWordWrap(true);
    ViewStyle::setFont(m_errorText, ViewStyle::captionSize);
    ViewStyle::setTextColor(m_errorText, SymbolIcon::redColor());
    errorLine->addWidget(m_errorText, 1);
    // Hidden until showError finds an error.
    m_errorRow->hide();
    stack->addWidget(m_errorRow);
    m_failureMessages = new StatementMessagesView(this);
    m_failureMessages->setObjectName(QStringLiteral("failureMessages"));
    stack->addWidget(m_failureMessages);

    m_switcher = new ResultSwitcher(this);
    m_switcher->setObjectName(QStringLiteral("resultSwitcher"));
    // The switcher and its divider stay hidden until setSwitcher gets a count of two or more.
    m_switcher->hide();
    stack->addWidget(m_switcher);
    m_switcherDivider = ViewStyle::divider(QFrame::HLine, this);
    m_switcherDivider->hide();
    stack->addWidget(m_switcherDivider);
    m_resultMessages = new StatementMessagesView(this);
    m_resultMessages->setObjectName(QStringLiteral("resultMessages"));
    stack->addWidget(m_resultMessages);

    m_areas = new QStackedWidget(this);
    // Stretch 1 gives the result area all spare height; the rows above keep their preferred
    // heights.
    stack->addWidget(m_areas, 1);

    m_hint = new QWidget(m_areas);
    m_hint->setObjectName(QStringLiteral("emptyHint"));
    auto *hint = new QVBoxLayout(m_hint);
    hint->setSpacing(6);
    // The stretches above and below centre the icon and text vertically.
    hint->addStretch(1);
    hint->addWidget(symbolLabel(Symbol::PlayCircle, 22, SymbolIcon::tertiaryColor(), m_hint), 0, Qt::AlignHCenter);
    m_hintText = ViewStyle::plainLabel({}, m_hint);
    m_hintText->setObjectName(QStringLiteral("emptyHintText"));
    m_hintText->setAlignment(Qt::AlignCenter);
    m_hintText->setWordWrap(true);
    ViewStyle::setFont(m_hintText, ViewStyle::calloutSize);
    ViewStyle::setTextColor(m_hintText, SymbolIcon::secondaryColor());
    // The label takes the whole width and centres its lines itself: a
    // word-wrapped label placed with an alignment gets the height of one line
    // of its preferred width, which cuts off the wrapped lines.
    hint->addWidget(m_hintText);
    hint->addStretch(1);
    m_areas->addWidget(m_hint);

    m_executed = new QWidget(m_areas);
    m_executed->setObjectName(QStringLiteral("statementExecuted"));
    auto *executed = new QHBoxLayout(m_executed);
    // The stretches on both sides centre the icon and label horizontally.
    executed->addStretch(1);
    executed->addWidget(symbolLabel(Symbol::CheckmarkCircle, 14, SymbolIcon::greenColor(), m_executed));
    m_executedText = ViewStyle::plainLabel({}, m_executed);
    m_executedText->setObjectName(QStringLiteral("statementExecutedText"));
    ViewStyle::setTextColor(m_executedText, SymbolIcon::greenColor());
    executed->addWidget(m_executedText);
    executed->addStretch(1);
    m_areas->addWidget(m_executed);

    m_rolledBack = new QWidget(m_areas);
    m_rolledBack->setObjectName(QStringLiteral("rolledBack"));
    auto *rolledBack = new QHBoxLayout(m_rolledBack);
    rolledBack->addStretch(1);
    rolledBack->addWidget(symbolLabel(Symbol::XMarkCircle, 14, SymbolIcon::redColor(), m_rolledBack));
    m_rolledBackText = ViewStyle::plainLabel({}, m_rolledBack);
    m_rolledBackText->setObjectName(QStringLiteral("rolledBackText"));
    ViewStyle::setTextColor(m_rolledBackText, SymbolIcon::redColor());
    rolledBack->addWidget(m_rolledBackText, 0);
    rolledBack->addStretch(1);
    m_areas->addWidget(m_rolledBack);

    // A blank page, also used by the Grid area while no grid has been set.
    m_nothing = new QWidget(m_areas);
    m_areas->addWidget(m_nothing);

    QObject::connect(m_switcher, &ResultSwitcher::resultChosen, this, &QueryResultPane::resultChosen);
    // Fills every label's text; through showError it also keeps the error row hidden while there
    // is no error.
    setLanguage(AppLanguage::En);
    showArea(Area::Hint);
}

void QueryResultPane::setLanguage(AppLanguage language)
{
    m_language = language;
    m_hintText->setText(QueryTabTexts::emptyHint(language));
    m_executedText->setText(QueryTabTexts::statementExecuted(language));
    m_rolledBackText->setText(QueryTabTexts::rolledBack(language));
    m_failureMessages->setLanguage(language);
    m_resultMessages->setLanguage(language);
    // An error already showing is redrawn in the new language.
    showError();
}

void QueryResultPane::setFailureMessages(const StatementMessages &messages)
{
    m_failureMessages->setMessages(messages);
}

void QueryResultPane::setResultMessages(const StatementMessages &messages)
{
    m_resultMessages->setMessages(messages);
}

void QueryResultPane::setError(const std::optional<InterfaceText> &error)
{
    m_error = error;
    showError();
}

void QueryResultPane::showError()
{
    // With no error, the text is emptied as well as hidden.
    m_errorText->setConfinedText(m_error ? m_error->in(m_language) : QString());
    m_errorRow->setVisible(m_error.has_value());
}

void QueryResultPane::setSwitcher(int count, int selected, const std::optional<QString> &statement)
{
    const bool shown = count >= 2;
    // With a single result, the switcher is hidden and given a count of 0: setSwitcher(1, 0, s)
    // calls setResults(0, 0, s).
    m_switcher->setResults(shown ? count : 0, selected, statement);
    m_switcher->setVisible(shown);
    m_switcherDivider->setVisible(shown);
}

void QueryResultPane::setGrid(QWidget *grid)
{
    // The previous grid is taken out of the stack and deleted, because the pane owns it.
    if (m_grid) {
        m_areas->removeWidget(m_grid);
        delete m_grid;
    }
    m_grid = grid;
    m_areas->addWidget(grid);
    // Reapplies the area last asked for: if it was Grid, the new grid becomes the current page,
    // and otherwise the page stays as it was.
    showArea(m_area);
}

void QueryResultPane::showArea(Area area)
{
    m_area = area;
    switch (area) {
    case Area::Hint:
        m_areas->setCurrentWidget(m_hint);
        break;
    case Area::StatementExecuted:
        m_areas->setCurrentWidget(m_executed);
        break;
    case Area::RolledBack:
        m_areas->setCurrentWidget(m_rolledBack);
        break;
    case Area::Grid:
        // Grid with no grid set shows the blank page.
        m_areas->setCurrentWidget(m_grid ? m_grid : m_nothing);
        break;
    case Area::Nothing:
        m_areas->setCurrentWidget(m_nothing);
        break;
    }
}
