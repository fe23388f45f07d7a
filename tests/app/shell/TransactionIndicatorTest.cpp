// The tab bar says whether the user's session holds a transaction, readable
// in both languages at the smallest window sizes.

#include "ConnectedWindowFixture.h"

#include "services/db/DatabaseService.h"
#include "services/db/UserSession.h"
#include "support/RunTask.h"
#include "views/shell/TabBarView.h"
#include "views/shell/TransactionIndicator.h"

#include <QScrollArea>
#include <QToolButton>

namespace {

class TransactionIndicatorTest : public ConnectedWindowTest
{
protected:
    TransactionIndicator *indicator() const
    {
        return window()->findChild<TransactionIndicator *>(QStringLiteral("transactionIndicator"));
    }

    QRect inWindow(const QWidget *widget) const { return QRect(widget->mapTo(window(), QPoint(0, 0)), widget->size()); }

    // A statement of the user's, as a query tab sends it; its error, if any.
    std::optional<QString> user(const QString &sql)
    {
        try {
            TestTask::run(app()->db().execute(sql, SqlOrigin::User));
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return std::nullopt;
    }

    // What the user cannot read of the indicator, one a line; "" when it
    // says expected in full, inside the window, beside the tab bar's
    // controls.
    QString problems(const QString &expected) const
    {
        QStringList out;
        TransactionIndicator *shown = indicator();
        if (!shown || !shown->isVisible())
            return QStringLiteral("hidden");
        if (shown->text() != expected)
            out << QStringLiteral("says \"%1\"").arg(shown->text());
        if (!window()->rect().contains(inWindow(shown)))
            out << QStringLiteral("not wholly in the window");
        if (shown->width() < shown->sizeHint().width() || shown->height() < shown->sizeHint().height())
            out << QStringLiteral("squeezed to %1x%2").arg(shown->width()).arg(shown->height());
        const QFontMetrics metrics(shown->font());
        if (metrics.horizontalAdvance(expected) > shown->width())
            out << QStringLiteral("narrower than its text");
        auto *bar = window()->findChild<TabBarView *>();
        if (inWindow(shown).intersects(inWindow(bar->newQueryButton())))
            out << QStringLiteral("overlaps the new-query button");
        if (!inWindow(bar).contains(inWindow(shown)))
            out << QStringLiteral("outside the tab bar");
        if (bar->strip()->width() < 60)
            out << QStringLiteral("leaves the tabs %1 px").arg(bar->strip()->width());
        return out.join(QLatin1Char('\n'));
    }

    void expectShown(UserTransaction state, const char *en, const char *zh)
    {
        const UserSession &session = app()->db().userSession();
        ASSERT_TRUE(waitUntil([&] { return session.transaction() == state; }, 10000));
        for (AppLanguage language : {AppLanguage::En, AppLanguage::Zh}) {
            app()->setLanguage(language);
            const QString expected = QString::fromUtf8(language == AppLanguage::En ? en : zh);
            EXPECT_EQ(TransactionIndicator::text(state, language), expected);
            for (const QSize &size : {QSize(800, 500), QSize(960, 560)}) {
                window()->resize(size);
                ASSERT_TRUE(waitUntil([&] { return window()->size() == size; }, 2000));
                QString seen;
                waitUntil([&] { return (seen = problems(expected)).isEmpty(); }, 2000);
                EXPECT_EQ(seen.toStdString(), "") << expected.toStdString() << ", " << size.width() << "x"
                                                   << size.height();
            }
        }
    }
};

} // namespace

TEST_F(TransactionIndicatorTest, SaysOpenFailedAndLostInBothLanguagesAtTheSmallestSizes)
{
    ASSERT_TRUE(indicator());
    EXPECT_FALSE(indicator()->isVisible());
    // More tabs than the bar can show: the strip scrolls, the indicator
    // stays whole.
    for (int i = 0; i < 6; ++i)
        app()->newQueryTab();

    ASSERT_FALSE(user(QStringLiteral("BEGIN")));
    expectShown(UserTransaction::Open, "Transaction open", "事务进行中");

    ASSERT_TRUE(user(QStringLiteral("SELECT 1/0")));
    expectShown(UserTransaction::Failed, "Transaction failed", "事务已失败");

    // The server ends the session; the schema refresh (the application's
    // own read) finds it gone and opens a new one, and the transaction
    // stands lost until the user is told.
    const qint32 pid = app()->db().backendPID().value_or(0);
    PgTestServer::exec(QStringLiteral("postgres"), QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
    ASSERT_TRUE(waitUntil(
        [&] {
            return PgTestServer::scalar(QStringLiteral("postgres"),
                                        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(pid))
                == QStringLiteral("0");
        },
        10000));
    app()->refreshSchema();
    expectShown(UserTransaction::Lost, "Transaction lost", "事务已丢失");

    const auto told = user(QStringLiteral("ROLLBACK"));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QStringLiteral("inside a transaction"))) << told->toStdString();
    EXPECT_TRUE(waitUntil([&] { return !indicator()->isVisible(); }, 2000));
}
