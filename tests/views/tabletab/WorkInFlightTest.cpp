#include "TableGridFixture.h"

#include "support/ConnectionHold.h"
#include "viewmodels/ExportJobs.h"
#include "viewmodels/TableStructureModel.h"
#include "views/grid/CellDetailView.h"
#include "views/structure/ClampedLabel.h"
#include "views/structure/PendingStructurePanel.h"
#include "views/structure/StructureColumnRow.h"
#include "views/structure/StructureDefRow.h"
#include "views/structure/TableStructureView.h"
#include "views/tabletab/PendingEditsPanel.h"
#include "views/common/ExportMenu.h"
#include "views/tabletab/TableTabToolbar.h"

#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QToolButton>

#include <set>

#include <sys/stat.h>

using namespace tabletab_test;

namespace {

// What a control changes of the staged work.
enum class Effect {
    StageRows, // stages a row edit: a cell, a new row, a deletion
    DiscardRows, // drops the staged row edits
    ChangeStructure, // stages, undoes or drops staged structure changes
};

class WorkInFlightTest;

// Work on its way to the server, held there until the test lets it go.
struct Work
{
    const char *name;
    // The controls it refuses while it runs: what it carries, or what its
    // end reads again, must not change under it.
    std::set<Effect> locks;
    // Stages what it carries.
    void (*stage)(WorkInFlightTest &);
    // Starts it with its own control.
    void (*start)(WorkInFlightTest &);
    // What the server holds once it ended.
    void (*landed)(WorkInFlightTest &);
};

// A control that changes staged work, used while work is on its way.
struct Control
{
    const char *name;
    Effect effect;
    // Stages what the control acts on, before the work starts.
    void (*prepare)(WorkInFlightTest &);
    // Uses it with real events; refused: the work locks it, and the control
    // must say why.
    void (*use)(WorkInFlightTest &, bool refused);
    // Once the work ended: what the server holds, and that the screen agrees.
    void (*check)(WorkInFlightTest &, bool refused);
};

void PrintTo(const Work &work, std::ostream *out)
{
    *out << work.name;
}

void PrintTo(const Control &control, std::ostream *out)
{
    *out << control.name;
}

// The staged work as the models hold it and the structure panel lists it.
struct Staged
{
    QList<QUuid> structureChanges;
    StagedRowEdits rowEdits;
    int structurePanelRows = 0;

    bool operator==(const Staged &) const = default;
};

class WorkInFlightTest : public TableGridTest, public ::testing::WithParamInterface<std::tuple<Work, Control>>
{
public:
    // items as the fixture makes it, with a column and an index to drop.
    QString setupSql() const override
    {
        return TableGridTest::setupSql()
            + QStringLiteral("ALTER TABLE items ADD COLUMN keepme text DEFAULT 'precious';"
                             "CREATE INDEX items_name_idx ON items (name);");
    }

    TableTabModel &model() const { return *m_model; }
    TableTabToolbar *bar() const { return m_view->toolbar(); }
    TableStructureView *structure() const { return m_view->structurePage(); }
    PendingStructurePanel *structurePanel() const { return structure()->pendingPanel(); }
    PendingEditsPanel *rowPanel() const { return m_view->dataPage()->pendingPanel(); }
    QString server(const QString &sql) const { return scalar(sql); }
    CellDetailView *viewer() const { return m_view->dataPage()->cellViewer(); }
    using TableGridTest::cellCenter;
    using TableGridTest::chooseFromMenu;
    using TableGridTest::table;
    using TableGridTest::viewport;

    void showPage(TablePage page)
    {
        QTest::mouseClick(bar()->pageButton(page), Qt::LeftButton);
        if (page != TablePage::Data) {
            ASSERT_TRUE(waitUntil([&] { return structure() && structure()->currentContent() != nullptr
                                                && model().structure()->structure().has_value(); }));
        }
    }

    StructureColumnRow *columnRow(const QString &name)
    {
        showPage(TablePage::Columns);
        for (StructureColumnRow *row : structure()->columnRows()) {
            if (row->column().name == name)
                return row;
        }
        return nullptr;
    }

    StructureDefRow *indexRow(const QString &name)
    {
        showPage(TablePage::Indexes);
        for (StructureDefRow *row : structure()->indexRows()) {
            if (row->def().name == name)
                return row;
        }
        return nullptr;
    }

