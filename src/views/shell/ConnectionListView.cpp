/*
 * Lays out the connection screen: a fixed-width column of saved connections with New and language
 * buttons, beside a scrolling form of connection fields, red callouts, a local-store notice, an
 * update link and the Save and Connect buttons. Each field edit is passed straight to
 * ConnectionListModel, the port only when it parses, and the model's signals redraw the list and
 * reload the fields. Field problems come from ConnectionFieldCheck and stay hidden until
 * m_showFieldErrors is set by Save, Connect, a blank host or a bad port. The application's
 * connection error shows until a selection, New, Escape or a field problem dismisses it.
 */
#include "views/shell/ConnectionListView.h"

#include "views/style/ExactCopyLabel.h"

#include "viewmodels/AppState.h"
#include "viewmodels/ConnectionListModel.h"
#include "views/shell/ConnectionFieldCheck.h"
#include "views/shell/LanguageMenuButton.h"
#include "views/shell/RequestWaitBar.h"
#include "services/text/BidiText.h"
#include "views/style/ProgressSpinner.h"
#include "views/shell/SavedConnectionList.h"
#include "views/style/SymbolIcon.h"
#include "views/shell/UpdateLink.h"
#include "views/style/ViewStyle.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using SymbolIcon::Symbol;

namespace {

// A selectable, wrapping red callout under the form: the connect error and
// the notice about the local stores.
ExactCopyLabel *warningLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new ExactCopyLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // Selectable so the user can copy an error message out of the window.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    ViewStyle::setFont(label, ViewStyle::calloutSize);
    ViewStyle::setTextColor(label, SymbolIcon::redColor());
    // The side margins of 20 line up with the form's content margins; the field and connection
    // error labels override them, since they sit inside the already-indented scroll content.
    label->setContentsMargins(20, 0, 20, 8);
    return label;
}

} // namespace

// The model is parented to the view, so it is destroyed with it.
ConnectionListView::ConnectionListView(AppState *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_model(new ConnectionListModel(app, this))
{
    setMinimumSize(640, 420);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Both builders must run before the row is filled: they create m_list and m_formScroll, which
    // the lines below use.
    buildList();
    buildForm();

    // Each builder parents its column to this view and keeps only an inner widget, so the columns
    // are reached through parentWidget().
    auto *left = m_list->parentWidget();
    row->addWidget(left);
    row->addWidget(ViewStyle::divider(QFrame::VLine, this));
    // Stretch 1 gives the form column all spare width; the list column stays at its fixed 220
    // pixels.
    row->addWidget(m_formScroll->parentWidget(), 1);

    // Escape in the form drops its edits; the list keeps its own keys.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_formScroll->parentWidget());
    // WidgetWithChildrenShortcut fires Escape only while the focus is inside the form column,
    // leaving Escape in the list to the list.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(escape, &QShortcut::activated, this, &ConnectionListView::revertForm);

    // Return presses Connect, the screen's default button.
    for (auto key : { Qt::Key_Return, Qt::Key_Enter }) {
        // These shortcuts sit on the whole view, so Return in the list also connects. The
        // canConnect test keeps a disabled Connect from being bypassed by the keyboard.
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [this] {
            if (canConnect())
                connectToDraft();
        });
    }

    QObject::connect(m_model, &ConnectionListModel::connectionsChanged, this, &ConnectionListView::refreshList);
    // A reset draft rewrites every field, the password included.
    QObject::connect(m_model, &ConnectionListModel::draftReset, this, &ConnectionListView::loadDraftIntoFields);
    // A password that arrives later fills only the password field, leaving edits in the other
    // fields untouched.
    QObject::connect(
        m_model, &ConnectionListModel::passwordLoaded, this, [this] { m_passwordField->setText(m_model->password()); });
    // Keep the list's highlight in step when the change came from code.
    QObject::connect(m_model, &ConnectionListModel::selectedIDChanged, m_list, &SavedConnectionList::markSelected);
    // Connect's enabled state is recomputed from the model's canConnect whenever the
    // pending-password flag changes.
    QObject::connect(
        m_model, &ConnectionListModel::passwordPendingChanged, this, &ConnectionListView::refreshConnectButton);
    QObject::connect(m_model, &ConnectionListModel::noticeChanged, this, &ConnectionListView::refreshNotice);
    QObject::connect(app, &AppState::languageChanged, this, &ConnectionListView::retranslate);
    // A new error clears the dismissal, so it shows even when an earlier error had been dismissed.
    QObject::connect(app, &AppState::connectionErrorChanged, this, [this] {
        m_connectionErrorDismissed = false;
        refreshError();
    });
    QObject::connect(app, &AppState::availableUpdateChanged, this, &ConnectionListView::refreshUpdateNotice);
    // A stage change swaps Connect's label and spinner while connecting.
    QObject::connect(app, &AppState::stageChanged, this, &ConnectionListView::refreshConnectButton);

    // Initial draw; retranslate then sets every label and runs the refreshes again in the current
    // language.
    loadDraftIntoFields();
    refreshList();
    refreshUpdateNotice();
    refreshNotice();
    retranslate();
}

