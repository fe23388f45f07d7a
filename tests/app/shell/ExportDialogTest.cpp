#include "ConnectedWindowFixture.h"

#include "support/ConnectionHold.h"
#include "viewmodels/RequestCoordinator.h"
#include "views/common/ExportMenu.h"
#include "views/tabletab/TableTabToolbar.h"
#include "views/tabletab/TableTabView.h"

#include <QAction>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

class ExportDialogTest : public ConnectedWindowTest
{
protected:
    // The save dialog of an export runs its own event loop. The request,
    // made while the tab's commit runs, waits for it; the commit ends once
    // the dialog is up, so the request is carried out in the dialog's loop,
    // taking the tab's screen and its export button with it. The user then
    // cancels the dialog.
    void requestUnderTheSaveDialog(const std::function<void()> &request)
    {
        auto *view = window()->findChild<TableTabView *>();
        ASSERT_TRUE(view);
        QPointer<ExportMenu> menu = view->toolbar()->exportMenu();
        ASSERT_TRUE(menu);
        m_table->setCell(0, 1, QStringLiteral("edited"));
        auto hold = std::make_unique<ConnectionHold>(app()->db(), m_database->config());
        m_table->commit();
        ASSERT_TRUE(m_table->isCommitting());
        request();
        ASSERT_TRUE(app()->requests()->waitingFor().has_value());

        QPointer<QFileDialog> dialog;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!dialog) {
                dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (dialog)
                    hold->release();
            } else if (!menu) {
                poll.stop();
                dialog->reject();
            }
        });
        poll.start();
        menu->csvAction()->trigger();
        poll.stop();

        EXPECT_FALSE(menu);
        EXPECT_TRUE(app()->requests()->requests().isEmpty());
        EXPECT_EQ(m_database->scalar(QStringLiteral("SELECT count(*) FROM items WHERE name = 'edited'")),
            QStringLiteral("1"));
    }
};

} // namespace

TEST_F(ExportDialogTest, ATabClosedUnderTheSaveDialogLeavesTheDialogStanding)
{
    requestUnderTheSaveDialog([&] { app()->requests()->closeTab(m_tableTab); });
    const QList<BrowserTab> &tabs = app()->tabs();
    EXPECT_TRUE(std::none_of(tabs.cbegin(), tabs.cend(), [&](const BrowserTab &tab) { return tab.id() == m_tableTab; }));
}

TEST_F(ExportDialogTest, ADisconnectUnderTheSaveDialogLeavesTheDialogStanding)
{
    requestUnderTheSaveDialog([&] { app()->requests()->disconnect(); });
    EXPECT_EQ(app()->stage(), AppState::Stage::Connections);
}
