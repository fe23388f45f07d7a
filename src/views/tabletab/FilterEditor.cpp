/*
 * Builds the add-filter popup: a column picker, an operator picker whose items carry their enum as
 * data, a value field, a refusal label and an add button. The operator choice shows or hides the
 * value field, and add() turns the current choices into a clause. setRefusal blocks add() and
 * explains why; draft and setDraft carry the choices from one opening to the next. showEvent picks
 * a default column and places the focus, hideEvent emits closing, and retranslate refreshes every
 * text from the application's language.
 */
#include "views/tabletab/FilterEditor.h"

#include "viewmodels/AppState.h"
#include "views/style/ViewStyle.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

FilterEditor::FilterEditor(AppState *app, const QStringList &columns, QWidget *parent)
    : QFrame(parent, Qt::Popup)
    , m_app(app)
{
    setObjectName(QStringLiteral("filterEditor"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(260);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);

    auto *form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);
    m_column = new QComboBox(this);
    m_column->setObjectName(QStringLiteral("filterColumn"));
    // The column names go in as plain items; an empty list leaves no choice.
    m_column->addItems(columns);
    // No column is chosen yet: showEvent picks the first one, and add() does nothing while the
    // index is -1.
    m_column->setCurrentIndex(-1);
    m_operator = new QComboBox(this);
    m_operator->setObjectName(QStringLiteral("filterOperator"));
    // Each item stores its operator as int data. chosenOperator and setDraft go through that data,
    // not the item's position.
    for (FilterOperator op : FilterOp::all)
        m_operator->addItem(FilterOp::rawValue(op), static_cast<int>(op));
    m_columnLabel = ViewStyle::plainLabel({}, this);
    m_operatorLabel = ViewStyle::plainLabel({}, this);
    form->addRow(m_columnLabel, m_column);
    form->addRow(m_operatorLabel, m_operator);
    stack->addLayout(form);

    m_value = new QLineEdit(this);
    m_value->setObjectName(QStringLiteral("filterValue"));
    stack->addWidget(m_value);

    m_refusal = ViewStyle::plainLabel({}, this);
    m_refusal->setObjectName(QStringLiteral("filterRefusal"));
    m_refusal->setWordWrap(true);
    ViewStyle::setFont(m_refusal, ViewStyle::captionSize + 1);
    ViewStyle::setTextColor(m_refusal, ViewStyle::tone(ViewStyle::Tone::Red, palette()));
    m_refusal->hide();
    stack->addWidget(m_refusal);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_add = new QPushButton(this);
    m_add->setObjectName(QStringLiteral("filterAdd"));
    m_add->setDefault(true);
    buttons->addWidget(m_add);
    stack->addLayout(buttons);

    QObject::connect(m_operator, &QComboBox::currentIndexChanged, this, [this] {
        // Hidden, the field keeps its text for when a value operator returns.
        m_value->setVisible(FilterOp::needsValue(chosenOperator()));
        // The width is fixed at 260, so adjustSize changes only the height as the value field or
        // the refusal appears or goes.
        adjustSize();
    });
    QObject::connect(m_add, &QPushButton::clicked, this, &FilterEditor::add);
    // With no AppState, or once it is destroyed (m_app is a QPointer), retranslate falls back to
    // English.
    if (app)
        QObject::connect(app, &AppState::languageChanged, this, &FilterEditor::retranslate);
    retranslate();
}

FilterOperator FilterEditor::chosenOperator() const
{
    // This casts back the int stored with the current item when it was added.
    return static_cast<FilterOperator>(m_operator->currentData().toInt());
}

void FilterEditor::setRefusal(const QString &reason)
{
    m_refusal->setText(reason);
    m_refusal->setVisible(!reason.isEmpty());
    m_add->setEnabled(reason.isEmpty());
    // An empty reason also clears the refusal text from the add button's tooltip.
    m_add->setToolTip(ViewStyle::plainToolTip(reason));
    adjustSize();
}

QLabel *FilterEditor::refusalLabel() const
{
    // isVisibleTo(this) tests the label's own hidden state within the form, so the answer holds
    // even while the popup itself is hidden.
    return m_refusal->isVisibleTo(this) ? m_refusal : nullptr;
}

FilterEditor::Draft FilterEditor::draft() const
{
    return { m_column->currentText(), chosenOperator(), m_value->text() };
}

void FilterEditor::setDraft(const Draft &draft)
{
    // The match is exact and case-sensitive. A column the table no longer has, or an unknown
    // operator, leaves the current choice as it is, but the value is always copied, even into a
    // hidden field.
    const int column = m_column->findText(draft.column, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (column >= 0)
        m_column->setCurrentIndex(column);
    const int op = m_operator->findData(static_cast<int>(draft.op));
    if (op >= 0)
        m_operator->setCurrentIndex(op);
    m_value->setText(draft.value);
}

void FilterEditor::add()
{
    // Return reaches add() even while the button is disabled, so the refusal is checked here as
    // well as by the button.
    if (m_column->currentIndex() < 0 || !m_add->isEnabled())
        return;
    // The value field's text goes in even when the operator hides the field, and the form keeps
    // its contents afterwards.
    Q_EMIT filterAdded(FilterClause::make(m_column->currentText(), chosenOperator(), m_value->text()));
}

void FilterEditor::keyPressEvent(QKeyEvent *event)
{
    // The pickers and the value field pass Return on; it adds wherever it
    // was typed. Escape closes the popup.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        add();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return;
    }
    // Any other key goes to QFrame's default handling.
    QFrame::keyPressEvent(event);
}

void FilterEditor::showEvent(QShowEvent *event)
{
    // This applies only while no column is chosen, so a column set by setDraft survives; an empty
    // column list leaves the index at -1.
    if (m_column->currentIndex() < 0 && m_column->count() > 0)
        m_column->setCurrentIndex(0);
    QFrame::showEvent(event);
    (FilterOp::needsValue(chosenOperator()) ? static_cast<QWidget *>(m_value) : m_column)->setFocus();
}

void FilterEditor::hideEvent(QHideEvent *event)
{
    // This is emitted on every hide, Escape and a click outside included, before QFrame handles
    // it.
    Q_EMIT closing();
    QFrame::hideEvent(event);
}

void FilterEditor::retranslate()
{
    const AppLanguage language = m_app ? m_app->language() : AppLanguage::En;
    m_columnLabel->setText(Language::pick(language, QStringLiteral("Column"), QStringLiteral("列")));
    m_operatorLabel->setText(Language::pick(language, QStringLiteral("Operator"), QStringLiteral("条件")));
    m_value->setPlaceholderText(Language::pick(language, QStringLiteral("Value"), QStringLiteral("值")));
    m_add->setText(Language::pick(language, QStringLiteral("Add Filter"), QStringLiteral("添加过滤")));
}
