#pragma once

#include "models/AppSettings.h"
#include "models/StatementMessages.h"

#include <QWidget>

#include <optional>

class QLabel;
class ExactCopyLabel;
class QStackedWidget;
class ResultSwitcher;
class StatementMessagesView;

// The lower pane of a query tab, top to bottom: the error row (only with an
// error) with the failed statement's warnings and notices under it, the
// result switcher and a divider (only for two or more results), the shown
// result's warnings and notices, and one result area: the result grid, the
// "statement executed" label, the "rolled back" label of a COMMIT the server
// answered with ROLLBACK, the empty-state hint, or nothing. It shows what the
// tab view tells it and reports a chosen result. GUI thread only.
class QueryResultPane : public QWidget
{
    Q_OBJECT

public:
    enum class Area { Hint, StatementExecuted, RolledBack, Grid, Nothing };

    explicit QueryResultPane(QWidget *parent = nullptr);

    // The error shows in the language last set.
    void setLanguage(AppLanguage language);
    void setError(const std::optional<InterfaceText> &error);
    // The failed statement's messages (under the error row) and the shown
    // result's (above its area).
    void setFailureMessages(const StatementMessages &messages);
    void setResultMessages(const StatementMessages &messages);
    StatementMessagesView *failureMessagesView() const { return m_failureMessages; }
    StatementMessagesView *resultMessagesView() const { return m_resultMessages; }
    // The switcher shows for a count of two or more.
    void setSwitcher(int count, int selected, const std::optional<QString> &statement);
    // The widget of the Grid area; the pane takes it over.
    void setGrid(QWidget *grid);
    void showArea(Area area);
    Area area() const { return m_area; }

Q_SIGNALS:
    void resultChosen(int index);

private:
    void showError();

    QWidget *m_errorRow = nullptr;
    ExactCopyLabel *m_errorText = nullptr;
    ResultSwitcher *m_switcher = nullptr;
    QWidget *m_switcherDivider = nullptr;
    QStackedWidget *m_areas = nullptr;
    QWidget *m_hint = nullptr;
    QLabel *m_hintText = nullptr;
    QWidget *m_executed = nullptr;
    QLabel *m_executedText = nullptr;
    QWidget *m_rolledBack = nullptr;
    QLabel *m_rolledBackText = nullptr;
    StatementMessagesView *m_failureMessages = nullptr;
    StatementMessagesView *m_resultMessages = nullptr;
    QWidget *m_nothing = nullptr;
    QWidget *m_grid = nullptr;
    Area m_area = Area::Hint;
    AppLanguage m_language = AppLanguage::En;
    std::optional<InterfaceText> m_error;
};
