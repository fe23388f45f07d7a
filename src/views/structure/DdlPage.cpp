/*
 * Shows a table's DDL on a scrolling page under a Copy button. setDdl keeps the raw text in m_ddl
 * and gives it to the ExactCopyLabel for display; the button copies m_ddl, not the label's text.
 * The button caption follows the app language through retranslate, run once at construction and
 * again on each languageChanged when an AppState is given.
 */
#include "views/structure/DdlPage.h"

#include "viewmodels/AppState.h"
#include "views/style/ExactCopyLabel.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"
#include "views/structure/StructureCard.h"
#include "views/structure/StructureStyle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

DdlPage::DdlPage(AppState *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("ddlPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);

    // No parent yet; setWidget below adopts it.
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    auto *copyRow = new QHBoxLayout;
    copyRow->addStretch(1);
    m_copy = new QToolButton(content);
    m_copy->setObjectName(QStringLiteral("copyDdlButton"));
    m_copy->setAutoRaise(true);
    m_copy->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_copy->setIcon(SymbolIcon::icon(SymbolIcon::Symbol::DocOnDoc, 12, StructureStyle::accent()));
    m_copy->setIconSize(QSize(12, 12));
    m_copy->setFont(StructureStyle::plain(11));
    copyRow->addWidget(m_copy);
    stack->addLayout(copyRow);

    auto *box = new StructureCard(0.03, 0.08, content);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 10, 10, 10);
    m_text = new ExactCopyLabel(box);
    m_text->setObjectName(QStringLiteral("ddlText"));
    m_text->setFont(StructureStyle::mono(12));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    boxLayout->addWidget(m_text);
    stack->addWidget(box);
    // The stretch holds the box at the top when the DDL is short.
    stack->addStretch(1);
    scroll->setWidget(content);

    QObject::connect(m_copy, &QToolButton::clicked, this, [this] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        // Copies the stored text, which is empty until setDdl runs.
        clipboard->setText(m_ddl);
    });
    // Without an AppState the caption is set once and never follows language changes.
    if (app)
        QObject::connect(app, &AppState::languageChanged, this, &DdlPage::retranslate);
    retranslate();
}

void DdlPage::setDdl(const QString &ddl)
{
    m_ddl = ddl;
    // A name's direction controls show as what they are instead of
    // reordering the statement; Copy and a selection copy the DDL as it is.
    m_text->setSqlText(ddl);
}

void DdlPage::retranslate()
{
    // m_app is a QPointer, so once the AppState is destroyed it reads null and the caption falls
    // back to English.
    const AppLanguage language = m_app ? m_app->language() : AppLanguage::En;
    m_copy->setText(StructureStyle::pick(language, "Copy", "复制"));
}
