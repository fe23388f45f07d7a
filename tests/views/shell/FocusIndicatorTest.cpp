#include "MainWindowFixture.h"

#include "viewmodels/QueryTabModel.h"
#include "viewmodels/TableStructureModel.h"
#include "viewmodels/TableTabModel.h"
#include "views/shell/BrowserView.h"
#include "views/shell/SidebarTree.h"
#include "views/shell/SidebarView.h"
#include "views/tabletab/TableTabView.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QPlainTextEdit>

#include <algorithm>
#include <cstdlib>

using namespace mainwindow_test;

namespace {

// Pixels that differ clearly (by a fifth of the range in some channel)
// between two grabs of one widget: a faint tint does not count. A text caret
// alone is a line of about a dozen pixels; a ring, a frame or a marked cell
// is many more.
int clearlyDifferingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int delta = std::max({ std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q)) });
            if (delta >= 51)
                ++count;
        }
    }
    return count;
}

QString describe(const QWidget *widget)
{
    QString name = widget->objectName();
    if (name.isEmpty() && widget->parentWidget())
        name = widget->parentWidget()->objectName() + QStringLiteral("/") + QLatin1String("(unnamed)");
    QString text;
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = QStringLiteral(" \"") + button->text() + QLatin1Char('"');
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + name + text;
}

class FocusIndicatorTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (!PgTestServer::available())
            GTEST_SKIP() << "TVR_TEST_PGHOST is not set; start a server with scripts/pg-cluster.sh";
        m_database = std::make_unique<ScratchDatabase>(QStringLiteral(
            "CREATE TABLE items (id int PRIMARY KEY, name text);"
            "INSERT INTO items SELECT g, 'item ' || g FROM generate_series(1, 30) g;"));
        ASSERT_TRUE(connectAndWait(m_database->config()));
        m_window->resize(1100, 700);
    }

    void TearDown() override
    {
        if (m_app)
            m_app->disconnect();
        MainWindowTest::TearDown();
        m_database.reset();
    }

    // Tabs from the sidebar round the whole window back to where it started,
    // in English and in Chinese. Every stop, with a few pixels around it for
    // a ring its parent draws, must look clearly different focused and with
    // the focus parked far from it. Returns the stops' descriptions.
    QStringList walkTabOrder(QWidget *start)
    {
        QStringList all;
        for (AppLanguage language : { AppLanguage::En, AppLanguage::Zh }) {
            SCOPED_TRACE(language == AppLanguage::En ? "English" : "Chinese");
            m_app->setLanguage(language);
            start->setFocus(Qt::TabFocusReason);
            EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == start; }));
            auto around = [this](QWidget *widget) {
                QCoreApplication::processEvents();
                const QRect rect(widget->mapTo(m_window.get(), QPoint(0, 0)), widget->size());
                return m_window->grab(rect.adjusted(-6, -6, 6, 6).intersected(m_window->rect())).toImage();
            };
            QList<QPointer<QWidget>> stops;
            QList<QImage> focused;
            QWidget *current = start;
            for (int step = 0; step < 80; ++step) {
                stops << current;
                focused << around(current);
                // Editors keep Tab for indenting; the walk steps over them.
                auto *text = qobject_cast<QPlainTextEdit *>(current);
                const bool tabbedText = text && !text->tabChangesFocus();
                if (tabbedText)
                    text->setTabChangesFocus(true);
                QTest::keyClick(current, Qt::Key_Tab);
                if (tabbedText)
                    text->setTabChangesFocus(false);
                QCoreApplication::processEvents();
                QWidget *next = QApplication::focusWidget();
                if (!next || next == current) {
                    ADD_FAILURE() << "Tab did not move on from " << describe(current).toStdString();
                    break;
                }
                current = next;
                if (current == start)
                    break;
            }
            QStringList names;
            QStringList unmarked;
            for (qsizetype i = 0; i < stops.size(); ++i) {
                QWidget *stop = stops[i];
                if (!stop) {
                    ADD_FAILURE() << "a stop went away during the walk";
                    continue;
                }
                // The focus parked on the first stop, or for that one on the last.
                QWidget *park = i == 0 ? stops.last().data() : start;
                park->setFocus(Qt::TabFocusReason);
                names << describe(stop);
                if (clearlyDifferingPixels(focused[i], around(stop)) < 40)
                    unmarked << describe(stop);
            }
            EXPECT_EQ(current, start) << "the Tab order did not come round:\n"
                                      << names.join(QStringLiteral("\n")).toStdString();
            EXPECT_TRUE(unmarked.isEmpty()) << "stops without a focus mark:\n"
                                            << unmarked.join(QStringLiteral("\n")).toStdString() << "\nall stops:\n"
                                            << names.join(QStringLiteral("\n")).toStdString();
            all += names;
        }
        return all;
    }

    std::unique_ptr<ScratchDatabase> m_database;
};

