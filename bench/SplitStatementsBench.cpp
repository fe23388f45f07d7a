// Statement splitting of large scripts: throughput must stay flat from 10 MB
// to 20 MB (one pass, linear in the length of the text).

#include "services/sql/SQLBuilder.h"

#include <benchmark/benchmark.h>

#include <map>

namespace {

// A script of at least targetBytes UTF-8 bytes mixing plain statements,
// strings with semicolons and doubled quotes, quoted identifiers, line and
// nested block comments, dollar-quoted function bodies with inner tags,
// parameter placeholders, escape strings, a rule with parenthesised actions and
// a routine body in BEGIN ATOMIC ... END.
QString makeScript(qsizetype targetBytes)
{
    static const char *const blocks[] = {
        "SELECT id, name FROM public.users WHERE name = 'O''Brien; Jr.' AND note <> 'a;b';\n",
        "INSERT INTO \"Odd;Table\" (\"we\"\"ird\", v) VALUES ('名前; 表', E'x\\\\', E'it\\'s');\n",
        "-- a line comment; with a semicolon\r\nUPDATE t SET v = v + 1 WHERE id = $1;\n",
        "/* block; /* nested; */ still comment; */ DELETE FROM t WHERE a / 2 - 1 > 0;\n",
        "CREATE FUNCTION f() RETURNS int AS $body$ BEGIN PERFORM $$x;y$$; RETURN $1; END $body$ LANGUAGE plpgsql;\n",
        "DO $fn$ DECLARE s text := 'a;b'; BEGIN EXECUTE $q$ SELECT 1; $q$; END $fn$;\n",
        "SELECT $$ plain body ; with $tag$ inside $$, 'tail';\n",
        "CREATE RULE r AS ON INSERT TO t DO INSTEAD (INSERT INTO u VALUES (1); DELETE FROM v);\n",
        "CREATE FUNCTION g() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT CASE WHEN true THEN 2 END; END;\n",
    };
    QString script;
    script.reserve(targetBytes);
    qsizetype bytes = 0;
    for (int i = 0; bytes < targetBytes; ++i) {
        const QString block = QString::fromUtf8(blocks[i % std::size(blocks)]);
        script += block;
        bytes += block.toUtf8().size();
    }
    return script;
}

const QString &script(qsizetype megabytes)
{
    static std::map<qsizetype, QString> cache;
    auto it = cache.find(megabytes);
    if (it == cache.end())
        it = cache.emplace(megabytes, makeScript(megabytes * 1024 * 1024)).first;
    return it->second;
}

void BM_SplitStatements(benchmark::State &state)
{
    const QString &sql = script(state.range(0));
    const qsizetype utf8Bytes = sql.toUtf8().size();
    qsizetype statements = 0;
    for (auto _ : state) {
        const QStringList result = SQLBuilder::splitStatements(sql);
        statements = result.size();
        benchmark::DoNotOptimize(result.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * utf8Bytes);
    state.counters["statements"] = double(statements);
}

} // namespace

BENCHMARK(BM_SplitStatements)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
