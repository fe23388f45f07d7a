/*
 * Implements the shared base of the structure dialogs. A subclass constructor adds its items to
 * body(), using makeField and makePreview, and then calls finish(). finish appends the refusal
 * label and the button row, moves the buttons to the end of the tab order, focuses the first
 * field, and runs retranslate and refresh. Each field edit calls the subclass's refresh;
 * showStatement or setPrimaryReady records whether there is something to stage. refreshRefusal
 * combines that with the model's changeRefusal to enable the primary button and to show or hide
 * the reason. The primary button stages and accepts, or stays open on a refusal.
 */
#include "views/structure/StructureForm.h"

#include "viewmodels/AppState.h"
#include "viewmodels/TableStructureModel.h"
#include "viewmodels/TableTabModel.h"
#include "views/style/ViewStyle.h"
#include "views/structure/ClampedLabel.h"
#include "views/structure/StructureStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

StructureForm::StructureForm(AppState *app, std::shared_ptr<TableTabModel> model, int width, QWidget *parent)
    : QDialog(parent)
    , m_app(app)
    , m_model(std::move(model))
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(width);
    // Both 16 px margins come off the dialog width, e.g. 400 gives 368, the width makePreview
    // fixes its previews to.
    m_contentWidth = width - 2 * 16;
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(16, 16, 16, 16);
    m_body->setSpacing(12);
    m_title = ViewStyle::plainLabel({}, this);
    m_title->setObjectName(QStringLiteral("formTitle"));
    m_title->setFont(StructureStyle::plain(ViewStyle::bodySize, QFont::DemiBold));
    m_body->addWidget(m_title);

    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("formCancel"));
    // Without auto-default, Return always reaches the primary default button, even when Cancel has
    // the focus.
    m_cancel->setAutoDefault(false);
    m_primary = new QPushButton(this);
    m_primary->setObjectName(QStringLiteral("formPrimary"));
    m_primary->setDefault(true);
    StructureStyle::makeProminent(m_primary);
    QObject::connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    QObject::connect(m_primary, &QPushButton::clicked, this, [this] {
        // Keeps stage() to its stated precondition of an enabled primary button.
        if (!m_primary->isEnabled())
            return;
        // Refused, the form stays with what was typed and says why.
        if (!stage()) {
            refreshRefusal();
            return;
        }
        accept();
    });
    m_refusal = ViewStyle::plainLabel({}, this);
    m_refusal->setObjectName(QStringLiteral("formRefusal"));
    m_refusal->setWordWrap(true);
    m_refusal->setFont(StructureStyle::plain(ViewStyle::captionSize + 1));
    ViewStyle::setTextColor(m_refusal, StructureStyle::red());
    m_refusal->hide();
    // A change in whether the model is applying structure re-checks the refusal; this is how the
    // form becomes able to stage again once the refusal ends.
    QObject::connect(m_model->structure(), &TableStructureModel::isApplyingStructureChanged, this,
        &StructureForm::refreshRefusal);
    // Without an AppState the form stays in English and never retranslates.
    if (app)
        QObject::connect(app, &AppState::languageChanged, this, [this] {
            retranslate();
            refreshRefusal();
        });
}

AppState *StructureForm::appState() const
{
    // m_app is a QPointer, so this is null once the AppState has been destroyed.
    return m_app.data();
}

AppLanguage StructureForm::language() const
{
    // English is the fallback when there is no AppState or it is gone.
    return m_app ? m_app->language() : AppLanguage::En;
}

QLineEdit *StructureForm::makeField()
{
    auto *field = new QLineEdit(this);
    field->setFont(StructureStyle::mono(12));
    field->setClearButtonEnabled(false);
    // Every keystroke in any field re-runs the subclass's refresh, which keeps the preview live.
    QObject::connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
    return field;
}

ClampedLabel *StructureForm::makePreview(int maxLines)
{
    auto *preview = new ClampedLabel(maxLines, this);
    preview->setObjectName(QStringLiteral("formPreview"));
    preview->setFont(StructureStyle::mono(11));
    // Cut for the width it will have, so the form's height is right at once.
    preview->setFixedWidth(m_contentWidth);
    ViewStyle::setTextColor(preview, StructureStyle::secondary());
    return preview;
}

void StructureForm::finish(QWidget *first)
{
    // The refusal label goes above the button row and stays hidden until a refusal exists.
    m_body->addWidget(m_refusal);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_primary);
    m_body->addLayout(buttons);
    // The buttons were made first; in the tab order they come after the fields.
    QWidget *last = previousInFocusChain();
    if (last && last != m_primary && last != m_cancel) {
        QWidget::setTabOrder(last, m_cancel);
        QWidget::setTabOrder(m_cancel, m_primary);
    }
    m_firstField = first;
    if (first)
        first->setFocus(Qt::OtherFocusReason);
    // Texts are set before refresh, so the first preview and refusal are computed in the current
    // language.
    retranslate();
    refresh();
}

void StructureForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus is given again once the dialog shows, so the first field holds it whenever the form
    // opens.
    if (m_firstField)
        m_firstField->setFocus(Qt::OtherFocusReason);
}

void StructureForm::fitHeight()
{
    // The width is fixed; the height follows the items shown.
    if (QLayout *items = layout())
        items->activate();
    adjustSize();
}

void StructureForm::showStatement(ClampedLabel *preview, const std::optional<QString> &statement)
{
    // A statement such as ALTER TABLE t DROP x shows as ALTER TABLE t DROP x; with its semicolon;
    // nullopt clears and hides the preview and marks nothing ready.
    preview->setFullText(statement ? *statement + QLatin1Char(';') : QString());
    preview->setVisible(statement.has_value());
    setPrimaryReady(statement.has_value());
    fitHeight();
}

void StructureForm::setPrimaryReady(bool ready)
{
    m_primaryReady = ready;
    refreshRefusal();
}

QLabel *StructureForm::refusalLabel() const
{
    // isVisibleTo(this) answers correctly even before the dialog itself is shown.
    return m_refusal->isVisibleTo(this) ? m_refusal : nullptr;
}

void StructureForm::refreshRefusal()
{
    // The primary button is enabled only when something is ready and there is no refusal. The
    // reason is translated on every call, so a language change redraws it.
    const std::optional<InterfaceText> refusal = m_model->structure()->changeRefusal();
    const QString reason = refusal ? refusal->in(language()) : QString();
    m_primary->setEnabled(m_primaryReady && !refusal);
    m_primary->setToolTip(ViewStyle::plainToolTip(reason));
    // Skips a redundant setText when the reason has not changed.
    if (m_refusal->text() != reason)
        m_refusal->setText(reason);
    // The height is refitted only when the label appears or goes, not on every refresh.
    if (m_refusal->isVisibleTo(this) != refusal.has_value()) {
        m_refusal->setVisible(refusal.has_value());
        fitHeight();
    }
}

void StructureForm::retranslateCommon()
{
    // Only the Cancel text is shared; the title and primary text belong to subclasses.
    m_cancel->setText(StructureStyle::pick(language(), "Cancel", "取消"));
}
