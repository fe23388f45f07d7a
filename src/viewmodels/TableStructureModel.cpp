#include "viewmodels/TableStructureModel.h"

#include "services/db/DatabaseService.h"
#include "viewmodels/TabContext.h"
#include "viewmodels/Publish.h"
#include "viewmodels/TableTabModel.h"

#include <algorithm>

TableStructureModel::TableStructureModel(TableTabModel *tab)
    : QObject(tab)
    , m_tab(tab)
    , m_applyOwner(DatabaseService::newOwner())
{ }

TableStructureModel::~TableStructureModel() = default;

// ---- Published fields -------------------------------------------------------

void TableStructureModel::setStructureChanges(const QList<StructureChange> &changes)
{
    if (changeRefusal())
        return;
    replaceStructureChanges(changes);
}

void TableStructureModel::replaceStructureChanges(const QList<StructureChange> &changes)
{
    // The error of a statement that failed goes with its change.
    const bool failedChangeGone = m_failedStructureChange
        && std::none_of(changes.cbegin(), changes.cend(),
            [&](const StructureChange &change) { return change.id == *m_failedStructureChange; });
    publish(this, m_structureChanges, changes, &TableStructureModel::structureChangesChanged);
    if (failedChangeGone)
        setStructureError(std::nullopt);
}

void TableStructureModel::setStructure(std::optional<StructureInfo> structure)
{
    publish(this, m_structure, std::move(structure), &TableStructureModel::structureChanged);
}

void TableStructureModel::setStructureError(std::optional<InterfaceText> text, std::optional<QUuid> failedChange)
{
    m_failedStructureChange = text ? failedChange : std::nullopt;
    publish(this, m_structureError, std::move(text), &TableStructureModel::structureErrorChanged);
}

void TableStructureModel::setIsApplyingStructure(bool value)
{
    publish(this, m_isApplyingStructure, value, &TableStructureModel::isApplyingStructureChanged);
}

std::optional<InterfaceText> TableStructureModel::changeRefusal() const
{
    if (!m_isApplyingStructure)
        return std::nullopt;
    return InterfaceText{ QStringLiteral("Applying the structure changes — nothing can be staged, undone or "
                                         "discarded until the apply ends"),
        QStringLiteral("正在应用结构修改，应用结束前无法暂存、撤销或放弃修改") };
}

// ---- Derived values ---------------------------------------------------------

QSet<QString> TableStructureModel::droppedStructureNames() const
{
    QSet<QString> names;
    for (const StructureChange &change : m_structureChanges) {
        if (change.dropsName)
            names.insert(*change.dropsName);
    }
    return names;
}

// ---- Structure --------------------------------------------------------------

void TableStructureModel::loadStructure(bool force)
{
    if (!m_tab->context())
        return;
    if (m_structure && !force)
        return;
    readStructure();
}

QCoro::Task<bool> TableStructureModel::readStructure()
{
    QPointer<TableStructureModel> self(this);
    QPointer<TabContext> app = m_tab->context();
    if (!app)
        co_return false;
    // Every read starts without the last failure, so a structure read now is
    // never shown next to an error from an older read.
    setStructureError(std::nullopt);
    const TableRef ref = m_tab->ref();
    std::optional<StructureInfo> structure;
    InterfaceText failure;
    try {
        structure = co_await app->db().tableStructure(ref);
    } catch (...) {
        failure = DatabaseService::readableText(std::current_exception());
    }
    if (!self)
        co_return false;
    if (!structure) {
        setStructureError(failure);
        co_return false;
    }
    setStructure(std::move(structure));
    co_return true;
}

bool TableStructureModel::stageStructureChange(
    const QString &summary, const QString &sql, const std::optional<QString> &dropsName)
{
    if (changeRefusal())
        return false;
    StructureChange change;
    change.id = QUuid::createUuid();
    change.summary = summary;
    change.sql = sql;
    change.dropsName = dropsName;
    m_structureChanges.append(change);
    // An error of an earlier apply is not about the list being staged now.
    setStructureError(std::nullopt);
    Q_EMIT structureChangesChanged();
    return true;
}

