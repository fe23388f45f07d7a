#pragma once

#include "services/db/UserSessionSnapshot.h"

#include <QPointer>
#include <QWidget>

class AppState;
class UserSession;

// A small capsule at the right end of the tab bar that says whether the
// user's session holds a transaction: open (orange), failed or lost (red),
// in the interface language, with a tooltip on what that means and how it
// ends. Hidden while no transaction is open. Follows the session model
// (UserSession) and the language. GUI thread only.
class TransactionIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit TransactionIndicator(AppState *app, QWidget *parent = nullptr);
    ~TransactionIndicator() override;

    // The text shown for a transaction state in the interface language;
    // empty for None.
    static QString text(UserTransaction transaction, AppLanguage language);
    QString text() const { return m_text; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    QPointer<AppState> m_app;
    QPointer<UserSession> m_session;
    UserTransaction m_state = UserTransaction::None;
    QString m_text;
};