void ConnectionListView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The form's first field takes the keyboard when the screen appears.
    if (m_focusedFormOnce || !m_app)
        return;
    m_focusedFormOnce = true;
    focusFirstField();
}

void ConnectionListView::focusFirstField()
{
    // Deferred to the event loop so it runs after the show event returns. With m_nameField as
    // context, the call is dropped if the field is deleted first, and the QPointer check covers
    // the same case.
    QTimer::singleShot(0, m_nameField, [field = QPointer<QLineEdit>(m_nameField)] {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
    });
}

void ConnectionListView::revertForm()
{
    // Escape drops what was typed: the selected connection as saved, or an
    // empty new form.
    if (!m_model->revertToSelected()) {
        newConnection();
        return;
    }
    dismissConnectionError();
}

ConnectionListView::~ConnectionListView() = default;

// These read-only accessors pass the model's state through unchanged.
const ConnectionConfig &ConnectionListView::draft() const
{
    return m_model->draft();
}

QString ConnectionListView::password() const
{
    return m_model->password();
}

std::optional<QUuid> ConnectionListView::selectedID() const
{
    return m_model->selectedID();
}

bool ConnectionListView::keychainBusy() const
{
    return m_model->keychainBusy();
}

void ConnectionListView::buildList()
{
    auto *column = new QWidget(this);
    column->setFixedWidth(220);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addSpacing(16);

    m_list = new SavedConnectionList(column);
    // A pick goes through setSelectedID, which ignores the row already selected.
    QObject::connect(m_list, &SavedConnectionList::picked, this, &ConnectionListView::setSelectedID);
    QObject::connect(m_list, &SavedConnectionList::menuRequested, this, [this](const QUuid &id, const QPoint &at) {
        QMenu *menu = rowMenu(id, this);
        // WA_DeleteOnClose deletes the menu once it closes, so each right-click builds a fresh
        // menu and none is left behind.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    stack->addWidget(m_list, 1);
    stack->addWidget(ViewStyle::divider(QFrame::HLine, column));

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(4);
    m_newButton = new QToolButton(column);
    m_newButton->setObjectName(QStringLiteral("newConnectionButton"));
    m_newButton->setAutoRaise(true);
    m_newButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_newButton->setIcon(SymbolIcon::icon(Symbol::Plus, 14, palette().color(QPalette::WindowText)));
    m_newButton->setIconSize(QSize(14, 14));
    QObject::connect(m_newButton, &QToolButton::clicked, this, &ConnectionListView::newConnection);
    auto *newWrap = new QHBoxLayout;
    newWrap->setContentsMargins(8, 8, 8, 8);
    newWrap->addWidget(m_newButton);
    bar->addLayout(newWrap);
    bar->addStretch(1);
    m_languageButton = new LanguageMenuButton(m_app, column);
    m_languageButton->setObjectName(QStringLiteral("languageButton"));
    bar->addWidget(m_languageButton);
    bar->addSpacing(8);
    stack->addLayout(bar);
}

void ConnectionListView::buildForm()
{
    auto *column = new QWidget(this);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Requests waiting for an export that outlived the connection show here.
    stack->addWidget(new RequestWaitBar(m_app, column));

    m_formScroll = new QScrollArea(column);
    m_formScroll->setObjectName(QStringLiteral("formScroll"));
    m_formScroll->setFrameShape(QFrame::NoFrame);
    // widgetResizable makes the content follow the viewport's width, so the form's fields grow
    // with the column.
    m_formScroll->setWidgetResizable(true);
    // The content has no parent until setWidget takes it over below.
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(20, 20, 20, 20);

    m_formGroup = new QFrame(content);
    m_formGroup->setObjectName(QStringLiteral("formGroup"));
    m_formGroup->setFrameShape(QFrame::StyledPanel);
    m_formGroup->setAutoFillBackground(true);
    m_formLayout = new QFormLayout(m_formGroup);
    m_formLayout->setContentsMargins(14, 12, 14, 12);
    m_formLayout->setHorizontalSpacing(16);
    m_formLayout->setVerticalSpacing(10);
    m_formLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_formLayout->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // Every field is parented to the form group and given an object name, so it can be found by
    // name.
    auto field = [this](const char *name) {
        auto *edit = new QLineEdit(m_formGroup);
        edit->setObjectName(QLatin1String(name));
        return edit;
    };
    m_nameLabel = ViewStyle::plainLabel({}, m_formGroup);
    m_hostLabel = ViewStyle::plainLabel({}, m_formGroup);
    m_portLabel = ViewStyle::plainLabel({}, m_formGroup);
    m_databaseLabel = ViewStyle::plainLabel({}, m_formGroup);
    m_userLabel = ViewStyle::plainLabel({}, m_formGroup);
    m_passwordLabel = ViewStyle::plainLabel({}, m_formGroup);
    m_nameField = field("nameField");
    m_hostField = field("hostField");
    m_portField = field("portField");
    m_databaseField = field("databaseField");
    m_userField = field("userField");
    m_passwordField = field("passwordField");
    // The password is masked as it is typed and when it is loaded.
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_tlsToggle = new QCheckBox(m_formGroup);
    m_tlsToggle->setObjectName(QStringLiteral("tlsToggle"));

    m_formLayout->addRow(m_nameLabel, m_nameField);
    m_formLayout->addRow(m_hostLabel, m_hostField);
    m_formLayout->addRow(m_portLabel, m_portField);
    m_formLayout->addRow(m_databaseLabel, m_databaseField);
    m_formLayout->addRow(m_userLabel, m_userField);
    m_formLayout->addRow(m_passwordLabel, m_passwordField);
    // A row with a single widget spans both form columns, so the check box sits under labels and
    // fields alike.
    m_formLayout->addRow(m_tlsToggle);

    // textEdited fires only for user edits, not for setText, so loadDraftIntoFields never writes
    // its own values back into the model. The same holds for every field below.
    QObject::connect(
        m_nameField, &QLineEdit::textEdited, this, [this](const QString &text) { m_model->setName(text); });
    QObject::connect(m_hostField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_model->setHost(text);
        // Save and Connect turn off for a host of blanks: say why at once.
        m_showFieldErrors = m_showFieldErrors || text.trimmed().isEmpty();
        refreshFieldError();
        refreshConnectButton();
    });
    QObject::connect(m_portField, &QLineEdit::textEdited, this, &ConnectionListView::onPortEdited);
    // A valid port is shown in its plain form; a wrong one stays as typed so
    // the field error can point at it.
    QObject::connect(m_portField, &QLineEdit::editingFinished, this, [this] {
        // For example " 5432 " is shown as "5432" on leaving the field, while "70000" stays as
        // typed.
        if (!ConnectionFieldCheck::port(m_portText))
            return;
        m_portText = ConnectionFieldCheck::portText(m_model->draft().port);
        m_portField->setText(m_portText);
    });
    QObject::connect(
        m_databaseField, &QLineEdit::textEdited, this, [this](const QString &text) { m_model->setDatabase(text); });
    // Connect's state is recomputed after a user change, as for host and port; name and database
    // edits leave it alone.
    QObject::connect(m_userField, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_model->setUsername(text);
        refreshConnectButton();
    });
    QObject::connect(m_passwordField, &QLineEdit::textEdited, m_model, &ConnectionListModel::typePassword);
    // Unlike textEdited, toggled also fires for setChecked from code. The m_updatingFields guard
    // keeps a loaded draft from being written back into the model.
    QObject::connect(m_tlsToggle, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_updatingFields)
            m_model->setUseTLS(on);
    });

    contentLayout->addWidget(m_formGroup);
    // Hidden until a field problem is shown. The connection error label is left visible;
    // refreshError sets it.
    m_fieldErrorLabel = warningLabel(QStringLiteral("fieldError"), content);
    m_fieldErrorLabel->setContentsMargins(2, 6, 2, 0);
    m_fieldErrorLabel->hide();
    contentLayout->addWidget(m_fieldErrorLabel);
    m_errorLabel = warningLabel(QStringLiteral("connectionError"), content);
    m_errorLabel->setContentsMargins(2, 6, 2, 0);
    contentLayout->addWidget(m_errorLabel);
    contentLayout->addStretch(1);
    m_formScroll->setWidget(content);
    // QScrollArea::setWidget turns autoFillBackground on for its widget, so it is cleared again
    // here to let the grouped background show through.
    content->setAutoFillBackground(false);
    stack->addWidget(m_formScroll, 1);

    // Placed outside the scroll area, so the notice stays in view above the buttons however long
    // the form is.
    m_noticeLabel = warningLabel(QStringLiteral("localNotice"), column);
    stack->addWidget(m_noticeLabel);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 0, 20, 16);
    m_updateButton = new QPushButton(column);
    m_updateButton->setObjectName(QStringLiteral("updateNotice"));
    m_updateButton->setFlat(true);
    m_updateButton->setCursor(Qt::PointingHandCursor);
    m_updateButton->setIcon(SymbolIcon::icon(Symbol::UpdateArrow, 12, SymbolIcon::accentColor()));
    m_updateButton->setIconSize(QSize(12, 12));
    ViewStyle::setFont(m_updateButton, ViewStyle::captionSize + 1);
    ViewStyle::setTextColor(m_updateButton, SymbolIcon::accentColor());
    QObject::connect(m_updateButton, &QPushButton::clicked, this, [this] {
        // The update is checked again at click time; it may have been cleared since the button was
        // drawn.
        if (!m_app || !m_app->availableUpdate())
            return;
        UpdateLink::open(m_app->availableUpdate()->url);
    });
    buttons->addWidget(m_updateButton);
    buttons->addStretch(1);
    m_saveButton = new QPushButton(column);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    // Without autoDefault, Save never becomes the default button when focused, so Return keeps
    // pressing Connect.
    m_saveButton->setAutoDefault(false);
    QObject::connect(m_saveButton, &QPushButton::clicked, this, &ConnectionListView::save);
    buttons->addWidget(m_saveButton);
    m_connectButton = new QPushButton(column);
    m_connectButton->setObjectName(QStringLiteral("connectButton"));
    m_connectButton->setDefault(true);
    // The spinner is laid out inside the button, centred, and stands in for the label while
    // connecting.
    auto *spinnerLayout = new QHBoxLayout(m_connectButton);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    m_connectSpinner = new ProgressSpinner(12, m_connectButton);
    m_connectSpinner->setObjectName(QStringLiteral("connectSpinner"));
    spinnerLayout->addWidget(m_connectSpinner, 0, Qt::AlignCenter);
    m_connectSpinner->hide();
    QObject::connect(m_connectButton, &QPushButton::clicked, this, &ConnectionListView::connectToDraft);
    buttons->addWidget(m_connectButton);
    stack->addLayout(buttons);

    applyFlatStyle();
}

