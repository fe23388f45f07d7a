/*
 * Tests the structure views' parsing and row widgets without a database. IndexDefinition::read
 * splits a CREATE INDEX statement into its uniqueness, method, key text and optional WHERE
 * predicate. StructureDefRow picks badges, a badge color, detail text and an optional trailing
 * label from a definition, according to its kind. ColumnPickerView numbers selected names in click
 * order inside a scroll box of fixed height. The table-driven tests run each case under
 * SCOPED_TRACE, so a failure names the definition that caused it.
 */
#include "views/style/ViewStyle.h"
#include "views/structure/ColumnPickerRow.h"
#include "views/structure/ColumnPickerView.h"
#include "views/style/ElidedLabel.h"
#include "views/structure/IndexDefinition.h"
#include "views/structure/StructureBadge.h"
#include "views/structure/StructureDefRow.h"
#include "views/structure/StructureStyle.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// One definition and what read should make of it; when matches is false, read must return nothing
// and the other fields go unchecked.
struct IndexCase
{
    const char *definition;
    bool matches;
    bool unique;
    const char *method;
    const char *detail;
    const char *predicate; // null: none
};

// Badge captions in the row's own order, so one assertion checks both the set of badges and their
// order.
QStringList badgeTexts(const StructureDefRow &row)
{
    QStringList texts;
    for (const StructureBadge *badge : row.badges())
        texts << badge->text();
    return texts;
}

} // namespace

TEST(IndexDefinitionTest, ReadsMethodKeysAndPartialPredicate)
{
    // The fifth case puts ") WHERE (" inside a quoted identifier and inside a string literal, so
    // its expected split shows that quoted text neither ends the keys nor starts the predicate.
    // The last two cases have no USING clause or are not index statements at all, so they give no
    // reading.
    const IndexCase cases[] = {
        { "CREATE UNIQUE INDEX users_pkey ON public.users USING btree (id)", true, true, "btree", "id", nullptr },
        { "CREATE INDEX i ON public.t USING gin (tags)", true, false, "gin", "tags", nullptr },
        { "CREATE INDEX i ON public.t USING btree (a) WHERE (b > 0)", true, false, "btree", "a", "WHERE (b > 0)" },
        { "CREATE INDEX i ON public.t USING btree (lower(name), (a + 1)) WHERE ((b > 0) AND (c IS NULL))", true, false,
            "btree", "lower(name), (a + 1)", "WHERE ((b > 0) AND (c IS NULL))" },
        { "CREATE INDEX i ON public.t USING btree (\"odd ) WHERE (x\") WHERE (note <> ') WHERE ('::text)", true, false,
            "btree", "\"odd ) WHERE (x\"", "WHERE (note <> ') WHERE ('::text)" },
        // Not partial: the detail stays the text up to the last parenthesis.
        { "CREATE INDEX i ON public.t USING btree (a) INCLUDE (b)", true, false, "btree", "a) INCLUDE (b", nullptr },
        { "CREATE INDEX i ON public.t (a)", false, false, "", "", nullptr },
        { "something else", false, false, "", "", nullptr },
    };
    for (const IndexCase &c : cases) {
        SCOPED_TRACE(c.definition);
        const auto reading = IndexDefinition::read(QString::fromUtf8(c.definition));
        // ASSERT, not EXPECT: on a mismatch it leaves the test before the field checks below,
        // which would dereference an empty reading.
        ASSERT_EQ(reading.has_value(), c.matches);
        if (!reading)
            continue;
        EXPECT_EQ(reading->unique, c.unique);
        EXPECT_EQ(reading->method, QString::fromUtf8(c.method));
        EXPECT_EQ(reading->detail, QString::fromUtf8(c.detail));
        // Compared as optionals, so a case without a predicate needs nullopt, and an empty string
        // would fail.
        EXPECT_EQ(
            reading->predicate, c.predicate ? std::optional<QString>(QString::fromUtf8(c.predicate)) : std::nullopt);
    }
}

