#include "services/text/BidiText.h"
#include "views/style/ElidedText.h"

#include "support/VisualOrder.h"

#include <QFontMetrics>

#include <gtest/gtest.h>

using test_support::visualLines;
using test_support::visualOrder;

namespace {

const QString rlo = QStringLiteral("\u202E"); // right-to-left override
const QString lro = QStringLiteral("\u202D"); // left-to-right override
const QString rli = QStringLiteral("\u2067"); // right-to-left isolate
const QString pdi = QStringLiteral("\u2069"); // pop directional isolate
const QString shalom = QStringLiteral("\u05E9\u05DC\u05D5\u05DD"); // four Hebrew letters
// The same letters as a right-to-left reader sees them, left to right.
const QString shalomShown = QStringLiteral("\u05DD\u05D5\u05DC\u05E9");

// Whatever a value holds, the text around it keeps its order and its place;
// the value's own characters are ordered as the value says.
TEST(BidiText, AValueReordersOnlyItself)
{
    struct Case
    {
        const char *name;
        QString value;
        QString shown; // the value as it shows between "[" and "]ef"
    };
    const Case cases[] = {
        { "an override left open", QStringLiteral("ab") + rlo + QStringLiteral("cd"), QStringLiteral("abdc") },
        { "an isolate left open", QStringLiteral("x") + rli + QStringLiteral("ab"), QStringLiteral("xab") },
        { "a stray isolate end before an override", pdi + rlo + QStringLiteral("cd"), QStringLiteral("dc") },
        { "an override and its end", lro + QStringLiteral("ab\u202C"), QStringLiteral("ab") },
        { "right-to-left letters", shalom, shalomShown },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visualOrder(QStringLiteral("[") + BidiText::isolated(c.value) + QStringLiteral("]ef")),
            QStringLiteral("[") + c.shown + QStringLiteral("]ef"));
    }

    // Right-to-left letters pull a number after them to their side, and an
    // override carries on into the next value.
    EXPECT_EQ(visualOrder(QStringLiteral("\u201C") + BidiText::isolated(shalom) + QStringLiteral("\u201D 3 rows")),
        QStringLiteral("\u201C") + shalomShown + QStringLiteral("\u201D 3 rows"));
    EXPECT_EQ(
        visualOrder(BidiText::isolated(QStringLiteral("x") + lro) + QStringLiteral(".") + BidiText::isolated(shalom)),
        QStringLiteral("x.") + shalomShown);
}

// A line break ends every isolate: each line of a value is isolated on its
// own, so an override on its second line stops at the value's end there too.
TEST(BidiText, EachLineOfAValueIsIsolated)
{
    const QString value = QStringLiteral("a\nb") + rlo + QStringLiteral("cd");
    EXPECT_EQ(visualLines(QStringLiteral("[") + BidiText::isolated(value) + QStringLiteral("]ef")),
        QStringList({ QStringLiteral("[a"), QStringLiteral("bdc]ef") }));
}

// Common values are shown exactly as they are: nothing is added to them.
TEST(BidiText, TextWithoutDirectionalCharactersIsUnchanged)
{
    for (const QString &text : { QString(), QStringLiteral("orders"), QStringLiteral("客户备注 · 12"),
             QStringLiteral("line\nbreak \"quoted\" 'x'") }) {
        EXPECT_EQ(BidiText::isolated(text), text);
        EXPECT_EQ(BidiText::confined(text), text);
    }
}

// In a server's message or a statement the values stand between quote
// marks or brackets: what one holds stops at its closing mark, also when it
// holds a quote mark itself.
TEST(BidiText, AQuotedValueReachesNoFurtherThanItsClosingMark)
{
    struct Case
    {
        const char *name;
        QString text;
        QString shown;
    };
    const Case cases[] = {
        { "a server's message",
            QStringLiteral("column \"ab") + rlo + QStringLiteral("cd\" of relation \"t\" does not exist"),
            QStringLiteral("column \"abdc\" of relation \"t\" does not exist") },
        { "a key's value in brackets",
            QStringLiteral("Key (k)=(z") + rlo + QStringLiteral("zz 9) is not present in table \"t\"."),
            QStringLiteral("Key (k)=(z9 zz) is not present in table \"t\".") },
        { "a value holding a quote mark",
            QStringLiteral("column \"x\"") + rlo + QStringLiteral(" evil\" does not exist"),
            QStringLiteral("column \"x\"live \" does not exist") },
        { "a statement", QStringLiteral("UPDATE \"t\" SET \"c\" = 'a") + rlo + QStringLiteral("bc' WHERE \"id\" = 1"),
            QStringLiteral("UPDATE \"t\" SET \"c\" = 'acb' WHERE \"id\" = 1") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(visualOrder(BidiText::confined(c.text)), c.shown);
    }
}

// A cut value ends with its ellipsis, at the right, whatever it holds.
TEST(BidiText, TheEllipsisOfACutValueStandsLast)
{
    const QFontMetrics metrics { QFont() };
    const QString value = QStringLiteral("invoice") + rlo + QStringLiteral("fdp.exe and a long tail of text");
    const int width = metrics.horizontalAdvance(QStringLiteral("invoice fdp.exe an"));
    const QString shown = visualOrder(ElidedText::elided(BidiText::isolated(value), metrics, width));
    ASSERT_GT(shown.size(), 8);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("invoice"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_EQ(shown.count(QChar(0x2026)), 1);

    // A text that fits comes back whole.
    EXPECT_EQ(ElidedText::elided(BidiText::isolated(value), metrics, 100000), BidiText::isolated(value));
}

} // namespace