void ConnectionListView::applyFlatStyle()
{
    // The default style sets the form on a grouped background that reaches
    // down behind the buttons; the flat style lets the window show through.
    const bool flat = ViewStyle::flatMode();
    // darker(104) divides the window colour's value by 1.04, giving a barely tinted surface. The
    // transparent colour in the flat style only matters if auto-fill is turned back on.
    const QColor grouped = flat ? QColor(Qt::transparent) : palette().color(QPalette::Window).darker(104);
    for (QWidget *surface : { m_formScroll->viewport(), m_formScroll->parentWidget() }) {
        surface->setAutoFillBackground(!flat);
        QPalette palette = surface->palette();
        palette.setColor(QPalette::Window, grouped);
        surface->setPalette(palette);
    }
    QPalette groupPalette = m_formGroup->palette();
    // The form group takes the Base colour, the background of the fields themselves, so it stands
    // out from the grouped surface.
    groupPalette.setColor(QPalette::Window, palette().color(QPalette::Base));
    m_formGroup->setPalette(groupPalette);
}

void ConnectionListView::retranslate()
{
    if (!m_app)
        return;
    const AppLanguage lang = m_app->language();
    // The literals are UTF-8, so each is decoded before picking the language.
    auto t = [lang](const char *en, const char *zh) {
        return Language::pick(lang, QString::fromUtf8(en), QString::fromUtf8(zh));
    };
    m_newButton->setText(t("New Connection", "新建连接"));
    m_nameLabel->setText(t("Name", "名称"));
    m_hostLabel->setText(t("Host", "主机"));
    m_portLabel->setText(t("Port", "端口"));
    m_databaseLabel->setText(t("Database", "数据库"));
    m_userLabel->setText(t("User", "用户名"));
    m_passwordLabel->setText(t("Password", "密码"));
    m_nameField->setPlaceholderText(t("Optional, e.g. Local Dev", "可选，例如 本地开发库"));
    m_tlsToggle->setText(t("Use TLS encryption", "使用 TLS 加密连接"));
    m_saveButton->setText(t("Save", "保存"));
    m_list->setHeaderText(t("Saved Connections", "已保存的连接"));
    applyFlatStyle();
    // These refreshes rebuild texts composed in the current language: the Connect label, the
    // update text, the notice and both error messages.
    refreshConnectButton();
    refreshUpdateNotice();
    refreshNotice();
    refreshFieldError();
    refreshError();
}

