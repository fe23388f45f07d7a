// The table tab's toolbar in the application window at its smallest sizes:
// every filter chip readable and removable, the whole row count, the export
// button inside the window where a click reaches it.

#include "ConnectedWindowFixture.h"

#include "views/common/ExportMenu.h"
#include "views/style/ElidedLabel.h"
#include "views/tabletab/FilterChip.h"
#include "views/tabletab/TableTabToolbar.h"

#include <QTextDocumentFragment>
#include <QToolButton>

namespace {

// Builds on ConnectedWindowTest's connected window and table tab, adding only the seed SQL, the
// toolbar lookup and problems(), which turns the toolbar's layout into lines a failed expectation
// can print.
class TableToolbarFitTest : public ConnectedWindowTest
{
protected:
    QString setupSql() const override
    {
        // 300 rows give the row count three digits. Every fifth city is NULL (g = 5, 10, … 300, so
        // 60 rows), which gives the city IS NULL filter rows to match.
        return QStringLiteral(
            "CREATE TABLE items (id integer PRIMARY KEY, name text, email text, city text);"
            "INSERT INTO items SELECT g, 'Customer ' || g, 'user' || g || '@example.com',"
            " CASE WHEN g % 5 = 0 THEN NULL ELSE 'Lisbon' END FROM generate_series(1, 300) g;");
    }

    // Looked up through the fixture's shown() by object name; problems() reports a null result as
    // "no toolbar" rather than dereferencing it.
    TableTabToolbar *toolbar() const { return shown<TableTabToolbar>("tableTabToolbar"); }

    // The widget's rectangle in the window's coordinates.
    QRect inWindow(const QWidget *widget) const
    {
        // mapTo turns the widget's own origin into window coordinates and keeps the size. For
        // example, a 100x24 widget at (10,5) inside a parent placed at (200,40) gives
        // QRect(210,45,100,24).
        return QRect(widget->mapTo(window(), QPoint(0, 0)), widget->size());
    }

    // What the user cannot read or reach in the toolbar, one a line.
    QStringList problems() const
    {
        // An empty list means the toolbar passes; the tests poll this until it comes back empty.
        QStringList out;
        TableTabToolbar *bar = toolbar();
        if (!bar)
            return { QStringLiteral("no toolbar") };
        // Reports only the first failure, in the order hidden, outside the window's rect, then
        // squeezed. Width is held to sizeHint but height only to minimumSizeHint, so a widget may
        // be shorter than it prefers yet never narrower.
        auto whole = [&](const QWidget *widget, const QString &what) {
            if (!widget->isVisible())
                out << what + QStringLiteral(" hidden");
            else if (!window()->rect().contains(inWindow(widget)))
                out << what + QStringLiteral(" not wholly in the window");
            else if (widget->width() < widget->sizeHint().width() || widget->height() < widget->minimumSizeHint().height())
                out << what + QStringLiteral(" squeezed to %1x%2").arg(widget->width()).arg(widget->height());
        };
        // The widgets that must not overlap one another. The page buttons count as one entry,
        // their shared parent, and each chip is appended in the loop below.
        QList<const QWidget *> placed = { bar->pageButton(TablePage::Data)->parentWidget(), bar->addFilterButton(),
            bar->rowCountLabel(), bar->reloadButton(), bar->exportMenu() };
        for (const FilterChip *chip : bar->chips()) {
            // The name is cut to 20 characters so the chip with the 200-character value does not
            // flood the failure message.
            const QString name = QStringLiteral("chip \"%1\"").arg(chip->text().left(20));
            whole(chip->removeButton(), name + QStringLiteral("'s remove button"));
            if (!window()->rect().contains(inWindow(chip)))
                out << name + QStringLiteral(" not wholly in the window");
            // Readable: the whole filter, or one cut after its column and
            // operator with the whole of it in the tooltip.
            const QString shown = chip->shownText();
            // The first two space-separated words plus a space; a cut chip must still start with
            // them.
            const QString head = chip->text().section(QLatin1Char(' '), 0, 1) + QLatin1Char(' ');
            const QString tip
                = QTextDocumentFragment::fromHtml(chip->findChild<ElidedLabel *>()->toolTip()).toPlainText();
            // U+2026 is the ellipsis. All three conditions must hold: it ends the shown text, the
            // head is kept, and the tooltip holds the whole filter.
            const bool cutReadably = shown.endsWith(QChar(0x2026)) && shown.startsWith(head) && tip == chip->text();
            if (shown != chip->text() && !cutReadably)
                out << name + QStringLiteral(" shows \"%1\"").arg(shown);
            placed << chip;
        }
        // The cast relies on rowCountLabel returning an ElidedLabel. Any difference between text
        // and fullText means the count was elided, which counts as a fault.
        const auto *count = static_cast<const ElidedLabel *>(bar->rowCountLabel());
        whole(count, QStringLiteral("row count"));
        if (count->text() != count->fullText())
            out << QStringLiteral("row count shows \"%1\"").arg(count->text());
        whole(bar->exportMenu(), QStringLiteral("export button"));
        // childAt returns the deepest widget under the button's centre. The click reaches the
        // button if that is the button or one of its children; any other widget laid over it is
        // reported by class name.
        const QPoint exportCentre = inWindow(bar->exportMenu()).center();
        const QWidget *hit = window()->childAt(exportCentre);
        if (hit != bar->exportMenu() && !bar->exportMenu()->isAncestorOf(hit))
            out << QStringLiteral("a click on the export button reaches %1")
                       .arg(hit ? QString::fromLatin1(hit->metaObject()->className()) : QStringLiteral("nothing"));
        // Each pair is compared once because j starts after i. With five fixed widgets and four
        // chips that is 9 widgets and 36 pairs.
        for (int i = 0; i < placed.size(); ++i)
            for (int j = i + 1; j < placed.size(); ++j)
                if (inWindow(placed[i]).intersects(inWindow(placed[j])))
                    out << QStringLiteral("%1 overlaps %2")
                               .arg(QString::fromLatin1(placed[i]->metaObject()->className()),
                                   QString::fromLatin1(placed[j]->metaObject()->className()));
        return out;
    }
};

} // namespace

