#include "views/style/MonospaceFont.h"
#include "views/editor/SQLEditorView.h"
#include "views/grid/CellDetailView.h"
#include "views/grid/DataGridDelegate.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

bool equalAdvances(const QFont &font)
{
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(QStringLiteral("iiii")) == metrics.horizontalAdvance(QStringLiteral("WWWW"));
}

std::string familyOf(const QFont &font) { return QFontInfo(font).family().toStdString(); }

} // namespace

// A system whose fixed font is proportional still gets columns that line up:
// another installed family is chosen, at the size asked for.
TEST(MonospaceFont, AProportionalFontIsReplacedByAMonospacedOne)
{
    QFont proportional(QStringLiteral("DejaVu Sans"));
    proportional.setPixelSize(13);
    ASSERT_FALSE(equalAdvances(proportional)) << familyOf(proportional);

    const QFont chosen = MonospaceFont::choose(proportional);
    EXPECT_TRUE(equalAdvances(chosen)) << familyOf(chosen);
    EXPECT_EQ(chosen.pixelSize(), 13);

    // A font that already advances evenly is kept as it is.
    EXPECT_EQ(MonospaceFont::choose(chosen), chosen);
}

// What the editor, the grid's cells and the cell viewer show lines up, at
// the sizes they use.
TEST(MonospaceFont, EditorGridAndCellViewerAdvanceEvenly)
{
    SQLEditorView editor;
    for (const double size : {11.0, 13.0, 16.0}) {
        editor.setFontSize(size);
        EXPECT_TRUE(equalAdvances(editor.textEdit()->font())) << familyOf(editor.textEdit()->font()) << " " << size;
        EXPECT_TRUE(equalAdvances(DataGridDelegate::cellFont(size))) << familyOf(DataGridDelegate::cellFont(size));
    }

    QWidget window;
    auto *viewer = new CellDetailView(AppLanguage::En, QStringLiteral("c"), QStringLiteral("v"), true,
                                      [](const OptionalText &) {}, &window);
    for (const char *name : {"textContent", "prettyContent"}) {
        const auto *view = viewer->findChild<QPlainTextEdit *>(QString::fromLatin1(name));
        ASSERT_TRUE(view) << name;
        EXPECT_TRUE(equalAdvances(view->font())) << name << " " << familyOf(view->font());
    }
}
