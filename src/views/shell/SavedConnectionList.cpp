/*
 * A borderless list of saved connections. Its first row is a header that cannot be selected. Every
 * other row stores its connection's id under idRole. Selection changes and right-clicks on a
 * connection row are reported by id through picked and menuRequested. setConnections rebuilds the
 * rows and markSelected moves the selection; both block signals, so neither emits picked.
 * RowDelegate redraws the Database symbol of a selected row in the selection's accent tone.
 */
#include "views/shell/SavedConnectionList.h"

#include "views/style/SelectionColors.h"
#include "views/style/SymbolIcon.h"
#include "views/style/ViewStyle.h"

#include <QStyledItemDelegate>

namespace {

// Only connection rows carry this role. The header's data under it is invalid, and every handler
// uses that to skip the header.
constexpr int idRole = Qt::UserRole + 1;

// Draws a selected row's symbol in a colour that reads on the selection, as
// its text does: the style would otherwise tint the accent-coloured symbol
// with the highlight, blue on blue.
class RowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Unselected rows, and rows without an icon such as the header, keep the style's own
        // drawing.
        if (!(option->state & QStyle::State_Selected) || option->icon.isNull())
            return;
        // The tone is taken for an active or an inactive selection, depending on whether the
        // window is active.
        const bool focused = option->state & QStyle::State_Active;
        const QColor color = ViewStyle::toneOnSelection(ViewStyle::Tone::Accent, option->palette, focused);
        QIcon icon;
        // The symbol is drawn at the decoration width. The same pixmap is added for both the
        // Normal and the Selected mode, so whichever mode the style asks for, it draws this
        // colour.
        const QPixmap symbol = SymbolIcon::pixmap(SymbolIcon::Symbol::Database, option->decorationSize.width(), color);
        icon.addPixmap(symbol, QIcon::Normal);
        icon.addPixmap(symbol, QIcon::Selected);
        option->icon = icon;
    }
};

} // namespace

SavedConnectionList::SavedConnectionList(QWidget *parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("savedList"));
    setFrameShape(QFrame::NoFrame);
    // At most one connection is selected, so picked reports a single id or none.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setIconSize(QSize(16, 16));
    setItemDelegate(new RowDelegate(this));
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setSpacing(1);
    // Long names end in an ellipsis (the whole name is the row's tooltip)
    // rather than widening the list sideways.
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral(
                      "QListWidget { padding: 0px 8px; } QListWidget::item { padding: 3px 4px; border-radius: 6px; } ")
        + SelectionColors::itemStyleSheet(palette(), QStringLiteral("QListWidget")));

    QObject::connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> selected = selectedItems();
        std::optional<QUuid> id;
        // Clearing the selection, or selecting a row without an id, emits an empty optional.
        if (!selected.isEmpty() && selected.first()->data(idRole).isValid())
            id = selected.first()->data(idRole).toUuid();
        Q_EMIT picked(id);
    });
    QObject::connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QListWidgetItem *item = itemAt(pos);
        // Right-clicking the header or empty space opens no menu. The position is sent in global
        // coordinates, ready for a popup.
        if (item && item->data(idRole).isValid())
            Q_EMIT menuRequested(item->data(idRole).toUuid(), viewport()->mapToGlobal(pos));
    });
}

void SavedConnectionList::setConnections(const QList<ConnectionConfig> &connections, const QString &headerText,
                                         const std::optional<QUuid> &selected)
{
    // Blocks itemSelectionChanged while rows are cleared and re-selected, so rebuilding never
    // emits picked.
    const QSignalBlocker blocker(this);
    clear();

    auto *header = new QListWidgetItem(headerText);
    // No flags: the header is disabled and cannot be selected or focused.
    header->setFlags(Qt::NoItemFlags);
    header->setFont(ViewStyle::font(font(), 11, QFont::DemiBold));
    header->setForeground(SymbolIcon::secondaryColor());
    addItem(header);

    const QIcon icon = SymbolIcon::icon(SymbolIcon::Symbol::Database, 16, SymbolIcon::accentColor());
    for (const ConnectionConfig &config : connections) {
        auto *item = new QListWidgetItem(icon, config.displayName());
        item->setData(idRole, config.id);
        item->setToolTip(ViewStyle::plainToolTip(config.displayName()));
        addItem(item);
        // If selected is empty or matches no connection, the list is left without a selection.
        if (selected && config.id == *selected)
            item->setSelected(true);
    }
}

void SavedConnectionList::setHeaderText(const QString &text)
{
    // The header is always row 0 after setConnections. An empty list, one not yet filled, is left
    // unchanged.
    if (QListWidgetItem *header = count() > 0 ? item(0) : nullptr)
        header->setText(text);
}

void SavedConnectionList::markSelected(const std::optional<QUuid> &id)
{
    const QSignalBlocker blocker(this);
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem *row = item(i);
        const QVariant rowID = row->data(idRole);
        // Passing an empty id clears every row's selection. The header, which has no id, is never
        // selected.
        row->setSelected(id && rowID.isValid() && rowID.toUuid() == *id);
    }
}
