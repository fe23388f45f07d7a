#include "views/structure/PendingStructurePanel.h"

#include "viewmodels/AppState.h"
#include "viewmodels/TableStructureModel.h"
#include "viewmodels/TableTabModel.h"
#include "services/text/BidiText.h"
#include "views/style/FocusRing.h"
#include "views/style/ProgressSpinner.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"
#include "views/structure/ClampedLabel.h"
#include "views/structure/StructureStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using StructureStyle::pick;

PendingStructurePanel::PendingStructurePanel(AppState *app, std::shared_ptr<TableTabModel> model, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
    , m_model(std::move(model))
{
    setObjectName(QStringLiteral("pendingStructurePanel"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(ViewStyle::divider(QFrame::HLine, this));
    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(10, 10, 10, 10);
    inner->setSpacing(8);
    outer->addLayout(inner);

    // The statements scroll inside a bounded height, as the pending row
    // edits do, so many of them neither squash each other nor the page above.
    m_rowsScroll = new QScrollArea(this);
    m_rowsScroll->setObjectName(QStringLiteral("pendingStructureRows"));
    m_rowsScroll->setFrameShape(QFrame::NoFrame);
    // A Tab stop of its own (arrow keys scroll it): frameless, it needs a ring.
    FocusRing::installOverlay(m_rowsScroll);
    m_rowsScroll->setWidgetResizable(true);
    m_rowsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_rowsScroll->viewport()->setAutoFillBackground(false);
    auto *rowsHost = new QWidget;
    rowsHost->setAutoFillBackground(false);
    m_rowsLayout = new QVBoxLayout(rowsHost);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(8);
    m_rowsScroll->setWidget(rowsHost);
    rowsHost->installEventFilter(this);
    inner->addWidget(m_rowsScroll);

    m_error = new ExactCopyLabel(this);
    m_error->setObjectName(QStringLiteral("structureApplyError"));
    m_error->setFont(StructureStyle::plain(ViewStyle::captionSize + 1));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ViewStyle::setTextColor(m_error, StructureStyle::red());
    inner->addWidget(m_error);

    auto *actions = new QHBoxLayout;
    m_count = ViewStyle::plainLabel({}, this);
    m_count->setObjectName(QStringLiteral("pendingCount"));
    m_count->setFont(StructureStyle::plain(ViewStyle::captionSize + 1));
    ViewStyle::setTextColor(m_count, StructureStyle::secondary());
    actions->addWidget(m_count);
    actions->addStretch(1);
    m_stop = new QPushButton(this);
    m_stop->setObjectName(QStringLiteral("stopStructureButton"));
    m_stop->setAutoDefault(false);
    m_stop->hide();
    actions->addWidget(m_stop);
    m_discard = new QPushButton(this);
    m_discard->setObjectName(QStringLiteral("discardStructureButton"));
    m_discard->setAutoDefault(false);
    ViewStyle::setTextColor(m_discard, StructureStyle::red());
    {
        // Disabled while an apply runs, it must look it.
        QPalette palette = m_discard->palette();
        palette.setColor(
            QPalette::Disabled, QPalette::ButtonText, this->palette().color(QPalette::Disabled, QPalette::ButtonText));
        m_discard->setPalette(palette);
    }
    actions->addWidget(m_discard);
    m_apply = new QPushButton(this);
    m_apply->setObjectName(QStringLiteral("applyStructureButton"));
    m_apply->setAutoDefault(false);
    StructureStyle::makeProminent(m_apply);
    m_spinner = new ProgressSpinner(14, m_apply);
    m_spinner->setObjectName(QStringLiteral("applySpinner"));
    auto *spinnerLayout = new QHBoxLayout(m_apply);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_spinner->hide();
    actions->addWidget(m_apply);
    inner->addLayout(actions);

    QObject::connect(m_discard, &QPushButton::clicked, this, [this] {
        handFocusOn();
        m_model->structure()->discardStructureChanges();
    });
    QObject::connect(m_stop, &QPushButton::clicked, this, [this] {
        handFocusOn();
        m_model->structure()->stopApply();
    });
    QObject::connect(m_apply, &QPushButton::clicked, this, [this] {
        handFocusOn();
        m_model->structure()->applyStructureChanges();
    });

    TableStructureModel *observed = m_model->structure();
    QObject::connect(observed, &TableStructureModel::structureChangesChanged, this, [this] {
        rebuildRows();
        refresh();
    });
    QObject::connect(observed, &TableStructureModel::isApplyingStructureChanged, this, &PendingStructurePanel::refresh);
    QObject::connect(observed, &TableStructureModel::applyStoppableChanged, this, &PendingStructurePanel::refresh);
    QObject::connect(observed, &TableStructureModel::structureErrorChanged, this, &PendingStructurePanel::refresh);
    QObject::connect(observed, &TableStructureModel::structureChanged, this, &PendingStructurePanel::refresh);
    if (app) {
        QObject::connect(app, &AppState::languageChanged, this, [this] {
            rebuildRows();
            refresh();
        });
    }
    rebuildRows();
    refresh();
}

PendingStructurePanel::~PendingStructurePanel() = default;

void PendingStructurePanel::rebuildRows()
{
    for (QWidget *row : std::as_const(m_rows)) {
        // A remove button's own click may be what led here.
        row->hide();
        row->setParent(nullptr);
        row->deleteLater();
    }
    m_rows.clear();
    m_statements.clear();
    m_removeButtons.clear();
    m_failureMarks.clear();
    const QList<QUuid> before = m_rowIds;
    m_rowIds.clear();
    m_markedFailure.reset();

    const AppLanguage language = m_app ? m_app->language() : AppLanguage::En;
    for (const StructureChange &change : m_model->structure()->structureChanges()) {
        auto *row = new QWidget(m_rowsScroll->widget());
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto *mark = new QLabel(row);
        mark->setObjectName(QStringLiteral("failedStatementMark"));
        mark->setPixmap(SymbolIcon::pixmap(SymbolIcon::Symbol::ExclamationTriangle, 11, StructureStyle::red()));
        mark->setToolTip(pick(language, "This statement failed; nothing was applied",
                              "此语句执行失败，所有修改均未应用"));
        mark->hide();
        layout->addWidget(mark, 0, Qt::AlignTop);
        auto *statement = new ClampedLabel(2, row);
        statement->setFont(StructureStyle::mono(11));
        statement->setFullText(change.sql + QLatin1Char(';'));
        layout->addWidget(statement, 1);
        auto *remove = new QToolButton(row);
        remove->setAutoRaise(true);
        remove->setIcon(SymbolIcon::icon(SymbolIcon::Symbol::XMarkCircleFill, 11, StructureStyle::secondary()));
        remove->setIconSize(QSize(11, 11));
        layout->addWidget(remove, 0, Qt::AlignVCenter);
        const QUuid id = change.id;
        QObject::connect(remove, &QToolButton::clicked, this, [this, id] {
            // Every row is built again (and the panel goes with the last one).
            handFocusOn();
            QList<StructureChange> changes = m_model->structure()->structureChanges();
            changes.removeIf([&id](const StructureChange &each) { return each.id == id; });
            m_model->structure()->setStructureChanges(changes);
        });
        m_rowsLayout->addWidget(row);
        row->show();
        m_rows << row;
        m_statements << statement;
        m_removeButtons << remove;
        m_failureMarks << mark;
        m_rowIds << id;
    }
    // Lay the new rows out now rather than on a later turn of the event loop,
    // so they are in place (and their buttons clickable) at once.
    fitRowsHeight();
    m_rowsScroll->setWidgetResizable(true); // sizes the rows to the list's width
    m_rowsLayout->activate();
    // A change just staged comes into view, however long the list.
    for (int i = int(m_rowIds.size()) - 1; i >= 0; --i) {
        if (!before.contains(m_rowIds.at(i))) {
            scrollToRow(i);
            break;
        }
    }
}

void PendingStructurePanel::scrollToRow(int index)
{
    QWidget *row = m_rows.value(index);
    if (!row)
        return;
    // The rows' host is sized to its layout first, else the row's place is
    // that of the list before the change.
    QWidget *host = m_rowsScroll->widget();
    host->resize(m_rowsScroll->viewport()->width(), qMax(host->height(), host->sizeHint().height()));
    m_rowsScroll->ensureWidgetVisible(row, 0, 0);
}

void PendingStructurePanel::markFailure()
{
    const std::optional<QUuid> &failed = m_model->structure()->failedStructureChange();
    const bool shown = m_model->structure()->structure().has_value();
    for (int i = 0; i < m_rowIds.size(); ++i) {
        const bool marked = shown && failed == m_rowIds.at(i);
        m_failureMarks.at(i)->setVisible(marked);
        ViewStyle::setTextColor(m_statements.at(i), marked ? StructureStyle::red() : palette().color(QPalette::WindowText));
    }
    const std::optional<QUuid> marked = shown ? failed : std::nullopt;
    if (marked && marked != m_markedFailure)
        scrollToRow(int(m_rowIds.indexOf(*marked)));
    m_markedFailure = marked;
}

bool PendingStructurePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_rowsScroll->widget()
        && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        fitRowsHeight();
    return QWidget::eventFilter(watched, event);
}

void PendingStructurePanel::fitRowsHeight()
{
    // As tall as the rows, up to the bound; more scroll inside.
    QWidget *host = m_rowsScroll->widget();
    const int width = m_rowsScroll->viewport()->width();
    const int forWidth = host->hasHeightForWidth() ? host->heightForWidth(width) : -1;
    const int wanted = forWidth >= 0 ? forWidth : host->sizeHint().height();
    const int height = qMin(maxRowsHeight, wanted);
    if (m_rowsScroll->height() != height || m_rowsScroll->minimumHeight() != height)
        m_rowsScroll->setFixedHeight(height);
}

void PendingStructurePanel::refresh()
{
    const AppLanguage language = m_app ? m_app->language() : AppLanguage::En;
    const qsizetype count = m_model->structure()->structureChanges().size();
    setVisible(count > 0);
    m_count->setText(Language::count(language, count, QStringLiteral("pending change"),
        QStringLiteral("pending changes"), QStringLiteral("处修改待应用")));

    const bool showError = m_model->structure()->structureError() && m_model->structure()->structure();
    m_error->setConfinedText(showError ? m_model->structure()->structureError()->in(language) : QString());
    m_error->setVisible(showError);
    markFailure();

    m_discard->setText(pick(language, "Discard", "放弃"));
    const bool applying = m_model->structure()->isApplyingStructure();
    const QString applyText = pick(language, "Apply Changes", "应用修改");
    // The button keeps the width of its text while the spinner stands in.
    m_apply->setText(applyText);
    m_apply->setMinimumWidth(m_apply->sizeHint().width());
    if (applying)
        m_apply->setText(QString());
    m_apply->setEnabled(!applying);
    m_spinner->setVisible(applying);
    // An apply waiting for a lock can be ended here, until its COMMIT goes
    // out.
    m_stop->setText(pick(language, "Stop", "停止"));
    m_stop->setToolTip(ViewStyle::plainToolTip(pick(language,
        "Stop the apply: nothing is applied, and the changes stay staged", "停止应用：不应用任何修改，修改仍保留在暂存中")));
    m_stop->setVisible(applying && m_model->structure()->applyStoppable());
    // What the apply took is on its way to the server: it can no longer be
    // dropped, and neither Discard nor a change's remove button pretends to.
    const std::optional<InterfaceText> refusal = m_model->structure()->changeRefusal();
    const QString why = refusal ? ViewStyle::plainToolTip(refusal->in(language)) : QString();
    m_discard->setEnabled(!refusal);
    m_discard->setToolTip(why);
    for (QToolButton *remove : std::as_const(m_removeButtons)) {
        remove->setEnabled(!refusal);
        remove->setToolTip(refusal ? why : pick(language, "Remove this change", "移除这条修改"));
    }
}

void PendingStructurePanel::handFocusOn()
{
    // Before the action: a focused button that is disabled or hidden passes
    // the focus down the Tab chain, out of the tab altogether.
    if (!m_focusAfterAction || !isAncestorOf(QApplication::focusWidget()))
        return;
    if (QWidget *target = m_focusAfterAction())
        target->setFocus(Qt::OtherFocusReason);
}

void PendingStructurePanel::paintEvent(QPaintEvent *)
{
    // The bar material: the window colour, a shade apart from the pages.
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    p.fillRect(rect(), StructureStyle::primaryTint(0.03));
}
