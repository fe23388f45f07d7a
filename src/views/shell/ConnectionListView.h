#pragma once

#include "models/AppSettings.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class AppState;
class ConnectionListModel;
class ProgressSpinner;
class QFormLayout;
class QFrame;
class QLabel;
class ExactCopyLabel;
class QLineEdit;
class QCheckBox;
class QMenu;
class QPushButton;
class QScrollArea;
class SavedConnectionList;
class QToolButton;

// The start screen of the main window: the saved connections on the left, the
// form of one connection with its password, Save and Connect on the right.
//
// The screen shows its model (the connection being edited, the password text
// and the selected row, read from and saved to the store and the keychain) and
// forwards the user's edits to it; it keeps only the form's own input state
// (the port as typed, which errors to show). A new screen starts with a fresh
// default connection. GUI thread only; the application state must outlive the
// view.
class ConnectionListView : public QWidget
{
    Q_OBJECT

public:
    explicit ConnectionListView(AppState *app, QWidget *parent = nullptr);
    ~ConnectionListView() override;

    // The connection shown in the form (a copy: nothing is saved until Save or
    // Connect), the password field's text and the selected saved connection.
    const ConnectionConfig &draft() const;
    QString password() const;
    std::optional<QUuid> selectedID() const;
    // Whether a keychain read or write started by this screen is still running.
    bool keychainBusy() const;
    // Whether Connect may be pressed: not while connecting, not while the
    // selected connection's password is still being read from the keychain
    // (unless the user typed one), and only with a host and a user name
    // (blanks count as text).
    bool canConnect() const;

    // Selects a saved connection (or none). A change loads that connection
    // into the form and its password from the keychain.
    void setSelectedID(const std::optional<QUuid> &id);
    // Resets the form to a new default connection and clears the selection.
    void newConnection();
    // Escape in the form: the selected connection's saved values again, or an
    // empty new form when none is selected.
    void revertForm();
    // Removes a saved connection and its password; the form keeps its values.
    void deleteConnection(const QUuid &id);
    // Saves the form's connection and password and selects its row at once;
    // the form keeps its values (they are what is being stored).
    void save();
    // Saves like save() (without changing the selection) and connects. Does
    // nothing while canConnect() is false.
    void connectToDraft();

    // The context menu of a saved connection's row (not shown).
    QMenu *rowMenu(const QUuid &id, QWidget *parent);

    // The state behind the screen.
    ConnectionListModel *model() const { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Gives the name field the focus on the next turn of the event loop.
    void focusFirstField();
    void buildList();
    void buildForm();
    void retranslate();
    void refreshList();
    void refreshError();
    void refreshUpdateNotice();
    void refreshConnectButton();
    void refreshNotice();
    void loadDraftIntoFields();
    void applyFlatStyle();
    void onPortEdited(const QString &text);
    // The first wrong field of the form (port outside 1-65535, empty host)
    // as a sentence naming it; none when Save and Connect may go ahead.
    std::optional<QString> fieldProblem() const;
    void refreshFieldError();
    // Hides the connection error until the next attempt sets one.
    void dismissConnectionError();

    QPointer<AppState> m_app;
    ConnectionListModel *m_model = nullptr;
    bool m_updatingFields = false;
    // The port field's text as typed (the draft keeps the last valid port).
    QString m_portText;
    bool m_showFieldErrors = false;
    bool m_connectionErrorDismissed = false;
    bool m_focusedFormOnce = false;

    SavedConnectionList *m_list = nullptr;
    QToolButton *m_newButton = nullptr;
    QToolButton *m_languageButton = nullptr;
    QScrollArea *m_formScroll = nullptr;
    QFrame *m_formGroup = nullptr;
    QFormLayout *m_formLayout = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_hostLabel = nullptr;
    QLabel *m_portLabel = nullptr;
    QLabel *m_databaseLabel = nullptr;
    QLabel *m_userLabel = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLineEdit *m_hostField = nullptr;
    QLineEdit *m_portField = nullptr;
    QLineEdit *m_databaseField = nullptr;
    QLineEdit *m_userField = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QCheckBox *m_tlsToggle = nullptr;
    ExactCopyLabel *m_errorLabel = nullptr;
    ExactCopyLabel *m_fieldErrorLabel = nullptr;
    ExactCopyLabel *m_noticeLabel = nullptr;
    QPushButton *m_updateButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_connectButton = nullptr;
    ProgressSpinner *m_connectSpinner = nullptr;
};