    // The reason the model gives for refusing a control of this effect.
    QString reason(Effect effect) const
    {
        std::optional<InterfaceText> text;
        switch (effect) {
        case Effect::StageRows:
            text = m_model->stagingRefusal();
            break;
        case Effect::DiscardRows:
            text = m_model->discardRefusal();
            break;
        case Effect::ChangeStructure:
            text = m_model->structure()->changeRefusal();
            break;
        }
        return text ? text->en : QString();
    }

    // A refused control is disabled and its tooltip says why; an allowed
    // one is enabled. Clicks it either way.
    void press(QAbstractButton *button, Effect effect, bool refused)
    {
        ASSERT_TRUE(button);
        EXPECT_EQ(button->isEnabled(), !refused) << button->objectName().toStdString();
        if (refused) {
            ASSERT_FALSE(reason(effect).isEmpty());
            EXPECT_EQ(QTextDocumentFragment::fromHtml(button->toolTip()).toPlainText().replace(QChar::Nbsp, u' '),
                reason(effect));
        }
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Double-clicks the name of the row with id 2 and, when an editor
    // opens, puts text in it by typing or by pasting, then ends it.
    void typeIntoName(bool refused, bool paste)
    {
        showPage(TablePage::Data);
        const QPoint at = cellCenter(1, 1);
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport(), Qt::LeftButton, {}, at);
        auto *editor = viewport()->findChild<QLineEdit *>();
        EXPECT_EQ(editor == nullptr, refused);
        if (!editor)
            return;
        editor->selectAll();
        if (paste) {
            QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
            QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(editor, QStringLiteral("typed"));
        }
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // The grid shows what the server holds for the name of the row with id
    // 2, and nothing of it is staged.
    void nameShowsServer()
    {
        showPage(TablePage::Data);
        const QString held = server(QStringLiteral("SELECT name FROM items WHERE id = 2"));
        EXPECT_EQ(m_model->cellState(1, 1), GridCellState::Normal);
        EXPECT_EQ(table()->model()->index(1, 1).data().toString(), held);
        EXPECT_TRUE(m_model->stagedEdits().updates().empty());
    }

    // The name of the row with id 2 once text was put into it: refused,
    // nothing was staged and the server still holds the old name; allowed,
    // the text is staged (held by the model, marked as edited in the grid,
    // listed in the pending panel) while the server still holds the old one.
    void nameAgrees(bool refused, const QString &text)
    {
        showPage(TablePage::Data);
        EXPECT_EQ(server(QStringLiteral("SELECT name FROM items WHERE id = 2")), QStringLiteral("item 2"));
        if (refused) {
            nameShowsServer();
            return;
        }
        const StagedRowEdits::RowUpdates &updates = m_model->stagedEdits().updates();
        ASSERT_EQ(updates.size(), 1u) << "the text was staged";
        ASSERT_TRUE(updates.count(1) && updates.at(1).count(1));
        EXPECT_EQ(updates.at(1).at(1), OptionalText(text));
        EXPECT_EQ(m_model->cellState(1, 1), GridCellState::Edited);
        EXPECT_EQ(table()->model()->index(1, 1).data().toString(), text);
        EXPECT_TRUE(rowPanel()->isVisible());
    }

    // The keepme column on the server and on the columns page: its row is
    // there exactly when the server has it, struck through exactly when its
    // drop is staged.
    void keepmeAgrees(bool expectOnServer, bool expectStaged)
    {
        const bool onServer = server(QStringLiteral("SELECT count(*) FROM information_schema.columns"
                                                    " WHERE table_name = 'items' AND column_name = 'keepme'"))
            == QStringLiteral("1");
        EXPECT_EQ(onServer, expectOnServer);
        StructureColumnRow *row = columnRow(QStringLiteral("keepme"));
        EXPECT_EQ(row != nullptr, onServer);
        if (row) {
            EXPECT_EQ(row->isDropped(), expectStaged);
        }
        EXPECT_EQ(structurePanel()->isVisible(), expectStaged);
    }

    void indexAgrees(bool expectOnServer, bool expectStaged)
    {
        const bool onServer = server(QStringLiteral("SELECT count(*) FROM pg_indexes WHERE indexname = 'items_name_idx'"))
            == QStringLiteral("1");
        EXPECT_EQ(onServer, expectOnServer);
        StructureDefRow *row = indexRow(QStringLiteral("items_name_idx"));
        EXPECT_EQ(row != nullptr, onServer);
        if (row) {
            EXPECT_EQ(row->isDropped(), expectStaged);
        }
        EXPECT_EQ(structurePanel()->isVisible(), expectStaged);
    }

    Staged staged() const
    {
        Staged out;
        for (const StructureChange &change : m_model->structure()->structureChanges())
            out.structureChanges.append(change.id);
        out.rowEdits = m_model->stagedEdits();
        out.structurePanelRows = structure() ? int(structurePanel()->statementLabels().size()) : 0;
        return out;
    }

    ExportJobs &exports() const { return *m_app->exports(); }
    // A named pipe in a folder of the test's own.
    QString exportPipe()
    {
        const QString fifo = m_pipes.filePath(QStringLiteral("rows.csv"));
        EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        return fifo;
    }
    QTemporaryDir m_pipes;

    bool workEnded()
    {
        return !m_model->isCommitting() && !m_model->structure()->isApplyingStructure() && settle();
    }
};

// ---- Work -------------------------------------------------------------------

const Work commit = {
    "Commit",
    { Effect::StageRows, Effect::DiscardRows },
    [](WorkInFlightTest &t) { t.model().setCell(0, 1, QStringLiteral("committed")); },
    [](WorkInFlightTest &t) {
        t.showPage(TablePage::Data);
        QTest::mouseClick(t.rowPanel()->commitButton(), Qt::LeftButton);
        ASSERT_TRUE(t.model().isCommitting());
    },
    [](WorkInFlightTest &t) {
        EXPECT_EQ(t.server(QStringLiteral("SELECT name FROM items WHERE id = 1")), QStringLiteral("committed"));
    },
};

// A CSV export of the loaded rows into a pipe no program reads: it waits for
// a reader until it is stopped. It works on a copy of the rows taken when
// it started, so it locks no control; it lands nothing on the server, and
// once stopped it leaves nothing running.
const Work exportRows = {
    "Export",
    {},
    [](WorkInFlightTest &) {},
    [](WorkInFlightTest &t) {
        t.showPage(TablePage::Data);
        ExportMenu *menu = t.bar()->exportMenu();
        const QString fifo = t.exportPipe();
        menu->chooseFile = [fifo](const QString &) { return fifo; };
        menu->csvAction()->trigger();
        ASSERT_TRUE(t.exports().isExporting());
    },
    [](WorkInFlightTest &t) {
        ASSERT_TRUE(t.exports().isExporting()) << "still waiting for its reader";
        t.exports().stopAll();
        ASSERT_TRUE(waitUntil([&] { return !t.exports().isExporting(); }));
    },
};

const Work apply = {
    "StructureApply",
    { Effect::StageRows, Effect::ChangeStructure },
    [](WorkInFlightTest &t) {
        t.model().structure()->stageStructureChange(QStringLiteral("CREATE INDEX"),
            QStringLiteral(R"(CREATE INDEX "items_qty_idx" ON "public"."items" ("qty"))"));
    },
    [](WorkInFlightTest &t) {
        t.showPage(TablePage::Columns);
        QTest::mouseClick(t.structurePanel()->applyButton(), Qt::LeftButton);
        ASSERT_TRUE(t.model().structure()->isApplyingStructure());
    },
    [](WorkInFlightTest &t) {
        EXPECT_EQ(t.server(QStringLiteral("SELECT count(*) FROM pg_indexes WHERE indexname = 'items_qty_idx'")),
            QStringLiteral("1"));
    },
};

// ---- Controls ---------------------------------------------------------------

void dropKeepme(WorkInFlightTest &t)
{
    QTest::mouseClick(t.columnRow(QStringLiteral("keepme"))->dropButton(), Qt::LeftButton);
    ASSERT_TRUE(t.columnRow(QStringLiteral("keepme"))->isDropped());
}

// A refused take-back leaves the drop in what the apply carries: the column
// is gone. An allowed one keeps the column, and nothing stays staged.
void keepmeTakenBack(WorkInFlightTest &t, bool refused)
{
    t.keepmeAgrees(!refused, false);
}

void stageName(WorkInFlightTest &t)
{
    t.model().setCell(1, 1, QStringLiteral("kept"));
}

const Control controls[] = {
    { "UndoColumnDrop", Effect::ChangeStructure, dropKeepme,
        [](WorkInFlightTest &t, bool refused) {
            t.press(t.columnRow(QStringLiteral("keepme"))->undoButton(), Effect::ChangeStructure, refused);
        },
        keepmeTakenBack },
    { "DropColumn", Effect::ChangeStructure, nullptr,
        [](WorkInFlightTest &t, bool refused) {
            t.press(t.columnRow(QStringLiteral("keepme"))->dropButton(), Effect::ChangeStructure, refused);
        },
        [](WorkInFlightTest &t, bool refused) { t.keepmeAgrees(true, !refused); } },
    { "UndoIndexDrop", Effect::ChangeStructure,
        [](WorkInFlightTest &t) { QTest::mouseClick(t.indexRow(QStringLiteral("items_name_idx"))->dropButton(), Qt::LeftButton); },
        [](WorkInFlightTest &t, bool refused) {
            t.press(t.indexRow(QStringLiteral("items_name_idx"))->undoButton(), Effect::ChangeStructure, refused);
        },
        [](WorkInFlightTest &t, bool refused) { t.indexAgrees(!refused, false); } },
    { "DropIndex", Effect::ChangeStructure, nullptr,
        [](WorkInFlightTest &t, bool refused) {
            t.press(t.indexRow(QStringLiteral("items_name_idx"))->dropButton(), Effect::ChangeStructure, refused);
        },
        [](WorkInFlightTest &t, bool refused) { t.indexAgrees(true, !refused); } },
    { "DiscardStructure", Effect::ChangeStructure, dropKeepme,
        [](WorkInFlightTest &t, bool refused) {
            t.showPage(TablePage::Columns);
            t.press(t.structurePanel()->discardButton(), Effect::ChangeStructure, refused);
        },
        keepmeTakenBack },
    { "RemoveStructureChange", Effect::ChangeStructure, dropKeepme,
        [](WorkInFlightTest &t, bool refused) {
            t.showPage(TablePage::Columns);
            PendingStructurePanel *panel = t.structurePanel();
            for (int i = 0; i < panel->statementLabels().size(); ++i) {
                if (panel->statementLabels().at(i)->fullText().contains(QStringLiteral("keepme")))
                    return t.press(panel->removeButtons().at(i), Effect::ChangeStructure, refused);
            }
            FAIL() << "no row for the drop of keepme";
        },
        keepmeTakenBack },
    { "CellEditor", Effect::StageRows, nullptr,
        [](WorkInFlightTest &t, bool refused) { t.typeIntoName(refused, false); },
        [](WorkInFlightTest &t, bool refused) { t.nameAgrees(refused, QStringLiteral("typed")); } },
    { "Paste", Effect::StageRows, nullptr,
        [](WorkInFlightTest &t, bool refused) { t.typeIntoName(refused, true); },
        [](WorkInFlightTest &t, bool refused) { t.nameAgrees(refused, QStringLiteral("pasted")); } },
    { "ViewerApply", Effect::StageRows, nullptr,
        [](WorkInFlightTest &t, bool refused) {
            t.showPage(TablePage::Data);
            t.chooseFromMenu(1, 1, QStringLiteral("View Cell"));
            CellDetailView *viewer = t.viewer();
            ASSERT_TRUE(viewer);
            auto *applyButton = viewer->findChild<QPushButton *>(QStringLiteral("applyButton"));
            EXPECT_EQ(applyButton == nullptr, refused);
            // A read-only viewer says why, as the model gives it.
            auto *why = viewer->findChild<QLabel *>(QStringLiteral("readOnlyReasonNote"));
            EXPECT_EQ(why && why->isVisibleTo(viewer), refused);
            if (refused && why) {
                EXPECT_EQ(why->text(), t.reason(Effect::StageRows));
            }
            if (!applyButton) {
                viewer->close();
                return;
            }
            auto *text = viewer->findChild<QPlainTextEdit *>(QStringLiteral("textContent"));
            text->selectAll();
            QTest::keyClicks(text, QStringLiteral("viewed"));
            QTest::mouseClick(applyButton, Qt::LeftButton);
        },
        [](WorkInFlightTest &t, bool refused) { t.nameAgrees(refused, QStringLiteral("viewed")); } },
    { "AddRow", Effect::StageRows, nullptr,
        [](WorkInFlightTest &t, bool refused) {
            t.showPage(TablePage::Data);
            t.press(t.bar()->addRowButton(), Effect::StageRows, refused);
        },
        [](WorkInFlightTest &t, bool refused) {
            EXPECT_EQ(t.server(QStringLiteral("SELECT count(*) FROM items")), QStringLiteral("600"));
            EXPECT_EQ(t.table()->model()->rowCount(), refused ? 500 : 501);
            EXPECT_EQ(t.model().stagedEdits().inserts().size(), refused ? 0u : 1u);
        } },
    { "DeleteRow", Effect::StageRows, nullptr,
        [](WorkInFlightTest &t, bool refused) {
            // The toolbar's button marks the row with id 2, the Delete key the
            // one with id 3.
            t.showPage(TablePage::Data);
            QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.cellCenter(1, 0));
            t.press(t.bar()->markDeleteButton(), Effect::StageRows, refused);
            QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.cellCenter(2, 0));
            QTest::keyClick(t.table(), Qt::Key_Delete);
        },
        [](WorkInFlightTest &t, bool refused) {
            // Marked, never deleted on the server: a deletion is staged only.
            EXPECT_EQ(t.server(QStringLiteral("SELECT count(*) FROM items WHERE id IN (2, 3)")), QStringLiteral("2"));
            const GridCellState expected = refused ? GridCellState::Normal : GridCellState::Deleted;
            EXPECT_EQ(t.model().cellState(1, 0), expected);
            EXPECT_EQ(t.model().cellState(2, 0), expected);
            const StagedRowEdits::RowDeletes marked = refused ? StagedRowEdits::RowDeletes {}
                                                              : StagedRowEdits::RowDeletes { 1, 2 };
            EXPECT_EQ(t.model().stagedEdits().deletes(), marked);
            EXPECT_EQ(t.rowPanel()->isVisible(), !refused);
        } },
    { "DiscardRowEdits", Effect::DiscardRows, stageName,
        [](WorkInFlightTest &t, bool refused) {
            t.showPage(TablePage::Data);
            t.press(t.rowPanel()->discardButton(), Effect::DiscardRows, refused);
        },
        [](WorkInFlightTest &t, bool refused) {
            // Refused, the commit carries the staged name with the rest.
            EXPECT_EQ(t.server(QStringLiteral("SELECT name FROM items WHERE id = 2")),
                refused ? QStringLiteral("kept") : QStringLiteral("item 2"));
            t.nameShowsServer();
            EXPECT_FALSE(t.rowPanel()->isVisible());
        } },
};

} // namespace

