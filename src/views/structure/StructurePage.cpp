/*
 * Hosts a StructureCard whose content setContent replaces as a whole. It records the scroll value
 * and whether the focus was inside, and parks that focus on the page. It then removes every old
 * widget and defers its deletion. It adds the header with a divider, then either a tray
 * placeholder or a scroll area of the rows, then a divider with the footer. The old scroll value
 * is restored on the next event-loop turn, and the parked focus moves to focusTarget. focusTarget
 * prefers the scroll area, then the footer's first Tab-focusable child, then the page.
 */
#include "views/structure/StructurePage.h"

#include "views/style/FocusRing.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"
#include "views/structure/StructureCard.h"
#include "views/structure/StructureStyle.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

StructurePage::StructurePage(QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(0);
    m_card = new StructureCard(0.02, 0.1, this);
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(1, 1, 1, 1);
    m_cardLayout->setSpacing(0);
    outer->addWidget(m_card);
}

void StructurePage::setContent(QWidget *header, const QList<QWidget *> &rows, const QString &emptyText, QWidget *footer)
{
    // The old value is read now, before the old scroll area is taken out of the layout below.
    const int scrolledTo = m_scroll ? m_scroll->verticalScrollBar()->value() : 0;
    // Hiding a focused row would pass the focus down the Tab chain, out of
    // the page: it waits on the page itself until the new content is in.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    // takeAt(0) empties the layout front to back; divider and stretch items are removed too.
    while (QLayoutItem *item = m_cardLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Out of the tree at once; deleted later, since a row's own signal
            // may be what led here.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // Deletes only the layout item; its widget was handed to deleteLater above.
        delete item;
    }
    // Cleared so focusTarget and the accessors never return the widgets just scheduled for
    // deletion.
    m_scroll = nullptr;
    m_empty = nullptr;
    // Kept only for focusTarget; it is null when the new content has no footer.
    m_footer = footer;

    if (header) {
        header->setParent(m_card);
        m_cardLayout->addWidget(header);
        m_cardLayout->addWidget(ViewStyle::divider(QFrame::HLine, m_card));
    }

    // Empty rows with an empty text still take the else branch and show an empty scroll area.
    if (rows.isEmpty() && !emptyText.isEmpty()) {
        m_empty = new QWidget(m_card);
        m_empty->setObjectName(QStringLiteral("emptyPlaceholder"));
        m_empty->setMinimumHeight(160);
        auto *stack = new QVBoxLayout(m_empty);
        stack->setSpacing(8);
        stack->addStretch(1);
        auto *tray = new QLabel(m_empty);
        tray->setPixmap(SymbolIcon::pixmap(SymbolIcon::Symbol::Tray, 22, StructureStyle::tertiary()));
        tray->setAlignment(Qt::AlignCenter);
        stack->addWidget(tray);
        auto *text = ViewStyle::plainLabel(emptyText, m_empty);
        text->setObjectName(QStringLiteral("emptyText"));
        text->setAlignment(Qt::AlignCenter);
        ViewStyle::setTextColor(text, StructureStyle::secondary());
        stack->addWidget(text);
        stack->addStretch(1);
        m_cardLayout->addWidget(m_empty);
        // The trailing stretch keeps the placeholder from being squeezed by a short card.
        m_cardLayout->addStretch(1);
    } else {
        m_scroll = new QScrollArea(m_card);
        m_scroll->setObjectName(QStringLiteral("rowsScroll"));
        m_scroll->setFrameShape(QFrame::NoFrame);
        // A Tab stop of its own (arrow keys scroll it): frameless, it needs a ring.
        FocusRing::installOverlay(m_scroll);
        m_scroll->setWidgetResizable(true);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The card shows through the scroll area.
        m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        // Created without a parent; setWidget below reparents it into the scroll area.
        auto *list = new QWidget;
        list->setObjectName(QStringLiteral("rowsList"));
        list->setAutoFillBackground(false);
        auto *listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(0, 0, 0, 0);
        listLayout->setSpacing(0);
        for (QWidget *row : rows)
            listLayout->addWidget(row);
        // The trailing stretch keeps short lists at the top instead of spreading the rows over the
        // viewport.
        listLayout->addStretch(1);
        m_scroll->setWidget(list);
        m_scroll->viewport()->setAutoFillBackground(false);
        m_cardLayout->addWidget(m_scroll, 1);
        // A value of 0 needs nothing, since a new scroll area starts at the top. The QPointer
        // guards against a later setContent deleting this area before the timer fires.
        if (scrolledTo > 0) {
            // The range is known once the new list has been laid out.
            QPointer<QScrollArea> scroll = m_scroll;
            QTimer::singleShot(0, this, [scroll, scrolledTo] {
                if (scroll)
                    scroll->verticalScrollBar()->setValue(scrolledTo);
            });
        }
    }

    if (footer) {
        footer->setParent(m_card);
        m_cardLayout->addWidget(ViewStyle::divider(QFrame::HLine, m_card));
        m_cardLayout->addWidget(footer);
    }
    if (hadFocus)
        focusTarget()->setFocus(Qt::OtherFocusReason);
}

QWidget *StructurePage::focusTarget() const
{
    if (m_scroll)
        return m_scroll;
    if (m_footer) {
        // Takes the first child in findChildren order that accepts Tab focus.
        for (QWidget *child : m_footer->findChildren<QWidget *>()) {
            if (child->focusPolicy() & Qt::TabFocus)
                return child;
        }
    }
    // The method is const but hands out a non-const widget, hence the cast.
    return const_cast<StructurePage *>(this);
}
