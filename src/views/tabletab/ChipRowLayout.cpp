/*
 * Lays out widgets in four slots: leading items, chips, items after the chips, and trailing items
 * pinned to the right edge. arrange() both measures and places them. It puts everything on one
 * line when it fits; otherwise it gives the trailing items a line of their own and then wraps the
 * chips onto further lines. heightForWidth() caches the measured height for one width, and
 * invalidate() clears that cache whenever the entries or the spacing change. Empty items, such as
 * hidden widgets, take no room.
 */
#include "views/tabletab/ChipRowLayout.h"

#include <QWidget>

#include <algorithm>

namespace {

QSize preferred(const QLayoutItem *item)
{
    // The size hint is held within the item's minimum and maximum.
    return item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
}

int tallest(const QList<QLayoutItem *> &items)
{
    int height = 0;
    for (const QLayoutItem *item : items)
        height = std::max(height, preferred(item).height());
    return height;
}

// Two runs of items side by side, a gap between them when both take room.
int joined(int first, int second, int gap)
{
    // Zero-width runs add no gap: joined(0, 40, 6) is 40, while joined(30, 40, 6) is 76.
    return first > 0 && second > 0 ? first + gap + second : first + second;
}

} // namespace

ChipRowLayout::ChipRowLayout(QWidget *parent)
    : QLayout(parent)
{
}

ChipRowLayout::~ChipRowLayout()
{
    // Items still held are deleted here, while takeAt() removes an item without deleting it.
    for (const Entry &entry : std::as_const(m_entries))
        delete entry.item;
}

void ChipRowLayout::addWidget(QWidget *widget, Slot slot)
{
    addChildWidget(widget);
    m_entries.append({ new QWidgetItem(widget), slot });
    invalidate();
}

void ChipRowLayout::setLineSpacing(int spacing)
{
    m_lineSpacing = spacing;
    invalidate();
}

void ChipRowLayout::addItem(QLayoutItem *item)
{
    // Items added through the generic QLayout path go into the trailing slot.
    m_entries.append({ item, Slot::Trailing });
    invalidate();
}

int ChipRowLayout::count() const
{
    return int(m_entries.size());
}

QLayoutItem *ChipRowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries.at(index).item : nullptr;
}

QLayoutItem *ChipRowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_entries.size())
        return nullptr;
    QLayoutItem *item = m_entries.takeAt(index).item;
    invalidate();
    return item;
}

QList<QLayoutItem *> ChipRowLayout::shown(Slot slot) const
{
    QList<QLayoutItem *> items;
    // Keeps entry order within the slot and skips empty items.
    for (const Entry &entry : m_entries)
        if (entry.slot == slot && !entry.item->isEmpty())
            items.append(entry.item);
    return items;
}

int ChipRowLayout::rowWidth(const QList<QLayoutItem *> &items) const
{
    int width = 0;
    for (const QLayoutItem *item : items)
        width = joined(width, preferred(item).width(), gap());
    return width;
}

QSize ChipRowLayout::sizeHint() const
{
    // Everything on one line.
    const int width = joined(rowWidth(shown(Slot::Leading) + shown(Slot::Chip) + shown(Slot::AfterChips)),
        rowWidth(shown(Slot::Trailing)), gap());
    const QMargins margins = contentsMargins();
    // The height comes from arrange() at that width, so when everything fits it is one line tall.
    return { width + margins.left() + margins.right(), heightForWidth(width + margins.left() + margins.right()) };
}

QSize ChipRowLayout::minimumSize() const
{
    // The first line whole, without its chips, or one chip cut short.
    int width = joined(rowWidth(shown(Slot::Leading) + shown(Slot::AfterChips)), rowWidth(shown(Slot::Trailing)), gap());
    // A chip wrapped alone may shrink to its minimum width, so the widest such minimum sets the
    // floor.
    for (const QLayoutItem *chip : shown(Slot::Chip))
        width = std::max(width, chip->minimumSize().width());
    const QMargins margins = contentsMargins();
    // Only the first line counts here; wrapped lines are reported through heightForWidth().
    const int height = tallest(shown(Slot::Leading) + shown(Slot::AfterChips) + shown(Slot::Trailing));
    return { width + margins.left() + margins.right(), height + margins.top() + margins.bottom() };
}

Qt::Orientations ChipRowLayout::expandingDirections() const
{
    return Qt::Horizontal;
}

bool ChipRowLayout::hasHeightForWidth() const
{
    return true;
}