TEST(StructureDefRowTest, ShowsBadgesDetailAndTrailingByKind)
{
    // A trailing value of null means the row must have no trailing label at all; firstColor is
    // read only when the row has badges.
    struct RowCase
    {
        StructureDefRow::Kind kind;
        const char *definition;
        QStringList badges;
        QColor firstColor;
        const char *detail;
        const char *trailing;
    };
    const auto constraint = StructureDefRow::Kind::Constraint;
    const auto index = StructureDefRow::Kind::Index;
    // A foreign key joins its columns to the target with an arrow and moves "ON DELETE CASCADE" to
    // the trailing label. CHECK loses one pair of outer parentheses: "CHECK ((price > 0))" becomes
    // "(price > 0)". EXCLUDE and unknown forms keep the whole definition as detail. A unique index
    // shows an orange UNIQUE badge before its method. An index that read cannot parse gets no
    // badges and shows its full text.
    const RowCase cases[] = {
        { constraint, "PRIMARY KEY (id)", { "PRIMARY KEY" }, StructureStyle::yellow(), "id", nullptr },
        { constraint, "UNIQUE (email)", { "UNIQUE" }, StructureStyle::purple(), "email", nullptr },
        { constraint, "FOREIGN KEY (org_id) REFERENCES orgs(id) ON DELETE CASCADE", { "FOREIGN KEY" },
            StructureStyle::blue(), "org_id → orgs(id)", "ON DELETE CASCADE" },
        { constraint, "FOREIGN KEY (org_id) REFERENCES orgs(id)", { "FOREIGN KEY" }, StructureStyle::blue(),
            "org_id → orgs(id)", nullptr },
        { constraint, "CHECK ((price > 0))", { "CHECK" }, StructureStyle::green(), "(price > 0)", nullptr },
        { constraint, "EXCLUDE USING gist (r WITH &&)", { "EXCLUDE" }, StructureStyle::secondary(),
            "EXCLUDE USING gist (r WITH &&)", nullptr },
        { constraint, "NOT NULL name", { "CONSTRAINT" }, StructureStyle::secondary(), "NOT NULL name", nullptr },
        { index, "CREATE UNIQUE INDEX users_pkey ON public.users USING btree (id)", { "UNIQUE", "btree" },
            StructureStyle::orange(), "id", nullptr },
        { index, "CREATE INDEX i ON public.t USING btree (a) WHERE (b > 0)", { "btree" }, StructureStyle::secondary(),
            "a", "WHERE (b > 0)" },
        { index, "CREATE INDEX i ON public.t (a)", {}, QColor(), "CREATE INDEX i ON public.t (a)", nullptr },
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.definition);
        StructureDefRow::Options options;
        options.kind = c.kind;
        options.editable = true;
        const NamedDef def { QStringLiteral("n"), QString::fromUtf8(c.definition) };
        StructureDefRow row(def, options);
        EXPECT_EQ(badgeTexts(row), c.badges);
        // The unparsed index has no badges, so its color entry is never compared.
        if (!row.badges().isEmpty()) {
            EXPECT_EQ(row.badges().first()->color(), c.firstColor);
        }
        EXPECT_EQ(row.detailLabel()->fullText(), QString::fromUtf8(c.detail));
        // ASSERT, so a case whose trailing label is missing stops here instead of dereferencing
        // null below.
        ASSERT_EQ(row.trailingLabel() != nullptr, c.trailing != nullptr);
        if (c.trailing) {
            EXPECT_EQ(row.trailingLabel()->fullText(), QString::fromUtf8(c.trailing));
            // The trailing text must be drawn in a smaller pixel size than the detail.
            EXPECT_LT(row.trailingLabel()->font().pixelSize(), row.detailLabel()->font().pixelSize());
        }
        // Whatever the badges and detail take out, the tooltip carries the whole definition
        // through ViewStyle::plainToolTip.
        EXPECT_EQ(row.toolTip(), ViewStyle::plainToolTip(def.definition));
    }
}

