#include "views/tabletab/PendingEditsPanel.h"

#include "viewmodels/AppState.h"
#include "viewmodels/TableTabModel.h"
#include "views/style/KeyText.h"
#include "views/style/ProgressSpinner.h"
#include "views/style/ViewStyle.h"
#include "views/style/FocusRing.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

PendingEditsPanel::PendingEditsPanel(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_model(std::move(model))
{
    setObjectName(QStringLiteral("pendingPanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(ViewStyle::divider(QFrame::HLine, this));

    auto *row = new QHBoxLayout;
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    outer->addLayout(row);

    // A name's direction controls show as what they are; a copy is the
    // statements as they will be sent.
    m_statements = new SqlTextView(this);
    m_statements->setObjectName(QStringLiteral("pendingStatements"));
    m_statements->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_statements->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_statements->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_statements->setFont(mono);
    m_statements->document()->setDocumentMargin(8);
    row->addWidget(m_statements, 1, Qt::AlignTop);
    m_notice = ViewStyle::plainLabel({}, this);
    m_notice->setObjectName(QStringLiteral("pendingNotice"));
    m_notice->setWordWrap(true);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notice->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_notice->hide();
    row->addWidget(m_notice, 1, Qt::AlignTop);

    auto *side = new QVBoxLayout;
    side->setSpacing(8);
    m_count = ViewStyle::plainLabel({}, this);
    m_count->setObjectName(QStringLiteral("pendingCount"));
    ViewStyle::setFont(m_count, ViewStyle::captionSize + 1);
    ViewStyle::setTextColor(m_count, palette().color(QPalette::PlaceholderText));
    side->addWidget(m_count, 0, Qt::AlignRight);
    auto *buttons = new QHBoxLayout;
    m_discard = new QPushButton(this);
    m_discard->setObjectName(QStringLiteral("pendingDiscard"));
    m_commit = new QPushButton(this);
    m_commit->setObjectName(QStringLiteral("pendingCommit"));
    m_commit->setDefault(true);
    // The shortcut belongs to the button: it works only while the panel is
    // shown and no commit runs.
    m_commit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    auto *spinnerHolder = new QHBoxLayout(m_commit);
    spinnerHolder->setContentsMargins(0, 0, 0, 0);
    m_commitSpinner = new ProgressSpinner(14, m_commit);
    spinnerHolder->addWidget(m_commitSpinner, 0, Qt::AlignCenter);
    m_commitSpinner->hide();
    // The default button's frame looks the same focused or not.
    m_stop = new QPushButton(this);
    m_stop->setObjectName(QStringLiteral("pendingStop"));
    m_stop->setAutoDefault(false);
    m_stop->hide();
    FocusRing::install(m_stop);
    FocusRing::install(m_discard);
    FocusRing::install(m_commit);
    FocusRing::installOverlay(m_statements);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_discard);
    buttons->addWidget(m_commit);
    side->addLayout(buttons);
    side->addStretch(1);
    row->addLayout(side);

    TableTabModel *m = m_model.get();
    QObject::connect(m_discard, &QPushButton::clicked, this, [this] {
        handFocusOn();
        m_model->discardPending();
    });
    QObject::connect(m_commit, &QPushButton::clicked, this, [this] {
        handFocusOn();
        Q_EMIT commitRequested();
    });
    QObject::connect(m_stop, &QPushButton::clicked, this, [this] {
        handFocusOn();
        m_model->stopCommit();
    });
    QObject::connect(m, &TableTabModel::isCommittingChanged, this, &PendingEditsPanel::retranslate);
    QObject::connect(m, &TableTabModel::commitStoppableChanged, this, &PendingEditsPanel::retranslate);
    if (app)
        QObject::connect(app, &AppState::languageChanged, this, &PendingEditsPanel::retranslate);
    retranslate();
}

QString PendingEditsPanel::statementText(const QStringList &statements)
{
    return statements.join(QStringLiteral(";\n")) + QLatin1Char(';');
}

void PendingEditsPanel::refresh()
{
    const QString text = statementText(m_model->pendingSQL());
    // Re-setting an unchanged text would drop the reader's selection. The
    // text is compared with what was set, not read back: the view shows a
    // carriage return or U+2028 in a literal as a line break.
    if (m_shownText != text) {
        m_shownText = text;
        m_statements->setSql(text);
        // As tall as the statements, up to 110 px; more scroll inside.
        const int lines = m_statements->document()->blockCount();
        const int wanted = lines * m_statements->fontMetrics().lineSpacing()
            + 2 * int(m_statements->document()->documentMargin()) + 2 * m_statements->frameWidth()
            + m_statements->horizontalScrollBar()->sizeHint().height();
        m_statements->setFixedHeight(qMin(110, wanted));
    }
    retranslate();
}

void PendingEditsPanel::retranslate()
{
    const AppLanguage language = m_app ? m_app->language() : AppLanguage::En;
    m_count->setText(Language::count(language, m_model->pendingCount(), QStringLiteral("pending change"),
        QStringLiteral("pending changes"), QStringLiteral("处修改待提交")));
    m_discard->setText(Language::pick(language, QStringLiteral("Discard"), QStringLiteral("放弃")));
    // Edits the key can no longer address: a notice instead of statements,
    // and nothing to commit.
    const bool unaddressable = m_model->editsUnaddressable();
    m_notice->setText(TableTabModel::unaddressableText().in(language));
    m_notice->setVisible(unaddressable);
    m_statements->setVisible(!unaddressable);
    const bool committing = m_model->isCommitting();
    const QString commitText
        = KeyText::shown(Language::pick(language, QStringLiteral("Commit ⌘S"), QStringLiteral("提交 ⌘S")));
    // The label keeps the button's width while the spinner stands in for it.
    m_commit->setMinimumWidth(m_commit->fontMetrics().horizontalAdvance(commitText) + 24);
    m_commit->setText(committing ? QString() : commitText);
    m_commit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    m_commit->setEnabled(!committing && !unaddressable);
    m_commitSpinner->setVisible(committing);
    // A commit waiting for a lock can be ended here, until its COMMIT goes
    // out.
    m_stop->setText(Language::pick(language, QStringLiteral("Stop"), QStringLiteral("停止")));
    m_stop->setToolTip(ViewStyle::plainToolTip(Language::pick(language,
        QStringLiteral("Stop the commit: nothing is committed, and the changes stay staged"),
        QStringLiteral("停止提交：不提交任何修改，修改仍保留在暂存中"))));
    m_stop->setVisible(committing && m_model->commitStoppable());
    // What is listed is on its way to the server: it can no longer be
    // dropped, and Discard does not pretend to.
    const std::optional<InterfaceText> refusal = m_model->discardRefusal();
    m_discard->setEnabled(!refusal);
    m_discard->setToolTip(refusal ? ViewStyle::plainToolTip(refusal->in(language)) : QString());
}

void PendingEditsPanel::handFocusOn()
{
    // Before the action: a focused button that is disabled or hidden passes
    // the focus down the Tab chain, out of the tab altogether. Ctrl+S from
    // elsewhere leaves the focus where it is.
    if (m_focusAfterAction && isAncestorOf(QApplication::focusWidget()))
        m_focusAfterAction->setFocus(Qt::OtherFocusReason);
}

void PendingEditsPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window).darker(103));
}