void TableStructureModel::discardStructureChanges()
{
    if (changeRefusal())
        return;
    setStructureError(std::nullopt);
    replaceStructureChanges({});
}

void TableStructureModel::applyStructureChanges()
{
    if (m_structureChanges.isEmpty() || m_isApplyingStructure || !m_tab->context())
        return;
    // A value typed into the grid is staged before the rows stop taking
    // edits; the apply then keeps it and the rows it was typed over.
    m_tab->endOpenEdits();
    QStringList statements;
    QList<QUuid> ids;
    for (const StructureChange &change : std::as_const(m_structureChanges)) {
        statements.append(change.sql);
        ids.append(change.id);
    }
    setApplyStoppable(true);
    m_applyStopAsked = false;
    setApplyMessages(StatementMessages());
    setIsApplyingStructure(true);
    setStructureError(std::nullopt);
    runApplyStructure(statements, ids);
}

void TableStructureModel::stopApply()
{
    QPointer<TabContext> app = m_tab->context();
    if (!m_isApplyingStructure || !m_applyStoppable || !app)
        return;
    m_applyStopAsked = true;
    app->db().stop(m_applyOwner);
}

void TableStructureModel::setApplyStoppable(bool value)
{
    if (m_applyStoppable == value)
        return;
    m_applyStoppable = value;
    Q_EMIT applyStoppableChanged();
}

void TableStructureModel::setApplyMessages(StatementMessages messages)
{
    if (messages.isEmpty() && m_applyMessages.isEmpty())
        return;
    m_applyMessages = std::move(messages);
    Q_EMIT applyMessagesChanged();
}

QCoro::Task<> TableStructureModel::runApplyStructure(QStringList statements, QList<QUuid> ids)
{
    QPointer<TableStructureModel> self(this);
    QPointer<TabContext> app = m_tab->context();
    TableRowEdits::BatchControl control;
    control.owner = m_applyOwner;
    // From COMMIT on, the work can no longer be taken back: Stop goes.
    control.commitSent = [self] {
        if (self)
            self->setApplyStoppable(false);
    };
    StatementMessages messages;
    control.messages = &messages;
    // Named: g++ 12 destroys a temporary built inside a co_await expression
    // twice.
    WorkLabel label{WorkLabel::Kind::StructureApply, m_tab->ref().name};
    const auto failure = co_await TableTabModel::runInTransaction(app, statements, {}, std::move(label), control);
    if (!self)
        co_return;
    setApplyStoppable(false);
    setApplyMessages(std::move(messages));
    if (failure && m_applyStopAsked && TableRowEdits::stoppedBy(*failure)) {
        setStructureError(InterfaceText{ QStringLiteral("Stopped before COMMIT: nothing was applied, and the changes "
                                                        "are still staged"),
            QStringLiteral("已在 COMMIT 之前停止：未应用任何修改，修改仍在暂存中") });
        setIsApplyingStructure(false);
        co_return;
    }
    if (failure) {
        // The server's hint says what to write instead (for a type change
        // without a cast, the USING clause); it follows the message.
        InterfaceText text = failure->message;
        if (!failure->hint.isEmpty())
            text = text + (QLatin1Char('\n') + failure->hint);
        std::optional<QUuid> failed;
        if (failure->statement >= 0 && failure->statement < ids.size())
            failed = ids.at(failure->statement);
        setStructureError(text, failed);
        setIsApplyingStructure(false);
        co_return;
    }

    // Nothing could be staged or taken back while the transaction ran: the
    // list is what it carried.
    replaceStructureChanges({});

    // The tab reads its keys, this structure and its column list again.
    const bool reloadRows = co_await m_tab->adoptAppliedStructure();
    if (!self)
        co_return;
    setIsApplyingStructure(false);
    if (reloadRows)
        co_await m_tab->load(true);
}