// Clicking a, c, b gives positions a=1, c=2, b=3. Clicking c again deselects it and closes the
// gap: b moves from 3 to 2, and c's position becomes empty.
TEST(ColumnPickerTest, NumbersColumnsInClickOrder)
{
    ColumnPickerView picker;
    picker.resize(300, 200);
    picker.setColumns({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
    QSignalSpy changes(&picker, &ColumnPickerView::selectionChanged);
    for (const char *name : { "a", "c", "b" })
        QTest::mouseClick(picker.rowFor(QString::fromLatin1(name)), Qt::LeftButton);
    EXPECT_EQ(picker.selected(), (QStringList { QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b") }));
    EXPECT_EQ(picker.shownPosition(QStringLiteral("a")), 1);
    EXPECT_EQ(picker.shownPosition(QStringLiteral("b")), 3);
    EXPECT_EQ(picker.shownPosition(QStringLiteral("c")), 2);
    // One selectionChanged signal for each of the three clicks.
    EXPECT_EQ(changes.count(), 3);

    QTest::mouseClick(picker.rowFor(QStringLiteral("c")), Qt::LeftButton);
    EXPECT_EQ(picker.selected(), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_EQ(picker.shownPosition(QStringLiteral("b")), 2);
    EXPECT_FALSE(picker.shownPosition(QStringLiteral("c")));
}

TEST(ColumnPickerTest, KeepsNamesItDoesNotShowAndScrollsInAFixedBox)
{
    ColumnPickerView picker;
    picker.resize(300, 400);
    QStringList many;
    for (int i = 0; i < 30; ++i)
        many << QStringLiteral("col%1").arg(i);
    picker.setColumns(many);
    // "gone" is not a column, yet it stays selected and counts toward the numbering. So col3 is
    // shown as 2, and a later click on col5 appends it as 3.
    picker.setSelected({ QStringLiteral("gone"), QStringLiteral("col3") });
    EXPECT_EQ(picker.shownPosition(QStringLiteral("col3")), 2);
    QTest::mouseClick(picker.rowFor(QStringLiteral("col5")), Qt::LeftButton);
    EXPECT_EQ(
        picker.selected(), (QStringList { QStringLiteral("gone"), QStringLiteral("col3"), QStringLiteral("col5") }));
    EXPECT_EQ(picker.shownPosition(QStringLiteral("col5")), 3);

    // Shown, so that layout runs. The box holding the scroll area keeps listHeight both when 30
    // rows overflow it (scroll bar maximum above 0) and when the picker has no columns.
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    EXPECT_EQ(picker.scrollArea()->parentWidget()->height(), ColumnPickerView::listHeight);
    EXPECT_GT(picker.scrollArea()->verticalScrollBar()->maximum(), 0);

    ColumnPickerView empty;
    empty.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&empty));
    EXPECT_EQ(empty.scrollArea()->parentWidget()->height(), ColumnPickerView::listHeight);
}

// A CHECK built from 40 repeated clauses, in a row 420 pixels wide. The row's minimum width must
// fit in 420, and the drop button must stay inside the row. The shown text ends in an ellipsis
// (U+2026). fullText ends in "true)" rather than "true))" because the outer parentheses of the
// CHECK are removed.
TEST(StructureDefRowTest, LongDefinitionIsElidedAndKeepsTheDropButtonInView)
{
    StructureDefRow::Options options;
    options.editable = true;
    const QString check
        = QStringLiteral("CHECK ((") + QStringLiteral("price > 0 AND ").repeated(40) + QStringLiteral("true))");
    StructureDefRow row({ QStringLiteral("long_check"), check }, options);
    // The width is fixed at 420 and the height comes from the row's own hint, so only elision can
    // make the text fit.
    row.resize(420, row.sizeHint().height());
    row.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
    EXPECT_LE(row.minimumSizeHint().width(), 420);
    EXPECT_LE(row.dropButton()->geometry().right(), row.width());
    EXPECT_TRUE(row.detailLabel()->text().endsWith(QChar(0x2026)));
    EXPECT_TRUE(row.detailLabel()->fullText().endsWith(QStringLiteral("true)")));
}
