#pragma once

#include "models/AppSettings.h"
#include "models/CatalogTypes.h"

#include <QList>
#include <QWidget>

class QLabel;
class QToolButton;
class ElidedLabel;
class StructureBadge;

// One row of the constraints or indexes page: an icon for its kind, the name
// with coloured badges, a one-line detail read out of the definition (and,
// smaller and fainter, a foreign key's actions or a partial index's
// predicate), the whole definition as tooltip, and on an editable table the
// drop button, or the undo button while its drop is staged. Rows after the
// first draw a divider from 44 px on. GUI thread only.
class StructureDefRow : public QWidget
{
    Q_OBJECT

public:
    enum class Kind { Constraint, Index };

    struct Options
    {
        Kind kind = Kind::Constraint;
        bool editable = false;
        bool divider = false;
        AppLanguage language = AppLanguage::En;
    };

    StructureDefRow(const NamedDef &def, const Options &options, QWidget *parent = nullptr);

    const NamedDef &def() const { return m_def; }
    bool isDropped() const { return m_dropped; }
    void setDropped(bool dropped);
    // Turns the drop and undo buttons off with the reason the model refuses
    // structure changes as their tooltip; back on when empty.
    void setRefusal(const QString &reason);

    QLabel *iconLabel() const { return m_icon; }
    QLabel *nameLabel() const { return m_name; }
    ElidedLabel *detailLabel() const { return m_detail; }
    // The foreign key's actions or the partial index's predicate; null when
    // the row has none.
    ElidedLabel *trailingLabel() const { return m_trailing; }
    const QList<StructureBadge *> &badges() const { return m_badges; }
    // Null on a read-only table.
    QToolButton *dropButton() const { return m_drop; }
    QToolButton *undoButton() const { return m_undo; }

Q_SIGNALS:
    void dropRequested(const QString &name);
    void undoRequested(const QString &name);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void readConstraint();
    void readIndex();
    void styleDetail();

    NamedDef m_def;
    bool m_divider;
    bool m_dropped = false;
    QLabel *m_icon = nullptr;
    QLabel *m_name = nullptr;
    QWidget *m_badgeBox = nullptr;
    ElidedLabel *m_detail = nullptr;
    ElidedLabel *m_trailing = nullptr;
    QList<StructureBadge *> m_badges;
    QToolButton *m_drop = nullptr;
    QToolButton *m_undo = nullptr;
};
