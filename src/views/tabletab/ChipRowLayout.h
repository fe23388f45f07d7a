#pragma once

#include <QLayout>
#include <QList>

#include <algorithm>

// A toolbar row with chips that wrap. From the left: the leading items, the
// chips, the items that follow the chips; the trailing items sit at the
// right edge. Every item but a chip keeps its preferred width.
//
// When the whole row does not fit, the chips leave it for lines of their
// own below, flowing from the left edge, each at most the row's width (a
// chip shortens its text to fit). So the row is as tall as its lines need
// (height for width), and the least width it asks for is that of the row
// without its chips, never the sum of them. Given less than that, the
// trailing items take a line of their own, right-aligned, above the chips.
//
// Hidden items take no room.
class ChipRowLayout : public QLayout
{
public:
    enum class Slot { Leading, Chip, AfterChips, Trailing };

    explicit ChipRowLayout(QWidget *parent = nullptr);
    ~ChipRowLayout() override;

    // Chips keep the order in which they were added.
    void addWidget(QWidget *widget, Slot slot);
    // The room between two lines.
    void setLineSpacing(int spacing);

    void addItem(QLayoutItem *item) override; // a trailing item
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    void invalidate() override;

private:
    struct Entry
    {
        QLayoutItem *item;
        Slot slot;
    };

    QList<QLayoutItem *> shown(Slot slot) const;
    int gap() const { return std::max(0, spacing()); }
    // The width the items take side by side, spacing between them.
    int rowWidth(const QList<QLayoutItem *> &items) const;
    // Places the items in rect when apply is set; returns the height used.
    int arrange(const QRect &rect, bool apply) const;

    QList<Entry> m_entries;
    int m_lineSpacing = 4;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = -1;
};
