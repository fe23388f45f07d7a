/*
 * Table-driven checks of SQLBuilder::splitStatements, which cuts a script into statements at
 * semicolons that lie outside strings, quoted identifiers, comments, dollar-quoted bodies,
 * parentheses and BEGIN ATOMIC bodies. Each case names the rule it covers. Pieces must come back
 * trimmed and without their closing semicolon, and empty pieces are dropped. A second test feeds
 * in a very long dollar tag with many near matches and checks that the body is still found whole.
 */
#include "services/sql/SQLBuilder.h"

#include "TextPrinters.h"

#include <gtest/gtest.h>

namespace {

// Literals go through UTF-8 so cases with non-ASCII text, such as Cyrillic tags or a tag outside
// the basic plane, reach the splitter as the intended characters.
QString q(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Builds the expected QStringList from plain literals, which keeps the case table short.
QStringList list(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out.append(q(item));
    return out;
}

// name is passed to SCOPED_TRACE, so a failing case is reported by the rule it covers.
struct SplitCase
{
    const char *name;
    const char *script;
    QStringList expected;
};

// Expected lists hold statements exactly as the splitter should return them, with interior line
// feeds, comments and spacing included, since the comparison is plain string equality.
TEST(SplitStatements, Cases)
{
    // Line comments end only at a line feed, so a lone carriage return keeps the next semicolon
    // inside the comment. A dollar sign opens a body only after a non-word character and before a
    // tag that does not begin with a digit, so "$1" stays a placeholder. Only the same tag closes
    // a body. Unterminated strings, identifiers, comments and bodies take the rest of the script
    // as one final piece.
    const SplitCase cases[] = {
        {"two statements", "SELECT 1; SELECT 2;", list({"SELECT 1", "SELECT 2"})},
        {"semicolon and doubled quote in a string", "INSERT INTO t VALUES ('a;b', 'it''s'); SELECT 1",
         list({"INSERT INTO t VALUES ('a;b', 'it''s')", "SELECT 1"})},
        {"line comment", "SELECT 1 -- comment; not a split\n; SELECT 2",
         list({"SELECT 1 -- comment; not a split", "SELECT 2"})},
        {"CR LF ends a line comment", "SELECT 1 -- c\r\n; SELECT 2", list({"SELECT 1 -- c", "SELECT 2"})},
        {"lone CR does not end a line comment", "SELECT 1 -- c\r; SELECT 2", list({"SELECT 1 -- c\r; SELECT 2"})},
        {"nested block comment", "SELECT /* a; /* nested; */ b; */ 1; SELECT 2",
         list({"SELECT /* a; /* nested; */ b; */ 1", "SELECT 2"})},
        {"slash after the comment opener", "SELECT /*/ ; */ 1", list({"SELECT /*/ ; */ 1"})},
        {"star slash outside a comment", "SELECT 2 */ 1; SELECT 3", list({"SELECT 2 */ 1", "SELECT 3"})},
        {"dollar-quoted body", "DO $fn$ BEGIN PERFORM 1; END $fn$; SELECT 3",
         list({"DO $fn$ BEGIN PERFORM 1; END $fn$", "SELECT 3"})},
        {"empty dollar tag", "SELECT $$a;b$$; SELECT 2", list({"SELECT $$a;b$$", "SELECT 2"})},
        {"other tags are inert inside a body", "DO $a$ x $b$ ; $$ ; $b$ y; $a$; SELECT 1",
         list({"DO $a$ x $b$ ; $$ ; $b$ y; $a$", "SELECT 1"})},
        {"nested function bodies",
         "CREATE FUNCTION f() RETURNS void AS $outer$ BEGIN EXECUTE $inner$ SELECT 1; $inner$; END $outer$ "
         "LANGUAGE plpgsql; SELECT 2",
         list({"CREATE FUNCTION f() RETURNS void AS $outer$ BEGIN EXECUTE $inner$ SELECT 1; $inner$; END $outer$ "
               "LANGUAGE plpgsql",
               "SELECT 2"})},
        {"longer tag with the open tag as prefix", "SELECT $a$ $ab$; $a$; SELECT 2",
         list({"SELECT $a$ $ab$; $a$", "SELECT 2"})},
        {"parameter placeholders", "SELECT $1; SELECT $2 , 'x'", list({"SELECT $1", "SELECT $2 , 'x'"})},
        {"placeholder before a tag-like run", "PREPARE p AS SELECT $1 + 1; EXECUTE p(1)",
         list({"PREPARE p AS SELECT $1 + 1", "EXECUTE p(1)"})},
        {"tag never starts with a digit", "SELECT $1$;$1$; SELECT 2", list({"SELECT $1$", "$1$", "SELECT 2"})},
        {"dollar after a word character opens no body", "SELECT a$b$ ; $b$; SELECT 2",
         list({"SELECT a$b$", "$b$; SELECT 2"})},
        {"dollar after digits opens no body", "SELECT 1$a$; SELECT 2 $a$", list({"SELECT 1$a$", "SELECT 2 $a$"})},
        {"tag of a letter then digits", "DO $a1$ ; $a1$; SELECT 2", list({"DO $a1$ ; $a1$", "SELECT 2"})},
        {"non-ASCII tag", "DO $тег$ ; $тег$; SELECT 1", list({"DO $тег$ ; $тег$", "SELECT 1"})},
        {"tag outside the basic plane", "DO $𝒜$ ; $𝒜$; SELECT 1", list({"DO $𝒜$ ; $𝒜$", "SELECT 1"})},
        {"dollar at the end", "SELECT 1 $", list({"SELECT 1 $"})},
        {"quoted identifier with semicolon and doubled quote", "SELECT \"a;\"\"b\" FROM t; SELECT 2",
         list({"SELECT \"a;\"\"b\" FROM t", "SELECT 2"})},
        {"escape string honours a backslash before a quote", "SELECT E'it\\'s; x'; SELECT 2",
         list({"SELECT E'it\\'s; x'", "SELECT 2"})},
        {"lower-case escape string", "SELECT e'\\'; x'; SELECT 2", list({"SELECT e'\\'; x'", "SELECT 2"})},
        {"escaped backslash before the closing quote", "SELECT E'a\\\\'; SELECT 2",
         list({"SELECT E'a\\\\'", "SELECT 2"})},
        {"doubled quote in an escape string", "SELECT E'a'';b'; SELECT 2", list({"SELECT E'a'';b'", "SELECT 2"})},
        {"E ending a longer word is no escape prefix", "SELECT typE'a\\'; SELECT 2",
         list({"SELECT typE'a\\'", "SELECT 2"})},
        {"semicolon inside parentheses", "CREATE RULE r AS ON INSERT TO t DO INSTEAD (INSERT INTO u VALUES (1); "
         "DELETE FROM v); SELECT 1",
         list({"CREATE RULE r AS ON INSERT TO t DO INSTEAD (INSERT INTO u VALUES (1); DELETE FROM v)", "SELECT 1"})},
        {"unbalanced closing parenthesis", "SELECT 1); SELECT 2", list({"SELECT 1)", "SELECT 2"})},
        {"atomic function body",
         "CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT CASE WHEN true THEN 2 END; END; "
         "SELECT 3",
         list({"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT CASE WHEN true THEN 2 END; "
               "END",
               "SELECT 3"})},
        {"atomic procedure body, OR REPLACE",
         "create or replace procedure p() begin atomic insert into t values (1); end; select 2",
         list({"create or replace procedure p() begin atomic insert into t values (1); end", "select 2"})},
        {"transaction BEGIN ends at its semicolon", "BEGIN; SELECT CASE WHEN true THEN 1 END; COMMIT",
         list({"BEGIN", "SELECT CASE WHEN true THEN 1 END", "COMMIT"})},
        {"body words in a dollar body are not counted",
         "CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END $$ LANGUAGE plpgsql; SELECT 2",
         list({"CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END $$ LANGUAGE plpgsql", "SELECT 2"})},
        {"a routine definition ends with its statement",
         "CREATE FUNCTION f() RETURNS int AS 'select 1' LANGUAGE sql; BEGIN; SELECT 1",
         list({"CREATE FUNCTION f() RETURNS int AS 'select 1' LANGUAGE sql", "BEGIN", "SELECT 1"})},
        {"backslash before a closing quote", "SELECT 'C:\\'; SELECT 2", list({"SELECT 'C:\\'", "SELECT 2"})},
        {"unterminated string", "SELECT 'a; b", list({"SELECT 'a; b"})},
        {"unterminated identifier", "SELECT 1; SELECT \"a; b", list({"SELECT 1", "SELECT \"a; b"})},
        {"unterminated block comment", "SELECT 1; /* a; b", list({"SELECT 1", "/* a; b"})},
        {"unterminated line comment", "SELECT 1; -- a; b", list({"SELECT 1", "-- a; b"})},
        {"unterminated dollar body", "SELECT 1; DO $x$ a; b $y$", list({"SELECT 1", "DO $x$ a; b $y$"})},
        {"comment-only piece", "-- just a note\n; SELECT 1", list({"-- just a note", "SELECT 1"})},
        {"quote right after a comment", "/* c */'a;b'; SELECT 2", list({"/* c */'a;b'", "SELECT 2"})},
        {"single hyphen and slash are ordinary", "SELECT 3 - 1 / 2; SELECT 2", list({"SELECT 3 - 1 / 2", "SELECT 2"})},
        {"no semicolon", "  SELECT 1\n", list({"SELECT 1"})},
        {"empty statements dropped", "  ;;  SELECT 1  ;  ", list({"SELECT 1"})},
        {"empty text", "", {}},
        {"only blanks and semicolons", " ; \n\t;\r\n ; ", {}},
        {"Unicode white space trimmed", "\u00a0\u2028SELECT 1\u3000\u0085;\u2029", list({"SELECT 1"})},
        {"inner spacing and comments kept", "\n  SELECT 1,\n\n  2 -- two\n;", list({"SELECT 1,\n\n  2 -- two"})},
        {"non-ASCII text", "SELECT '名前;'; SELECT \"表\"", list({"SELECT '名前;'", "SELECT \"表\""})},
    };
    // Each case runs alone under its name, so a failure points at the rule it breaks.
    for (const SplitCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SQLBuilder::splitStatements(q(c.script)), c.expected);
    }
}

// Many near-misses of a long tag inside its body must not make the scan
// quadratic; the body is found whole.
TEST(SplitStatements, LongTagWithNearMisses)
{
    // A tag of 20000 letters t between dollar signs, used to open and to close the body.
    const QString tag = QLatin1Char('$') + QString(20000, QLatin1Char('t')) + QLatin1Char('$');
    // Each near miss matches the tag's dollar sign and its first 19999 letters, then has x where
    // the tag has its last t, so it can never close the body.
    const QString nearMiss = QLatin1Char('$') + QString(19999, QLatin1Char('t')) + QLatin1Char('x');
    QString body;
    // 200 near misses, each followed by a semicolon that must not split the script because it lies
    // inside the body.
    for (int i = 0; i < 200; ++i)
        body += nearMiss + QLatin1Char(';');
    const QString script = QLatin1String("SELECT ") + tag + body + tag + QLatin1String("; SELECT 2");
    const QStringList result = SQLBuilder::splitStatements(script);
    // Exactly two pieces are expected, since a split at any of the 200 inner semicolons would give
    // more.
    ASSERT_EQ(result.size(), 2);
    // The first piece keeps the whole body with every near miss, which shows that none was taken
    // for the closing tag.
    EXPECT_EQ(result[0], QLatin1String("SELECT ") + tag + body + tag);
    EXPECT_EQ(result[1], q("SELECT 2"));
}

} // namespace