// Adds filters one at a time, from 0 to 4 chips. For each count it checks both languages at both
// sizes, which makes 5 × 2 × 2 = 20 layouts.
TEST_F(TableToolbarFitTest, ChipsCountAndExportFitTheSmallestWindows)
{
    // The last chip must end up cut (checked after the loop), so its remove button is tested on an
    // elided chip.
    const QString longValue = QString(200, QLatin1Char('x'));
    const QList<FilterClause> filters = {
        FilterClause::make(QStringLiteral("city"), FilterOperator::IsNull),
        FilterClause::make(QStringLiteral("name"), FilterOperator::Ilike, QStringLiteral("%customer%")),
        FilterClause::make(QStringLiteral("email"), FilterOperator::Neq, QStringLiteral("user7@example.com")),
        FilterClause::make(QStringLiteral("name"), FilterOperator::Neq, longValue),
    };
    const QSize sizes[] = { QSize(800, 500), QSize(960, 560) };
    for (int chips = 0; chips <= filters.size(); ++chips) {
        if (chips > 0) {
            // Iteration chips adds filter chips - 1, so iteration 1 adds the first filter. The
            // layout is checked only after settle() succeeds.
            m_table->addFilter(filters.at(chips - 1));
            ASSERT_TRUE(settle());
        }
        for (AppLanguage language : { AppLanguage::En, AppLanguage::Zh }) {
            app()->setLanguage(language);
            for (const QSize &size : sizes) {
                window()->resize(size);
                // The resize may land later through the window system, so the checks wait until
                // the new size has taken.
                ASSERT_TRUE(waitUntil([&] { return window()->size() == size; }, 2000));
                QStringList seen;
                // The result of waitUntil is ignored on purpose: if the layout never passes, seen
                // keeps the last problems, and the next line prints them with the chip count,
                // language and size.
                waitUntil([&] { return (seen = problems()).isEmpty(); }, 2000);
                EXPECT_EQ(seen.join(QLatin1Char('\n')).toStdString(), "")
                    << chips << " chips, " << (language == AppLanguage::Zh ? "Chinese" : "English") << ", "
                    << size.width() << "x" << size.height();
            }
        }
    }
    // The long value is cut, and the chip's remove button still removes it.
    TableTabToolbar *bar = toolbar();
    // After the loop, the last chip is the fourth filter with the 200-character value. The window
    // is left in Chinese at 960x560.
    FilterChip *last = bar->chips().constLast();
    EXPECT_NE(last->shownText(), last->text());
    // The click must reach the remove button of a cut chip and drop the filters from 4 to 3.
    QTest::mouseClick(last->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(settle());
    EXPECT_EQ(m_table->filters().size(), filters.size() - 1);
}

// A window narrower than the bar's first line needs beside the narrowest
// sidebar (a longer count would do the same at 800 wide): the buttons take a
// line of their own rather than run out of the window.
TEST_F(TableToolbarFitTest, BarKeepsToTheWindowWhenTheSidebarCanGiveNoMore)
{
    // One chip is enough to give the bar its first line beside the sidebar.
    m_table->addFilter(FilterClause::make(QStringLiteral("city"), FilterOperator::IsNull));
    ASSERT_TRUE(settle());
    // The 600 minimum lets the window go to 640 wide, below the 800 that the first test uses as
    // its smallest width.
    window()->setMinimumSize(600, 500);
    for (AppLanguage language : { AppLanguage::En, AppLanguage::Zh }) {
        app()->setLanguage(language);
        window()->resize(640, 500);
        ASSERT_TRUE(waitUntil([&] { return window()->size() == QSize(640, 500); }, 2000));
        QStringList seen;
        // As above, seen keeps the last problems when the wait times out, and the next line
        // reports them with the language.
        waitUntil([&] { return (seen = problems()).isEmpty(); }, 2000);
        EXPECT_EQ(seen.join(QLatin1Char('\n')).toStdString(), "")
            << (language == AppLanguage::Zh ? "Chinese" : "English");
    }
}
