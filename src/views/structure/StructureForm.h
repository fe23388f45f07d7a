#pragma once

#include "models/AppSettings.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>

class AppState;
class ClampedLabel;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TableTabModel;

// The shape the three structure forms share: a window-modal dialog of fixed
// width, 16 px padding, items stacked 12 px apart, a headline title,
// monospaced fields at 12 px, a live SQL preview at 11 px, and a button row
// ending in Cancel (Escape) and the default primary button (Return), which is
// disabled while nothing can be staged. While the table's structure model
// refuses changes (TableStructureModel::changeRefusal), the form says why
// above its buttons and its primary button is disabled; what was typed stays,
// and the form stages once the refusal ends. A refusal met on staging keeps
// the form open the same way. The first field has the focus when the
// form opens; Tab goes through the fields in order and ends on the buttons. A form stages on the tab model and
// never talks to the server. GUI thread only.
class StructureForm : public QDialog
{
    Q_OBJECT

public:
    QLabel *titleLabel() const { return m_title; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *primaryButton() const { return m_primary; }
    // The model's reason shown in the form, or null while none is.
    QLabel *refusalLabel() const;

protected:
    void showEvent(QShowEvent *event) override;

    StructureForm(AppState *app, std::shared_ptr<TableTabModel> model, int width, QWidget *parent);

    AppLanguage language() const;
    TableTabModel &model() const { return *m_model; }
    AppState *appState() const;
    // Items go here, top to bottom; finish() appends the button row.
    QVBoxLayout *body() const { return m_body; }
    QLineEdit *makeField();
    ClampedLabel *makePreview(int maxLines);
    // Called once every item is in place; first is the field that takes the
    // focus when the form opens.
    void finish(QWidget *first);

    // Redraws every text in the current language.
    virtual void retranslate() = 0;
    // Enables the primary button, redraws the preview.
    virtual void refresh() = 0;
    // Stages what the form describes; called only while the primary button
    // is enabled. The form closes afterwards when it returns true; false
    // (the model refused) keeps it open.
    virtual bool stage() = 0;
    // Whether the form describes something to stage: the primary button is
    // enabled when it does and the model takes changes.
    void setPrimaryReady(bool ready);
    // Sets the common texts (Cancel); subclasses call it from retranslate().
    void retranslateCommon();
    // Fits the height to the items after one appeared or went.
    void fitHeight();
    // Shows statement (with its semicolon) in preview and enables the primary
    // button, or hides the preview and disables the button when there is
    // none yet; then fits the height.
    void showStatement(ClampedLabel *preview, const std::optional<QString> &statement);

private:
    QPointer<AppState> m_app;
    std::shared_ptr<TableTabModel> m_model;
    QVBoxLayout *m_body = nullptr;
    QLabel *m_title = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_primary = nullptr;
    QPointer<QWidget> m_firstField;
    int m_contentWidth = 0;
    bool m_primaryReady = false;
    QLabel *m_refusal = nullptr;

    // Shows the model's refusal, or hides it, and enables the primary button.
    void refreshRefusal();
};
