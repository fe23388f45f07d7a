/*
 * Checks SessionEffects::of, which reads a SQL script and reports how it would change the session.
 * It covers settings that are set, set locally or reset, flags for identity, temporary objects,
 * prepared statements, listening channels, advisory locks and held cursors, and function calls
 * whose effects cannot be known. Each case pairs a script with the short text that described()
 * produces, so a case states the whole expected result and any field it leaves out must stay
 * unset. The test also checks that isEmpty() agrees with that text being empty.
 */
#include "services/sql/SessionEffects.h"

#include <gtest/gtest.h>

namespace {

// The effects in a short form: "set:a,b local:c reset:d resetAll discardAll
// identity temp drops prepared listen advisory hold changed:f,g"; "" for none.
QString described(const SessionEffects &e)
{
    // Parts are added in a fixed order: setting lists first, then the flags in the order of the
    // table below, then the changed calls. Expected strings must follow that order, so a PREPARE
    // of a statement calling side_effect() reads "prepared changed:side_effect".
    QStringList parts;
    if (!e.settingsSet.isEmpty())
        parts << QStringLiteral("set:") + e.settingsSet.join(QLatin1Char(','));
    if (!e.localSettingsSet.isEmpty())
        parts << QStringLiteral("local:") + e.localSettingsSet.join(QLatin1Char(','));
    if (!e.settingsReset.isEmpty())
        parts << QStringLiteral("reset:") + e.settingsReset.join(QLatin1Char(','));
    // These are the short words the expected strings use, for example drops for dropsOrAlters and
    // temp for temporaryObjects; a flag that is false adds nothing.
    const std::pair<bool, const char *> flags[] = {
        {e.resetAll, "resetAll"},   {e.discardAll, "discardAll"},       {e.identity, "identity"},
        {e.temporaryObjects, "temp"}, {e.dropsOrAlters, "drops"},       {e.preparedStatements, "prepared"},
        {e.listening, "listen"},    {e.advisoryLocks, "advisory"},      {e.holdCursors, "hold"},
    };
    for (const auto &[on, name] : flags)
        if (on)
            parts << QLatin1String(name);
    // The changed part depends on possiblyChanged alone, so an unknown effect with no recorded
    // call name would still print as "changed:" with nothing after it.
    if (e.possiblyChanged)
        parts << QStringLiteral("changed:") + e.unknownCalls.join(QLatin1Char(','));
    // Parts are joined by single spaces, so a SessionEffects with nothing set gives the empty
    // string.
    return parts.join(QLatin1Char(' '));
}

TEST(SessionEffects, WhatAStatementChangesInTheSession)
{
    // One script and the described() text it must produce; an empty effects string means
    // SessionEffects::of should report nothing.
    struct Case
    {
        const char *sql;
        const char *effects;
    };
    // Setting names are expected in lower case even when written as quoted identifiers, while
    // unknown call names keep the case they were written in, as the "MyFunc" case shows.
    const Case cases[] = {
        // Settings, by the names the server knows them by.
        {"SET search_path = staging", "set:search_path"},
        {"set Search_Path to staging, public", "set:search_path"},
        {"SET SESSION statement_timeout = '5s'", "set:statement_timeout"},
        {"SET LOCAL lock_timeout = 100", "local:lock_timeout"},
        {"SET app.tenant = '2'", "set:app.tenant"},
        {"SET \"App\".\"Tenant\" = '2'", "set:app.tenant"},
        {"SET TIME ZONE 'UTC'", "set:timezone"},
        {"SET LOCAL TIME ZONE 'UTC'", "local:timezone"},
        {"SET SCHEMA 'staging'", "set:search_path"},
        {"SET NAMES 'LATIN1'", "set:client_encoding"},
        {"SET XML OPTION DOCUMENT", "set:xmloption"},
        {"SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL SERIALIZABLE, READ ONLY",
         "set:default_transaction_isolation,default_transaction_read_only"},
        {"SET SESSION CHARACTERISTICS AS TRANSACTION NOT DEFERRABLE", "set:default_transaction_deferrable"},
        {"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", ""},
        {"SET CONSTRAINTS ALL DEFERRED", ""},
        {"SET SEED TO 0.5", "changed:set seed"},
        {"RESET search_path", "reset:search_path"},
        {"RESET app.tenant", "reset:app.tenant"},
        {"RESET TIME ZONE", "reset:timezone"},
        {"RESET ALL", "resetAll"},
        {"DISCARD ALL", "resetAll discardAll identity temp prepared listen advisory hold"},
        {"DISCARD PLANS", ""},
        // The identity.
        {"SET ROLE alice", "identity"},
        {"SET LOCAL ROLE alice", "identity"},
        {"SET SESSION ROLE NONE", "identity"},
        {"RESET ROLE", "identity"},
        {"SET SESSION AUTHORIZATION alice", "identity"},
        {"RESET SESSION AUTHORIZATION", "identity"},
        {"SET role = 'alice'", "identity"},
        // set_config with a literal name.
        {"SELECT set_config('app.tenant', '2', false)", "set:app.tenant"},
        {"SELECT pg_catalog.set_config('App.Tenant', '2', true)", "local:app.tenant"},
        {"select set_config('search_path', 'x', 'on'), 1", "local:search_path"},
        {"SELECT set_config('app.tenant', '2', flag) FROM t", "set:app.tenant"},
        {"SELECT set_config('role', 'alice', false)", "identity"},
        {"SELECT set_config(name, '2', false) FROM names", "changed:set_config"},
        {"SELECT set_config(E'app.x', '2', false)", "changed:set_config"},
        // Temporary objects.
        {"CREATE TEMP TABLE t (a int)", "temp"},
        {"create temporary view v as select 1", "temp"},
        {"CREATE GLOBAL TEMPORARY TABLE t (a int)", "temp"},
        {"CREATE OR REPLACE TEMP VIEW v AS SELECT 1", "temp"},
        {"CREATE TABLE pg_temp.t (a int)", "temp"},
        {"CREATE FUNCTION pg_temp.f() RETURNS int LANGUAGE sql AS 'SELECT 1'", "temp"},
        {"CREATE TEMP TABLE t AS SELECT now()", "temp"},
        {"SELECT * INTO TEMP t FROM s", "temp"},
        {"SELECT * INTO TEMPORARY TABLE t FROM s", "temp"},
        {"DISCARD TEMP", "temp"},
        {"CREATE TABLE t (a int DEFAULT f())", ""},
        {"DROP TABLE t", "drops"},
        {"ALTER TABLE t RENAME TO u", "drops"},
        // Prepared statements, channels, cursors.
        {"PREPARE p (int) AS SELECT $1 + 1", "prepared"},
        {"DEALLOCATE ALL", "prepared"},
        {"LISTEN jobs", "listen"},
        {"UNLISTEN *", "listen"},
        {"DECLARE c CURSOR WITH HOLD FOR SELECT 1", "hold"},
        {"DECLARE c NO SCROLL CURSOR FOR SELECT 1", ""},
        {"CLOSE ALL", "hold"},
        // Advisory locks: the session's, not the transaction's.
        {"SELECT pg_advisory_lock(1)", "advisory"},
        {"SELECT pg_try_advisory_lock_shared(1, 2)", "advisory"},
        {"SELECT pg_advisory_unlock_all()", "advisory"},
        {"SELECT pg_advisory_xact_lock(1)", ""},
        // What cannot be known.
        {"DO $$BEGIN PERFORM set_config('app.x', '1', false); END$$", "changed:do"},
        {"CALL refresh_all()", "changed:call"},
        {"LOAD 'auto_explain'", "changed:load"},
        {"SELECT my_func(1)", "changed:my_func"},
        {"SELECT public.lower('A')", "changed:public.lower"},
        {"SELECT \"MyFunc\"()", "changed:MyFunc"},
        {"SELECT * FROM t WHERE a = ANY (SELECT audit(b) FROM u)", "changed:audit"},
        {"INSERT INTO t (a) VALUES (stamp())", "changed:stamp"},
        {"UPDATE t SET a = touch(a)", "changed:touch"},
        {"SELECT * FROM report(1) r", "changed:report"},
        {"SELECT * FROM generate_series(1, 3) g (i), lateral make_rows(g.i)", "changed:make_rows"},
        {"SELECT setseed(0.5)", "changed:setseed"},
        {"PREPARE p AS SELECT side_effect()", "prepared changed:side_effect"},
        {"CREATE TABLE t AS SELECT side_effect()", "changed:side_effect"},
        {"EXPLAIN ANALYZE SELECT side_effect()", "changed:side_effect"},
        // Calls that leave the session as it was, and what only looks like a
        // call.
        {"SELECT count(*), max(a), lower(b), now(), coalesce(a, 1) FROM t WHERE c IN (1, 2)", ""},
        {"SELECT pg_catalog.upper(name), current_setting('app.tenant', true) FROM t", ""},
        {"SELECT row_number() OVER (PARTITION BY a ORDER BY b) FROM t", ""},
        {"SELECT jsonb_build_object('a', 1), array_agg(x) FILTER (WHERE x > 0) FROM t", ""},
        {"SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY a) FROM t", ""},
        {"SELECT a::numeric(10, 2), CAST(b AS varchar(5)), EXTRACT(year FROM d) FROM t", ""},
        {"SELECT * FROM t WHERE EXISTS (SELECT 1 FROM u WHERE u.a = t.a)", ""},
        {"INSERT INTO t (a, b) VALUES (1, 2)", ""},
        {"INSERT INTO s.t(a) SELECT nextval('q')", ""},
        {"WITH x (a) AS (SELECT 1), y AS MATERIALIZED (SELECT 2) SELECT * FROM x, y", ""},
        {"SELECT has_table_privilege('t', 'SELECT'), pg_sleep(0.1)", ""},
        {"SELECT pg_advisory_xact_lock(1), pg_size_pretty(pg_relation_size('t'))", ""},
        {"COPY t (a, b) FROM STDIN", ""},
        {"SELECT 'my_func(1)', \"col\" FROM t -- my_func(2)", ""},
        {"CREATE VIEW v AS SELECT side_effect()", ""},
        {"CREATE INDEX ON t (lower(a))", ""},
        {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT g(); END", ""},
        {"BEGIN", ""},
        {"COMMIT", ""},
        {"", ""},
        // Several statements at once.
        {"SET a.b = 1; RESET c.d; SELECT pg_advisory_lock(3)", "set:a.b reset:c.d advisory"},
    };
    // Each case is checked on its own, so one failure does not hide the others, and the SQL text
    // is streamed with each failure to name the case.
    for (const Case &c : cases) {
        // of() takes the whole script, and the last case shows that effects from several
        // statements separated by semicolons are merged into one result.
        const SessionEffects effects = SessionEffects::of(QString::fromUtf8(c.sql));
        // Both sides are compared as std::string so gtest prints them readably on a mismatch.
        EXPECT_EQ(described(effects).toStdString(), c.effects) << c.sql;
        // isEmpty() must be true exactly when the expected text is empty, which ties it to every
        // field described() reports; for example, DISCARD PLANS gives "" and so must count as
        // empty.
        EXPECT_EQ(effects.isEmpty(), *c.effects == '\0') << c.sql;
    }
}

} // namespace
