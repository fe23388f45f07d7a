/*
 * Table-driven check of StructureDefParser::constraint, which sorts a constraint definition into a
 * kind and splits it into a detail and optional trailing actions. Each case gives the input and
 * the expected kind, detail and actions. For every case, display() must equal the detail and
 * trailing() the actions.
 */
#include "models/StructureDefParser.h"

#include "services/sql/TextPrinters.h"

#include <gtest/gtest.h>

namespace {

using Kind = StructureDefParser::ParsedConstraint::Kind;

QString q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The cases show that spaces, tabs and Unicode spaces around the text are trimmed, but a leading
// line feed makes it Other. Keywords match only in upper case. A CHECK detail loses one pair of
// outer parentheses. A foreign key becomes "columns → target", with the clause after it as
// actions, except where a quoted schema, a space before the column list or a line break inside ON
// DELETE leaves the whole input as the detail.
TEST(StructureDefParser, Cases)
{
    const struct
    {
        const char *definition;
        Kind kind;
        const char *detail;
        // nullopt where no trailing clause is expected.
        std::optional<const char *> actions;
    } cases[] = {
        {"PRIMARY KEY (id)", Kind::PrimaryKey, "id", std::nullopt},
        {"PRIMARY KEY (a, b)", Kind::PrimaryKey, "a, b", std::nullopt},
        {"  \tPRIMARY KEY (id)\t ", Kind::PrimaryKey, "id", std::nullopt},
        {"\u3000PRIMARY KEY (id)\u00a0", Kind::PrimaryKey, "id", std::nullopt},
        {"PRIMARY KEY (id) INCLUDE (x", Kind::PrimaryKey, "id) INCLUDE (x", std::nullopt},
        {"\nPRIMARY KEY (id)", Kind::Other, "\nPRIMARY KEY (id)", std::nullopt},
        {"primary key (id)", Kind::Other, "primary key (id)", std::nullopt},
        {"UNIQUE (email)", Kind::Unique, "email", std::nullopt},
        {"UNIQUE NULLS NOT DISTINCT (a)", Kind::Other, "UNIQUE NULLS NOT DISTINCT (a)", std::nullopt},
        {"CHECK ((age > 0))", Kind::Check, "(age > 0)", std::nullopt},
        {"CHECK (age > 0) NOT VALID", Kind::Check, "(age > 0) NOT VALID", std::nullopt},
        {"CHECK   (x)  ", Kind::Check, "x", std::nullopt},
        {"CHECK ()", Kind::Check, "", std::nullopt},
        {"CHECK (", Kind::Check, "(", std::nullopt},
        {"FOREIGN KEY (org_id) REFERENCES orgs(id)", Kind::ForeignKey, "org_id → orgs(id)", std::nullopt},
        {"FOREIGN KEY (a, b) REFERENCES public.t(x, y) ON DELETE CASCADE", Kind::ForeignKey,
         "a, b → public.t(x, y)", "ON DELETE CASCADE"},
        {"FOREIGN KEY (a) REFERENCES t(x) MATCH FULL ON UPDATE CASCADE", Kind::ForeignKey, "a → t(x)",
         "MATCH FULL ON UPDATE CASCADE"},
        {"FOREIGN KEY (a) REFERENCES \"Odd Schema\".\"t\"(x) ON DELETE SET NULL", Kind::ForeignKey,
         "FOREIGN KEY (a) REFERENCES \"Odd Schema\".\"t\"(x) ON DELETE SET NULL", std::nullopt},
        {"FOREIGN KEY (\"名前\") REFERENCES 表(\"列\")", Kind::ForeignKey, "\"名前\" → 表(\"列\")", std::nullopt},
        {"FOREIGN KEY (a) REFERENCES t (x)", Kind::ForeignKey, "FOREIGN KEY (a) REFERENCES t (x)", std::nullopt},
        {"FOREIGN KEY (a) REFERENCES t(x)\nON DELETE CASCADE", Kind::ForeignKey, "a → t(x)", "ON DELETE CASCADE"},
        {"FOREIGN KEY (a) REFERENCES t(x) ON\nDELETE CASCADE", Kind::ForeignKey,
         "FOREIGN KEY (a) REFERENCES t(x) ON\nDELETE CASCADE", std::nullopt},
        {"FOREIGN KEY (a) REFERENCES t(x) ON\u2028DELETE CASCADE", Kind::ForeignKey,
         "FOREIGN KEY (a) REFERENCES t(x) ON\u2028DELETE CASCADE", std::nullopt},
        {"FOREIGN stuff", Kind::ForeignKey, "FOREIGN stuff", std::nullopt},
        {"EXCLUDE USING gist (c WITH &&)", Kind::Exclude, "EXCLUDE USING gist (c WITH &&)", std::nullopt},
        {"NOT NULL x", Kind::Other, "NOT NULL x", std::nullopt},
        {"", Kind::Other, "", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.definition);
        const auto parsed = StructureDefParser::constraint(q(c.definition));
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.detail, q(c.detail));
        // An expected nullopt is compared as nullopt, and any other value as its converted text.
        EXPECT_EQ(parsed.actions, c.actions ? std::optional<QString>(q(*c.actions)) : std::nullopt);
        EXPECT_EQ(parsed.display(), parsed.detail);
        EXPECT_EQ(parsed.trailing(), parsed.actions);
    }
}

} // namespace
