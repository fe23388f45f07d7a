#include "services/text/BidiText.h"
#include "views/style/ElidedText.h"

#include "support/VisualOrder.h"

#include <QFontMetrics>
#include <QSet>

#include <iterator>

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

// SQL and DDL in a read-only view: every direction control shows as one
// visible character in its place, none is applied, and the statement reads
// in the order it is sent.
TEST(BidiText, SqlShowsEachDirectionControlAsOneVisibleCharacter)
{
    const char16_t controls[] = { 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0x200E,
        0x200F, 0x061C };
    QSet<QChar> substitutes;
    for (char16_t control : controls) {
        const QString sql = QStringLiteral("ALTER TABLE \"public\".\"tab") + QChar(control)
            + QStringLiteral("005\" DROP COLUMN \"x\"");
        SCOPED_TRACE(QString::number(control, 16).toStdString());
        ASSERT_TRUE(BidiText::holdsDirectionControl(sql));
        const BidiText::Shown shown = BidiText::sqlShown(sql);
        EXPECT_EQ(shown.text.size(), sql.size());
        EXPECT_FALSE(BidiText::holdsDirectionControl(shown.text));
        const QChar substitute = shown.text.at(sql.indexOf(QChar(control)));
        EXPECT_NE(substitute, QChar(control));
        EXPECT_TRUE(substitute.isPrint());
        substitutes.insert(substitute);
        // Shown left to right as written, the substitute in the control's place.
        EXPECT_EQ(visualOrder(shown.text), shown.text);
        EXPECT_EQ(shown.originalOf(sql, 0, shown.text.size()), sql);
    }
    EXPECT_EQ(substitutes.size(), qsizetype(std::size(controls))) << "each control has a substitute of its own";
    EXPECT_EQ(BidiText::sqlShownText(QStringLiteral("SELECT 1")), QStringLiteral("SELECT 1"));
}

// What is copied from a shown text is the original: any part of it, without
// a mark added for display, with every character of its own (a stray
// isolate end that was left out of the shown text included).
TEST(BidiText, TheOriginalOfAnyPartOfAShownText)
{
    const QString message = QStringLiteral("relation \"") + shalom + QStringLiteral("\" does not exist");
    const QString statement = QStringLiteral("SELECT '") + shalom + QStringLiteral("' || \"a") + rlo
        + QStringLiteral("b\"\nFROM t");
    const QString straying = QStringLiteral("ab") + pdi + rlo + QStringLiteral("cd\nef");
    const struct
    {
        const char *name;
        QString original;
        BidiText::Shown shown;
    } cases[] = {
        { "confined message", message, BidiText::confinedShown(message) },
        { "isolated value", straying, BidiText::isolatedShown(straying) },
        { "SQL", statement, BidiText::sqlShown(statement) },
        { "plain", QStringLiteral("no marks"), BidiText::unchanged(QStringLiteral("no marks")) },
    };
    const QSet<QChar> added = { QChar(0x2066), QChar(0x2067), QChar(0x2068), QChar(0x2069) };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.shown.text.size(), c.shown.origin.size());
        EXPECT_EQ(c.shown.originalOf(c.original, 0, c.shown.text.size()), c.original);
        for (qsizetype from = 0; from < c.shown.text.size(); ++from) {
            for (qsizetype to = from + 1; to <= c.shown.text.size(); ++to) {
                const QString part = c.shown.originalOf(c.original, from, to);
                EXPECT_TRUE(c.original.contains(part));
                for (QChar ch : part)
                    EXPECT_TRUE(!added.contains(ch) || c.original.contains(ch));
            }
        }
    }
    // The value alone, as a selection of it in the message gives it.
    const BidiText::Shown shown = BidiText::confinedShown(message);
    const qsizetype start = shown.text.indexOf(shalom.at(0));
    EXPECT_EQ(shown.originalOf(message, start - 1, start + shalom.size() + 1), shalom);
}
