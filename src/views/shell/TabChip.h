#pragma once

#include "viewmodels/BrowserTab.h"

#include <QPointer>
#include <QWidget>

class AppState;
class ElidedLabel;
class QLabel;
class QToolButton;

// One tab of the browser's tab bar: an icon, the tab's title and a close
// button. A click anywhere on the chip but the close button selects its tab;
// the close button closes it. The close button shows only while the chip is
// hovered or selected, and keeps its place either way, so a chip is always
// as wide as its content with the button. The title keeps to one line and
// is cut with "…" when long; the chip's tooltip holds the whole name.
//
// Shares the tab's model (it shows the query's title or the table's name).
// GUI thread only.
class TabChip : public QWidget
{
    Q_OBJECT

public:
    TabChip(AppState *app, BrowserTab tab, QWidget *parent = nullptr);
    ~TabChip() override;

    const BrowserTab &tab() const { return m_tab; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }
    QToolButton *closeButton() const { return m_close; }
    QString title() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void refreshTitle();
    void refreshCloseButton();

    QPointer<AppState> m_app;
    BrowserTab m_tab;
    bool m_selected = false;
    bool m_hovering = false;
    bool m_pressed = false;
    QLabel *m_icon = nullptr;
    ElidedLabel *m_title = nullptr;
    QString m_wholeTitle;
    QToolButton *m_close = nullptr;
};