// A stop without a mark (a chip's close button, say) lets Space act on
// something the user cannot see is chosen. Walked on a table's data page
// with a filter and a staged edit, on its columns page with a staged change,
// and on a query tab with a result.
TEST_F(FocusIndicatorTest, EveryTabStopShowsThatItHasTheFocus)
{
    m_app->newQueryTab(QStringLiteral("SELECT 1 AS one"));
    const QUuid queryTab = m_app->selectedTab()->id();
    m_app->selectedTab()->queryModel()->run();
    TableInfo items;
    for (const SchemaGroup &group : m_app->schema()) {
        for (const TableInfo &table : group.tables) {
            if (table.ref.name == QLatin1String("items"))
                items = table;
        }
    }
    m_app->openTable(items, TablePage::Data);
    std::shared_ptr<TableTabModel> model = m_app->selectedTab()->sharedTableModel();
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading() && model->rows().rowCount() == 30; }));
    model->addFilter(FilterClause::make(QStringLiteral("id"), FilterOperator::Gt, QStringLiteral("0")));
    ASSERT_TRUE(waitUntil([&] { return !model->isLoading() && model->rows().rowCount() == 30; }));
    model->setCell(0, 1, QStringLiteral("staged"));

    auto *browser = show(new BrowserView(m_app.get()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    ASSERT_NE(qobject_cast<TableTabView *>(browser->detail()), nullptr);
    QWidget *start = browser->sidebar()->tree();

    const QStringList data = walkTabOrder(start);
    // The walk passes the chip's close button and the pending panel's buttons.
    EXPECT_EQ(data.filter(QStringLiteral("chipClose")).size(), 2) << data.join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(data.filter(QStringLiteral("pendingCommit")).size(), 2);
    EXPECT_EQ(data.filter(QStringLiteral("tableGrid")).size(), 2);

    model->setPage(TablePage::Columns);
    ASSERT_TRUE(waitUntil([&] { return model->structure()->structure().has_value(); }));
    model->structure()->stageStructureChange(QStringLiteral("ADD COLUMN c"),
        QStringLiteral("ALTER TABLE \"public\".\"items\" ADD COLUMN \"c\" text"));
    QCoreApplication::processEvents();
    const QStringList columns = walkTabOrder(start);
    EXPECT_EQ(columns.filter(QStringLiteral("applyButton")).size() + columns.filter(QStringLiteral("Apply")).size()
            + columns.filter(QStringLiteral("应用")).size(),
        2)
        << columns.join(QStringLiteral("\n")).toStdString();

    m_app->setSelectedTabID(queryTab);
    ASSERT_TRUE(waitUntil([&] { return !m_app->tabs().at(0).queryModel()->isRunning(); }));
    const QStringList query = walkTabOrder(start);
    EXPECT_EQ(query.filter(QStringLiteral("queryEditor")).size() + query.filter(QStringLiteral("sqlEditor")).size(), 2)
        << query.join(QStringLiteral("\n")).toStdString();
}

} // namespace