int ChipRowLayout::heightForWidth(int width) const
{
    if (width != m_cachedWidth) {
        m_cachedWidth = width;
        // Measures only: apply is false, and arrange() uses only the rect's width, left and top.
        m_cachedHeight = arrange(QRect(0, 0, width, 0), false);
    }
    return m_cachedHeight;
}

void ChipRowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    // The rect's height is ignored, and lines stack from the top as arrange() decides.
    arrange(rect, true);
}

void ChipRowLayout::invalidate()
{
    // -1 never matches a real width, so the next heightForWidth() measures again.
    m_cachedWidth = -1;
    QLayout::invalidate();
}

int ChipRowLayout::arrange(const QRect &rect, bool apply) const
{
    const QMargins margins = contentsMargins();
    const QRect area = rect.marginsRemoved(margins);
    const int gap = this->gap();
    const QList<QLayoutItem *> leading = shown(Slot::Leading);
    const QList<QLayoutItem *> chips = shown(Slot::Chip);
    const QList<QLayoutItem *> after = shown(Slot::AfterChips);
    const QList<QLayoutItem *> trailing = shown(Slot::Trailing);

    const int start = rowWidth(leading + after);
    const int end = rowWidth(trailing);
    // Chips stay on the first line only when all four runs fit together. With area 300, start 120,
    // chips 150, end 60 and gap 6, the total is 342 > 300, so the chips wrap. The trailing items
    // stay because 120+6+60 = 186 fits.
    const bool chipsInline = joined(joined(start, rowWidth(chips), gap), end, gap) <= area.width();
    const bool trailingInline = joined(start, end, gap) <= area.width();

    // Centred in its line, never taller than it wants to be.
    auto place = [apply](QLayoutItem *item, int x, int width, int top, int lineHeight) {
        if (!apply)
            return;
        const int height = std::min(preferred(item).height(), lineHeight);
        // Centred vertically within the line height it is given.
        item->setGeometry(QRect(x, top + (lineHeight - height) / 2, width, height));
    };
    auto placeRight = [&](const QList<QLayoutItem *> &items, int top, int lineHeight) {
        // Starts one past the right edge, so the last item ends flush with it; items are placed
        // from the last one backward.
        int right = area.right() + 1;
        for (auto it = items.crbegin(); it != items.crend(); ++it) {
            const int width = preferred(*it).width();
            right -= width;
            place(*it, right, width, top, lineHeight);
            right -= gap;
        }
    };

    const QList<QLayoutItem *> first = leading + (chipsInline ? chips : QList<QLayoutItem *>()) + after;
    // The first line is as tall as its tallest item, counting the trailing items only when they
    // stay on it.
    const int firstHeight = std::max(tallest(first), trailingInline ? tallest(trailing) : 0);
    int y = area.top();
    int x = area.left();
    for (QLayoutItem *item : first) {
        const int width = preferred(item).width();
        place(item, x, width, y, firstHeight);
        x += width + gap;
    }
    if (trailingInline)
        placeRight(trailing, y, firstHeight);
    y += firstHeight;
    // Line spacing goes only below a line that took height.
    auto startLine = [&] {
        if (y > area.top())
            y += m_lineSpacing;
    };
    // Trailing items that did not fit get their own right-aligned line, above the chips.
    if (!trailingInline && !trailing.isEmpty()) {
        startLine();
        const int height = tallest(trailing);
        placeRight(trailing, y, height);
        y += height;
    }
    if (!chipsInline && !chips.isEmpty()) {
        startLine();
        x = area.left();
        int lineHeight = 0;
        for (QLayoutItem *chip : chips) {
            const QSize size = preferred(chip);
            // A chip is narrowed to the area width but never below its minimum, so a chip with a
            // wide minimum overflows the area.
            const int width = std::max(std::min(size.width(), area.width()), chip->minimumSize().width());
            // Wraps only when the line already holds a chip, so a single wide chip is never pushed
            // onto an empty line.
            if (x > area.left() && x + width > area.right() + 1) {
                y += lineHeight + m_lineSpacing;
                x = area.left();
                lineHeight = 0;
            }
            // Each chip uses its own height as the line height, so a shorter chip sits at the top
            // of a taller line.
            place(chip, x, width, y, size.height());
            x += width + gap;
            lineHeight = std::max(lineHeight, size.height());
        }
        y += lineHeight;
    }
    // Returns the total height including margins; with apply false nothing has been moved.
    return y - area.top() + margins.top() + margins.bottom();
}