void ConnectionListView::refreshList()
{
    if (!m_app)
        return;
    // The header text is passed again with the list, along with the selection to highlight.
    m_list->setConnections(m_model->connections(),
        Language::pick(m_app->language(), QStringLiteral("Saved Connections"), QStringLiteral("已保存的连接")),
        m_model->selectedID());
}

void ConnectionListView::setSelectedID(const std::optional<QUuid> &id)
{
    // Picking the row already selected does nothing, so it neither dismisses the error nor
    // reselects.
    if (id == m_model->selectedID())
        return;
    // Clearing the selection does not dismiss the error here; newConnection dismisses it itself.
    if (id)
        dismissConnectionError();
    m_model->select(id);
}

void ConnectionListView::newConnection()
{
    // The error is dismissed and the draft reset before the selection is cleared. Because
    // setSelectedID then finds a new id, the model's select call still runs.
    dismissConnectionError();
    m_model->resetDraft();
    setSelectedID(std::nullopt);
    focusFirstField();
}

void ConnectionListView::deleteConnection(const QUuid &id)
{
    m_model->remove(id);
}

void ConnectionListView::save()
{
    // Save always shows field problems, even ones not yet pointed out, and refuses to save while
    // any remain.
    m_showFieldErrors = true;
    refreshFieldError();
    if (fieldProblem())
        return;
    m_model->save();
}

