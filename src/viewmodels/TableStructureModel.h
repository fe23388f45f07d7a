#pragma once

#include "models/AppSettings.h"
#include "models/CatalogTypes.h"
#include "models/StatementMessages.h"
#include "services/db/CancelGate.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

class TableTabModel;

// The structure pages of one table tab: the table's columns, indexes and
// constraints as the catalogue lists them, the DDL staged against them and
// its apply.
//
// Owned by its table tab and used on the GUI thread only. Each published
// field has its own change signal, emitted on every assignment, also when the
// value does not change. Operations that talk to the server return at once
// and finish in a coroutine on the GUI thread; a coroutine resumed after the
// tab is gone stops without touching it. Failures land in structureError()
// as readable text in both languages, never as exceptions. Without the tab's application
// context every operation that needs the server does nothing.
//
// An apply that succeeded hands over to the tab, which reads its keys and
// column list again and reloads its rows when the columns changed.
class TableStructureModel : public QObject
{
    Q_OBJECT

public:
    explicit TableStructureModel(TableTabModel *tab);
    ~TableStructureModel() override;

    // ---- Published fields -------------------------------------------------
    const std::optional<StructureInfo> &structure() const { return m_structure; }
    const std::optional<InterfaceText> &structureError() const { return m_structureError; }
    // The staged change whose statement failed the last apply, while its
    // error stands; set before structureErrorChanged is emitted.
    const std::optional<QUuid> &failedStructureChange() const { return m_failedStructureChange; }
    const QList<StructureChange> &structureChanges() const { return m_structureChanges; }
    // The structure pages remove staged changes by assigning the list. The
    // error of a failed apply that names the statement of a change goes when
    // that change is removed; an error of the whole transaction stays.
    // Refused while changeRefusal() is set.
    void setStructureChanges(const QList<StructureChange> &changes);
    bool isApplyingStructure() const { return m_isApplyingStructure; }
    // The apply runs and can still be stopped (its COMMIT has not gone out);
    // announced by applyStoppableChanged. stopApply() stops it: nothing
    // is applied, and the changes stay staged.
    bool applyStoppable() const { return m_applyStoppable; }
    void stopApply();
    // The server's warnings and notices of the last apply; cleared as the
    // next one starts.
    const StatementMessages &applyMessages() const { return m_applyMessages; }
    // Why the staged changes cannot change now, or nothing. While an apply
    // runs, what it took is on its way (taking a change back would only hide
    // it), and what it leaves is read again against the structure it ends
    // with: stageStructureChange(), setStructureChanges() and
    // discardStructureChanges() refuse, and every control that would call
    // them shows this text.
    std::optional<InterfaceText> changeRefusal() const;

    // ---- Derived values ---------------------------------------------------
    QSet<QString> droppedStructureNames() const;

    // ---- Operations -------------------------------------------------------
    void loadStructure(bool force);
    // Appends a change; false when changeRefusal() refuses it.
    bool stageStructureChange(
        const QString &summary, const QString &sql, const std::optional<QString> &dropsName = std::nullopt);
    // Ends the tab's open cell editors first (their values are staged row
    // edits, kept through the apply), then runs the staged statements in one
    // transaction.
    void applyStructureChanges();
    // Empties the staged structure changes and clears the error of a failed
    // apply with them. Staging a change clears that error too. Refused while
    // changeRefusal() is set.
    void discardStructureChanges();

    // Reads the table's structure: clears structureError, then on success
    // stores the structure and returns true, on failure stores the text in
    // structureError. The tab reads its column list through it.
    QCoro::Task<bool> readStructure();

Q_SIGNALS:
    void structureChanged();
    void structureErrorChanged();
    void structureChangesChanged();
    void isApplyingStructureChanged();
    void applyMessagesChanged();
    void applyStoppableChanged();

private:
    // ids: the staged changes the statements come from, in the same order.
    QCoro::Task<> runApplyStructure(QStringList statements, QList<QUuid> ids);

    void replaceStructureChanges(const QList<StructureChange> &changes);
    void setStructure(std::optional<StructureInfo> structure);
    void setStructureError(std::optional<InterfaceText> text, std::optional<QUuid> failedChange = std::nullopt);
    void setIsApplyingStructure(bool value);
    void setApplyMessages(StatementMessages messages);
    void setApplyStoppable(bool value);

    TableTabModel *const m_tab;

    std::optional<StructureInfo> m_structure;
    std::optional<InterfaceText> m_structureError;
    std::optional<QUuid> m_failedStructureChange;
    QList<StructureChange> m_structureChanges;
    bool m_isApplyingStructure = false;
    // Who the apply's statements belong to (stopApply()), whether it can
    // still be stopped, and whether the user stopped it.
    const StatementOwner m_applyOwner;
    bool m_applyStoppable = false;
    bool m_applyStopAsked = false;
    StatementMessages m_applyMessages;
};