// Each control that changes staged work, used while each kind of work is on
// its way: the model refuses what the work locks and the control says why;
// what it allows is staged as usual. Once the work ended, the server holds
// what was sent, and the screen shows what the server holds or what is
// staged, never a take-back that did not happen.
TEST_P(WorkInFlightTest, ControlsObeyTheWorkOnItsWay)
{
    const auto &[work, control] = GetParam();
    const bool refused = work.locks.count(control.effect) > 0;
    ASSERT_TRUE(open(QStringLiteral("items")));
    // The structure is read before the connection is held.
    showPage(TablePage::Columns);
    work.stage(*this);
    if (control.prepare)
        control.prepare(*this);
    {
        ConnectionHold hold(m_app->db(), m_database->config());
        work.start(*this);
        const Staged before = staged();
        control.use(*this, refused);
        // A refused control changed nothing of what is staged, nor of the list.
        if (refused) {
            EXPECT_TRUE(staged() == before);
        }
        hold.release();
    }
    ASSERT_TRUE(waitUntil([&] { return workEnded(); }));
    EXPECT_FALSE(m_model->error()) << m_model->error()->en.toStdString();
    EXPECT_FALSE(m_model->structure()->structureError())
        << m_model->structure()->structureError()->en.toStdString();
    work.landed(*this);
    control.check(*this, refused);
}

// Another kind of work on its way is one Work (what it locks, carries and
// lands) and one entry in this list.
INSTANTIATE_TEST_SUITE_P(ControlsByWork, WorkInFlightTest,
    ::testing::Combine(::testing::Values(commit, apply, exportRows), ::testing::ValuesIn(controls)),
    [](const ::testing::TestParamInfo<std::tuple<Work, Control>> &info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });
