#include "views/tabletab/ChipRowLayout.h"

#include <QSet>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A widget that wants a fixed size and accepts down to a least width.
class Box : public QWidget
{
public:
    Box(QSize hint, int leastWidth, QWidget *parent)
        : QWidget(parent)
        , m_hint(hint)
        , m_least(leastWidth)
    {
    }
    QSize sizeHint() const override { return m_hint; }
    QSize minimumSizeHint() const override { return { m_least, m_hint.height() }; }

private:
    QSize m_hint;
    int m_least;
};

} // namespace

// The chips sit in the row while everything fits, wrap onto lines below it
// when not, and the trailing items take a line of their own only when the
// row without chips does not fit either. Nothing overlaps or leaves the
// row's rectangle, and heightForWidth is the height the lines take.
TEST(ChipRowLayout, ChipsWrapBelowAndTheRowNeverRunsOut)
{
    QWidget bar;
    auto *row = new ChipRowLayout(&bar);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    row->setLineSpacing(4);
    auto *leading = new Box({ 100, 20 }, 100, &bar);
    auto *after = new Box({ 20, 20 }, 20, &bar);
    auto *trailing = new Box({ 120, 22 }, 120, &bar);
    QList<QWidget *> chips;
    row->addWidget(leading, ChipRowLayout::Slot::Leading);
    row->addWidget(trailing, ChipRowLayout::Slot::Trailing);
    row->addWidget(after, ChipRowLayout::Slot::AfterChips);
    // The last chip is wider than a narrow row: it is cut to the row.
    for (int width : { 80, 80, 300 }) {
        chips << new Box({ width, 18 }, 30, &bar);
        row->addWidget(chips.last(), ChipRowLayout::Slot::Chip);
    }
    EXPECT_EQ(row->sizeHint(), QSize(746, 34));
    // The row without its chips; a chip may be cut short.
    EXPECT_EQ(row->minimumSize(), QSize(268, 34));

    struct Case
    {
        int width;
        bool trailingOnFirstLine;
        int chipLines; // 0: in the first line
        int height;
    };
    const Case cases[] = {
        { 746, true, 0, 34 },
        { 745, true, 1, 56 },
        { 400, true, 2, 78 },
        { 268, true, 2, 78 },
        { 267, false, 2, 102 },
        { 200, false, 2, 102 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        ASSERT_EQ(row->heightForWidth(c.width), c.height);
        const QRect rect(0, 0, c.width, c.height);
        row->setGeometry(rect);
        const QRect area = rect.adjusted(8, 6, -8, -6);
        QList<QWidget *> all = { leading, after, trailing };
        all += chips;
        for (QWidget *w : all) {
            EXPECT_TRUE(area.contains(w->geometry())) << w->geometry().x() << "," << w->geometry().y();
            EXPECT_GE(w->width(), w->minimumSizeHint().width());
        }
        for (int i = 0; i < all.size(); ++i)
            for (int j = i + 1; j < all.size(); ++j)
                EXPECT_FALSE(all[i]->geometry().intersects(all[j]->geometry())) << i << " and " << j;
        EXPECT_EQ(leading->x(), area.left());
        EXPECT_EQ(trailing->geometry().right(), area.right());
        EXPECT_EQ(trailing->y() < leading->geometry().bottom(), c.trailingOnFirstLine);
        QSet<int> lines;
        for (QWidget *chip : chips)
            if (chip->y() > leading->geometry().bottom())
                lines.insert(chip->y());
        EXPECT_EQ(lines.size(), c.chipLines);
        if (c.chipLines == 0) {
            EXPECT_LT(chips.last()->x(), after->x()) << "inline chips come before the items after them";
        }
        // The chips keep their order, line by line.
        for (int i = 1; i < chips.size(); ++i)
            EXPECT_TRUE(chips[i]->y() > chips[i - 1]->y() || chips[i]->x() > chips[i - 1]->x());
    }

    // A hidden chip takes no room.
    chips[1]->hide();
    chips[2]->hide();
    EXPECT_EQ(row->heightForWidth(400), 34);
}