void ConnectionListView::connectToDraft()
{
    // Reached from the Connect button and from the Return shortcut. The application state must
    // still exist for the model to connect.
    if (!m_app || !canConnect())
        return;
    m_showFieldErrors = true;
    refreshFieldError();
    if (fieldProblem())
        return;
    m_model->connectToDraft();
}

bool ConnectionListView::canConnect() const
{
    // The model's check, and the same field check as Save.
    return m_model->canConnect() && !fieldProblem();
}

void ConnectionListView::loadDraftIntoFields()
{
    // The flag silences the TLS toggle's toggled signal while the fields are filled.
    m_updatingFields = true;
    const ConnectionConfig &draft = m_model->draft();
    m_nameField->setText(draft.name);
    m_hostField->setText(draft.host);
    m_portField->setText(ConnectionFieldCheck::portText(draft.port));
    m_databaseField->setText(draft.database);
    m_userField->setText(draft.username);
    m_passwordField->setText(m_model->password());
    m_tlsToggle->setChecked(draft.useTLS);
    m_updatingFields = false;
    // Read back after filling, so m_portText holds the port in the form's own formatting.
    m_portText = m_portField->text();
    // A freshly loaded draft starts with its field problems hidden.
    m_showFieldErrors = false;
    refreshFieldError();
    refreshConnectButton();
}

