#pragma once

#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class AppState;
class QHBoxLayout;
class QPropertyAnimation;
class QScrollArea;
class QToolButton;
class TabChip;
class TransactionIndicator;

// The browser's tab bar: one chip per open tab in a horizontally scrolling
// strip, the new-query button at its right end and, while the user's session holds a
// transaction, the TransactionIndicator after it. It stands on a window
// drag handle, so pressing its empty stretches moves the window.
//
// Follows the application state's tab list and selection: a chip is kept for
// as long as its tab is open (with its hover state), and selecting a tab
// scrolls the strip so that its chip ends at the strip's right edge (also
// after the strip was resized). When the chips overflow, the wheel scrolls the strip and arrow
// buttons appear at its ends.
// GUI thread only.
class TabBarView : public QWidget
{
    Q_OBJECT

public:
    explicit TabBarView(AppState *app, QWidget *parent = nullptr);
    ~TabBarView() override;

    // The chips in tab order.
    QList<TabChip *> chips() const;
    TabChip *chip(const QUuid &tabID) const;
    QScrollArea *strip() const { return m_scroll; }
    QToolButton *newQueryButton() const { return m_newQuery; }
    QToolButton *scrollLeftButton() const { return m_scrollLeft; }
    QToolButton *scrollRightButton() const { return m_scrollRight; }
    // Whether the user's session holds a transaction (hidden when not).
    TransactionIndicator *transactionIndicator() const { return m_transaction; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    static constexpr int scrollStep = 120;

    void scrollBy(int pixels);
    void refreshScrollButtons();
    void rebuildChips();
    void refreshSelection();
    void retranslate();
    void scrollToSelection();

    QPointer<AppState> m_app;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_chipStrip = nullptr;
    QHBoxLayout *m_chipLayout = nullptr;
    QToolButton *m_newQuery = nullptr;
    QToolButton *m_scrollLeft = nullptr;
    QToolButton *m_scrollRight = nullptr;
    TransactionIndicator *m_transaction = nullptr;
    QHash<QUuid, TabChip *> m_chips;
    QList<TabChip *> m_order;
    QPropertyAnimation *m_scrollAnimation = nullptr;
};
