/*
 * Builds a row of three borderless buttons, a hidden spinner and a status label, and passes button
 * clicks on as the toolbar's own signals. The owner swaps Run for Stop and the spinner, sets the
 * status text, relabels the buttons and slots in one more widget before the status. The
 * constructor fills in the English labels, so the buttons never show empty before the owner's
 * first setLanguage.
 */
#include "views/querytab/QueryTabToolbar.h"

#include "views/style/FocusRing.h"
#include "views/style/ProgressSpinner.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"
#include "views/querytab/QueryTabTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

using SymbolIcon::Symbol;

namespace {

constexpr int kIconSize = 12;

QToolButton *borderlessButton(const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Tab focus only, so clicking a button leaves the keyboard focus where it was, for example in
    // the editor.
    button->setFocusPolicy(Qt::TabFocus);
    FocusRing::install(button);
    return button;
}

} // namespace

QueryTabToolbar::QueryTabToolbar(QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(10);

    const QColor text = palette().color(QPalette::WindowText);
    m_run = borderlessButton(QStringLiteral("runButton"), this);
    m_run->setIcon(SymbolIcon::icon(Symbol::PlayFill, kIconSize, text));
    m_stop = borderlessButton(QStringLiteral("stopButton"), this);
    // Stop is red in both its icon and its text. It starts hidden until setRunning(true).
    m_stop->setIcon(SymbolIcon::icon(Symbol::StopFill, kIconSize, SymbolIcon::redColor()));
    ViewStyle::setTextColor(m_stop, SymbolIcon::redColor());
    m_stop->hide();
    m_history = borderlessButton(QStringLiteral("historyButton"), this);
    m_history->setIcon(SymbolIcon::icon(Symbol::ClockArrow, kIconSize, text));

    m_spinner = new ProgressSpinner(14, this);
    m_spinner->setObjectName(QStringLiteral("runSpinner"));
    m_spinner->hide();

    m_status = ViewStyle::plainLabel({}, this);
    m_status->setObjectName(QStringLiteral("statusText"));
    ViewStyle::setFont(m_status, ViewStyle::captionSize);
    ViewStyle::setTextColor(m_status, SymbolIcon::secondaryColor());

    row->addWidget(m_run);
    row->addWidget(m_stop);
    row->addWidget(m_history);
    // The stretch pushes the spinner, any trailing widgets and the status to the right edge.
    row->addStretch(1);
    row->addWidget(m_spinner);
    row->addWidget(m_status);

    QObject::connect(m_run, &QToolButton::clicked, this, &QueryTabToolbar::runClicked);
    QObject::connect(m_stop, &QToolButton::clicked, this, &QueryTabToolbar::stopClicked);
    QObject::connect(m_history, &QToolButton::clicked, this, &QueryTabToolbar::historyClicked);
    setLanguage(AppLanguage::En);
}

void QueryTabToolbar::setLanguage(AppLanguage language)
{
    m_run->setText(QueryTabTexts::run(language));
    m_run->setToolTip(QueryTabTexts::runHelp(language));
    m_stop->setText(QueryTabTexts::stop(language));
    m_stop->setToolTip(QueryTabTexts::stopHelp(language));
    m_history->setText(QueryTabTexts::history(language));
}

void QueryTabToolbar::setRunning(bool running)
{
    // Run and Stop share one place in the row, and exactly one of them is visible at a time.
    m_run->setVisible(!running);
    m_stop->setVisible(running);
    m_spinner->setVisible(running);
}

void QueryTabToolbar::setStatusText(const QString &text)
{
    m_status->setText(text);
}

void QueryTabToolbar::addTrailingWidget(QWidget *widget)
{
    // The cast holds because the constructor's QHBoxLayout is this widget's layout. Inserting at
    // the status label's index puts the widget just before it, and each later call lands before
    // the status again, so earlier additions stay to the left of newer ones.
    auto *row = static_cast<QHBoxLayout *>(layout());
    row->insertWidget(row->indexOf(m_status), widget);
}