void ConnectionListView::onPortEdited(const QString &text)
{
    m_portText = text;
    const std::optional<qint64> port = ConnectionFieldCheck::port(text);
    // An invalid port never reaches the model. The draft keeps its last valid port, while
    // m_portText keeps the typed text for the field check. For example "70000" leaves the draft's
    // port unchanged and shows the port error at once.
    if (port)
        m_model->setPort(*port);
    // A wrong port is pointed out as soon as it is typed.
    m_showFieldErrors = m_showFieldErrors || !port;
    refreshFieldError();
    refreshConnectButton();
}

std::optional<QString> ConnectionListView::fieldProblem() const
{
    if (!m_app)
        return std::nullopt;
    // The raw m_portText is checked rather than the draft's port, which only ever takes valid
    // values.
    return ConnectionFieldCheck::problem(m_portText, m_model->draft().host, m_app->language());
}

void ConnectionListView::refreshFieldError()
{
    // While m_showFieldErrors is false the label is emptied and hidden, whatever the fields hold.
    const std::optional<QString> problem = m_showFieldErrors ? fieldProblem() : std::nullopt;
    m_fieldErrorLabel->setConfinedText(problem.value_or(QString()));
    m_fieldErrorLabel->setVisible(problem.has_value());
    // The field check's message replaces whatever the form said before: the
    // last attempt's error was about values the user has changed since, and
    // two messages under the form would read as two current problems.
    if (problem && !m_connectionErrorDismissed)
        dismissConnectionError();
}

void ConnectionListView::dismissConnectionError()
{
    // The error stays in the application state; only this view stops showing it until a new error
    // arrives.
    m_connectionErrorDismissed = true;
    refreshError();
}

void ConnectionListView::refreshError()
{
    if (!m_app)
        return;
    const std::optional<InterfaceText> &error = m_app->connectionError();
    const bool shown = error.has_value() && !m_connectionErrorDismissed;
    // The error is held as interface text and rendered in the current language each time.
    m_errorLabel->setConfinedText(shown ? error->in(m_app->language()) : QString());
    m_errorLabel->setVisible(shown);
}

void ConnectionListView::refreshUpdateNotice()
{
    if (!m_app)
        return;
    const std::optional<UpdateInfo> &update = m_app->availableUpdate();
    m_updateButton->setVisible(update.has_value());
    if (!update)
        return;
    QString text
        = Language::pick(m_app->language(), QStringLiteral("Update available: v%@"), QStringLiteral("新版本可用：v%@"));
    // The version is isolated so right-to-left text around it cannot reorder it. For example
    // version "2.1" reads "Update available: v2.1".
    text.replace(QLatin1String("%@"), BidiText::isolated(update->version));
    // A button would take "&" as a mnemonic marker.
    m_updateButton->setText(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")));
    // With no release notes the tooltip is built from an empty string.
    m_updateButton->setToolTip(ViewStyle::plainToolTip(update->notes.value_or(QString())));
}

void ConnectionListView::refreshConnectButton()
{
    if (!m_app)
        return;
    const bool connecting = m_app->stage() == AppState::Stage::Connecting;
    const QString label = Language::pick(m_app->language(), QStringLiteral("Connect"), QStringLiteral("连接"));
    // The button keeps the width of its label while the spinner stands in.
    m_connectButton->setMinimumWidth(m_connectButton->fontMetrics().horizontalAdvance(label) + 32);
    m_connectButton->setText(connecting ? QString() : label);
    m_connectSpinner->setVisible(connecting);
    m_connectButton->setEnabled(canConnect());
    // Save depends only on the field check, not on the model's canConnect, so a draft can be saved
    // when it cannot yet connect.
    m_saveButton->setEnabled(!fieldProblem());
}

void ConnectionListView::refreshNotice()
{
    if (!m_app)
        return;
    const QStringList lines = m_model->noticeLines();
    // One notice line per row; the label is hidden when there are none.
    m_noticeLabel->setConfinedText(lines.join(QLatin1Char('\n')));
    m_noticeLabel->setVisible(!lines.isEmpty());
}

QMenu *ConnectionListView::rowMenu(const QUuid &id, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    QAction *remove = menu->addAction(
        Language::pick(m_app ? m_app->language() : AppLanguage::En, QStringLiteral("Delete"), QStringLiteral("删除")));
    // The id is captured by value, so the action deletes the row the menu was opened on even if
    // the selection changes meanwhile. The caller makes the menu delete itself on close.
    QObject::connect(remove, &QAction::triggered, this, [this, id] { deleteConnection(id); });
    return menu;
}
