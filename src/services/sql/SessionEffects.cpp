/*
 * Works out, from a script's text, what its statements may leave behind in the session: settings
 * set or reset, identity changes, temporary objects, prepared statements, listening, advisory
 * locks, hold cursors, drops or alters, and calls that might change anything. SessionEffects::of
 * splits the text into statements and turns each one into Toks. It then runs a fresh Reader over
 * each, and every Reader writes into the same SessionEffects, so flags and lists build up across
 * the script. Reader dispatches on the first word, and scanCalls decides for each name followed by
 * "(" whether it is a call and whether that call may touch session state.
 */
#include "services/sql/SessionEffects.h"

#include "services/sql/SQLTokenizer.h"
#include "services/sql/StatementSplitter.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// Holds the token's kind and its normalised text, so checks compare against lower-case literals
// without caring how the source was written.
struct Tok
{
    SQLTokenizer::Kind kind;
    // A word in lower case, a quoted identifier without its quotes (its
    // doubled quotes made single), anything else as written.
    QString text;

    bool isWord(QLatin1StringView word) const { return kind == SQLTokenizer::Kind::Word && text == word; }
    // Matches only one-character Symbol tokens. A Symbol always holds exactly one unit, because
    // next() advances by one for it.
    bool isSymbol(char c) const { return kind == SQLTokenizer::Kind::Symbol && text.size() == 1 && text[0] == QLatin1Char(c); }
    // Both plain words and quoted identifiers can be names, and both can be function or setting
    // names.
    bool isName() const
    {
        return kind == SQLTokenizer::Kind::Word || kind == SQLTokenizer::Kind::QuotedIdentifier;
    }
};

std::vector<Tok> tokensOf(const QString &statement)
{
    std::vector<Tok> out;
    SQLTokenizer tokens(statement);
    SQLTokenizer::Token token;
    while (tokens.next(token)) {
        if (token.kind == SQLTokenizer::Kind::LineComment || token.kind == SQLTokenizer::Kind::BlockComment)
            continue;
        QString text = statement.mid(token.start, token.length);
        if (token.kind == SQLTokenizer::Kind::Word) {
            // Words are lower-cased to match the lower-case word sets. Quoted identifiers keep
            // their case.
            text = text.toLower();
        } else if (token.kind == SQLTokenizer::Kind::QuotedIdentifier) {
            // Strips the quotes. A quoted identifier left open at the end loses only its opening
            // quote. Example: "a""b" becomes a"b after the replace below.
            text = text.mid(1, text.endsWith(QLatin1Char('"')) && text.size() > 1 ? text.size() - 2 : text.size() - 1);
            text.replace(QLatin1String("\"\""), QLatin1String("\""));
        }
        out.push_back(Tok{token.kind, std::move(text)});
    }
    return out;
}

// The value of a plain string literal ('...', not E'...'); none for any
// other token.
std::optional<QString> plainLiteral(const Tok &token)
{
    // Requires a String that starts and ends with a quote and is at least two units long. An
    // E'...' token starts with E and is refused, and so is an unclosed string.
    if (token.kind != SQLTokenizer::Kind::String || !token.text.startsWith(QLatin1Char('\''))
        || token.text.size() < 2 || !token.text.endsWith(QLatin1Char('\'')))
        return std::nullopt;
    // Drops the outer quotes and undoes doubling. Example: 'it''s' gives it's.
    QString value = token.text.mid(1, token.text.size() - 2);
    value.replace(QLatin1String("''"), QLatin1String("'"));
    return value;
}

// Words that stand before an opening parenthesis without naming a function:
// clauses, operators, the special forms of the grammar and type names with
// a modifier.
const QSet<QString> &keywordsBeforeParens()
{
    // The set is built once, on first use; C++ makes that initialisation thread-safe.
    static const QSet<QString> words = [] {
        QSet<QString> out;
        for (const char *word :
             {"all", "analyze", "and", "any", "array", "as", "asc", "at", "between", "bit", "by", "case", "cast",
              "char", "character", "check", "collate", "collation", "columns", "conflict", "constraint", "cube",
              "current_time", "current_timestamp", "cycle", "dec", "decimal", "default", "desc", "distinct", "do",
              "else", "end", "escape", "except", "exclude", "exists", "explain", "extract", "fetch", "filter", "first",
              "float", "following", "for", "foreign", "from", "full", "greatest", "group", "grouping", "groups",
              "having", "ilike", "in", "include", "inner", "insert", "intersect", "interval", "into", "is", "join",
              "json", "json_array", "json_arrayagg", "json_exists", "json_object", "json_objectagg", "json_query",
              "json_scalar", "json_serialize", "json_table", "json_value", "key", "last", "lateral", "least", "left",
              "like", "limit", "localtime", "localtimestamp", "materialized", "merge_action", "national", "natural",
              "nchar", "normalize", "not", "nullif", "nulls", "numeric", "of", "offset", "on", "only", "or", "order",
              "ordinality", "outer", "over", "overlay", "partition", "placing", "position", "preceding", "primary",
              "range", "recursive", "references", "repeatable", "returning", "right", "rollup", "row", "rows",
              "search", "select", "set", "sets", "similar", "some", "substring", "table", "tablesample", "then",
              "ties", "time", "timestamp", "to", "treat", "trim", "union", "unique", "using", "values", "varchar",
              "variadic", "varying", "verbose", "when", "where", "window", "with", "within", "xmlattributes",
              "xmlconcat", "xmlelement", "xmlexists", "xmlforest", "xmlnamespaces", "xmlparse", "xmlpi", "xmlroot",
              "xmlserialize", "xmltable", "zone", "coalesce"})
            out.insert(QString::fromLatin1(word));
        return out;
    }();
    return words;
}

// Words after which a name followed by a parenthesis is a table, a type, an
// alias or a prepared statement with its list, not a call.
const QSet<QString> &namingWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> out;
        // Example: in "INSERT INTO t (a, b)", the word "into" comes before t, so t(...) is not
        // taken as a call.
        for (const char *word : {"as", "into", "table", "only", "copy", "prepare", "execute", "tablesample",
                                 "references", "key", "constraint", "update", "index", "type", "function",
                                 "procedure", "trigger", "view", "sequence", "domain", "cursor", "close"})
            out.insert(QString::fromLatin1(word));
        return out;
    }();
    return words;
}

// Built-in functions (in pg_catalog) that change nothing the session keeps:
// what they give depends on their arguments and the database alone, or they
// read the session without changing it. Sequence functions are here: the
// value currval() and lastval() give is lost with a session, but the next
// call then fails with the server's word for it, never silently.
const QSet<QString> &sideEffectFreeFunctions()
{
    // Names found here are never recorded. Unqualified calls not found here, and not caught by the
    // other checks in scanCalls, set possiblyChanged.
    static const QSet<QString> names = [] {
        QSet<QString> out;
        for (const char *name : {
                 // aggregates and window functions
                 "count", "sum", "avg", "min", "max", "array_agg", "string_agg", "bool_and", "bool_or", "every",
                 "bit_and", "bit_or", "bit_xor", "stddev", "stddev_pop", "stddev_samp", "variance", "var_pop",
                 "var_samp", "corr", "covar_pop", "covar_samp", "regr_avgx", "regr_avgy", "regr_count",
                 "regr_intercept", "regr_r2", "regr_slope", "regr_sxx", "regr_sxy", "regr_syy", "mode",
                 "percentile_cont", "percentile_disc", "rank", "dense_rank", "percent_rank", "cume_dist",
                 "row_number", "ntile", "lag", "lead", "first_value", "last_value", "nth_value", "any_value",
                 "range_agg", "range_intersect_agg", "xmlagg", "json_agg", "jsonb_agg", "json_object_agg",
                 "jsonb_object_agg",
                 // strings
                 "length", "char_length", "character_length", "octet_length", "bit_length", "lower", "upper",
                 "initcap", "btrim", "ltrim", "rtrim", "lpad", "rpad", "left", "right", "repeat", "replace",
                 "reverse", "split_part", "strpos", "substr", "starts_with", "concat", "concat_ws", "format",
                 "quote_ident", "quote_literal", "quote_nullable", "md5", "sha224", "sha256", "sha384", "sha512",
                 "encode", "decode", "translate", "ascii", "chr", "regexp_match", "regexp_matches",
                 "regexp_replace", "regexp_split_to_array", "regexp_split_to_table", "regexp_count",
                 "regexp_instr", "regexp_like", "regexp_substr", "string_to_array", "string_to_table",
                 "array_to_string", "to_hex", "to_bin", "to_oct", "unistr", "convert", "convert_from", "convert_to",
                 "to_char", "to_date", "to_number", "to_timestamp", "casefold",
                 // numbers
                 "abs", "cbrt", "ceil", "ceiling", "degrees", "div", "exp", "factorial", "floor", "gcd", "lcm",
                 "ln", "log", "log10", "min_scale", "mod", "pi", "power", "radians", "round", "scale", "sign",
                 "sqrt", "trim_scale", "trunc", "width_bucket", "random", "random_normal", "sin", "cos", "tan",
                 "cot", "asin", "acos", "atan", "atan2", "sind", "cosd", "tand", "cotd", "asind", "acosd", "atand",
                 "atan2d", "sinh", "cosh", "tanh", "asinh", "acosh", "atanh",
                 // dates and times
                 "age", "clock_timestamp", "date_add", "date_bin", "date_part", "date_subtract", "date_trunc",
                 "isfinite", "justify_days", "justify_hours", "justify_interval", "make_date", "make_interval",
                 "make_time", "make_timestamp", "make_timestamptz", "now", "statement_timestamp", "timeofday",
                 "transaction_timestamp", "timezone", "pg_sleep", "pg_sleep_for", "pg_sleep_until",
                 // JSON
                 "to_json", "to_jsonb", "row_to_json", "array_to_json", "json_build_object", "jsonb_build_object",
                 "json_build_array", "jsonb_build_array", "json_object", "jsonb_object", "json_each", "jsonb_each",
                 "json_each_text", "jsonb_each_text", "json_array_elements", "jsonb_array_elements",
                 "json_array_elements_text", "jsonb_array_elements_text", "json_extract_path",
                 "jsonb_extract_path", "json_extract_path_text", "jsonb_extract_path_text", "jsonb_set",
                 "jsonb_set_lax", "jsonb_insert", "json_strip_nulls", "jsonb_strip_nulls", "jsonb_pretty",
                 "json_typeof", "jsonb_typeof", "json_array_length", "jsonb_array_length", "json_object_keys",
                 "jsonb_object_keys", "json_populate_record", "jsonb_populate_record", "json_populate_recordset",
                 "jsonb_populate_recordset", "json_to_record", "jsonb_to_record", "json_to_recordset",
                 "jsonb_to_recordset", "jsonb_path_query", "jsonb_path_exists", "jsonb_path_match",
                 "jsonb_path_query_array", "jsonb_path_query_first",
                 // arrays and ranges
                 "array_append", "array_cat", "array_dims", "array_fill", "array_length", "array_lower",
                 "array_upper", "array_ndims", "array_position", "array_positions", "array_prepend",
                 "array_remove", "array_replace", "array_reverse", "array_sample", "array_shuffle", "array_sort",
                 "cardinality", "unnest", "generate_series", "generate_subscripts", "isempty", "lower_inc",
                 "upper_inc", "lower_inf", "upper_inf", "range_merge", "int4range", "int8range", "numrange",
                 "tsrange", "tstzrange", "daterange", "int4multirange", "int8multirange", "nummultirange",
                 "tsmultirange", "tstzmultirange", "datemultirange",
                 // text search
                 "to_tsvector", "to_tsquery", "plainto_tsquery", "phraseto_tsquery", "websearch_to_tsquery",
                 "ts_rank", "ts_rank_cd", "ts_headline", "setweight", "strip", "numnode", "querytree",
                 "ts_rewrite", "tsvector_to_array", "array_to_tsvector",
                 // types by name, and other conversions
                 "int2", "int4", "int8", "float4", "float8", "numeric", "text", "varchar", "bpchar", "bool",
                 "date", "time", "timetz", "timestamp", "timestamptz", "interval", "json", "jsonb", "uuid", "inet",
                 "cidr", "bytea", "money", "point", "box", "circle", "lseg", "line", "path", "polygon", "name",
                 "oid", "regclass", "host", "hostmask", "masklen", "netmask", "network", "family", "abbrev",
                 "broadcast", "set_masklen", "area", "center", "diameter", "height", "width", "npoints", "radius",
                 "gen_random_uuid", "uuidv4", "uuidv7", "num_nulls", "num_nonnulls", "pg_typeof", "format_type",
                 "to_regclass", "to_regtype", "to_regproc", "to_regprocedure", "to_regnamespace", "to_regrole",
                 "to_regoper", "to_regoperator", "xpath", "xpath_exists", "xml_is_well_formed",
                 // the session and the catalogue, read only
                 "version", "current_database", "current_schema", "current_schemas", "current_setting",
                 "current_query", "pg_backend_pid", "pg_blocking_pids", "pg_safe_snapshot_blocking_pids",
                 "inet_client_addr", "inet_client_port", "inet_server_addr", "inet_server_port",
                 "pg_postmaster_start_time", "pg_conf_load_time", "pg_is_in_recovery", "pg_my_temp_schema",
                 "pg_is_other_temp_schema", "pg_listening_channels", "pg_jit_available", "txid_current",
                 "txid_current_if_assigned", "pg_current_xact_id", "pg_current_xact_id_if_assigned",
                 "pg_current_snapshot", "txid_current_snapshot", "pg_xact_status", "txid_status",
                 "obj_description", "col_description", "shobj_description", "pg_get_viewdef",
                 "pg_get_constraintdef", "pg_get_indexdef", "pg_get_functiondef", "pg_get_function_arguments",
                 "pg_get_function_result", "pg_get_function_identity_arguments", "pg_get_triggerdef",
                 "pg_get_ruledef", "pg_get_expr", "pg_get_userbyid", "pg_get_serial_sequence",
                 "pg_get_statisticsobjdef", "pg_get_partkeydef", "pg_get_keywords", "pg_table_is_visible",
                 "pg_type_is_visible", "pg_function_is_visible", "pg_has_role", "pg_column_size",
                 "pg_column_compression", "pg_size_pretty", "pg_size_bytes", "pg_relation_size",
                 "pg_total_relation_size", "pg_table_size", "pg_indexes_size", "pg_database_size",
                 "pg_tablespace_size", "pg_relation_filenode", "pg_relation_filepath", "pg_current_wal_lsn",
                 "pg_wal_lsn_diff", "pg_last_committed_xact",
                 // other sessions and the server, not this session
                 "pg_cancel_backend", "pg_terminate_backend", "pg_notify", "pg_reload_conf",
                 // sequences
                 "nextval", "currval", "setval", "lastval"})
            out.insert(QString::fromLatin1(name));
        return out;
    }();
    return names;
}

bool isSessionAdvisoryFunction(const QString &name)
{
    // Lock and unlock functions whose locks stay with the session past the end of the transaction.
    static const QSet<QString> names = {
        QStringLiteral("pg_advisory_lock"),          QStringLiteral("pg_advisory_lock_shared"),
        QStringLiteral("pg_try_advisory_lock"),      QStringLiteral("pg_try_advisory_lock_shared"),
        QStringLiteral("pg_advisory_unlock"),        QStringLiteral("pg_advisory_unlock_shared"),
        QStringLiteral("pg_advisory_unlock_all"),
    };
    return names.contains(name);
}

bool isTransactionAdvisoryFunction(const QString &name)
{
    // Transaction-level advisory locks end with their transaction, so calls to these record
    // nothing.
    return name == QLatin1String("pg_advisory_xact_lock") || name == QLatin1String("pg_advisory_xact_lock_shared")
        || name == QLatin1String("pg_try_advisory_xact_lock")
        || name == QLatin1String("pg_try_advisory_xact_lock_shared");
}

// has_table_privilege and its kin read the catalogue only.
bool isPrivilegeLookup(const QString &name)
{
    // Matches by prefix and suffix, so every has_..._privilege name counts. Example:
    // has_table_privilege.
    return name.startsWith(QLatin1String("has_")) && name.endsWith(QLatin1String("_privilege"));
}

bool isTemporarySchema(const Tok &token)
{
    if (!token.isName())
        return false;
    // A Word is already lower-case, and a quoted name is lowered here, so a quoted "PG_TEMP"
    // counts too. Example: pg_temp_3 passes, while pg_temp_ and pg_temp_x do not.
    const QString name = token.kind == SQLTokenizer::Kind::Word ? token.text : token.text.toLower();
    if (name == QLatin1String("pg_temp"))
        return true;
    if (!name.startsWith(QLatin1String("pg_temp_")))
        return false;
    const QStringView digits = QStringView(name).mid(8);
    return !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); });
}

void addOnce(QStringList &list, const QString &value)
{
    // Keeps the result lists free of duplicates, in the order names were first seen.
    if (!list.contains(value))
        list.append(value);
}

// Reads one statement's tokens and records its effects in out. t refers to the vector that of()
// builds for that statement, which lives until the read() call ends.
class Reader
{
public:
    Reader(const std::vector<Tok> &tokens, SessionEffects &out)
        : t(tokens)
        , out(out)
    {
    }

    void read()
    {
        // A statement of comments alone has no tokens and records nothing.
        if (t.empty())
            return;
        size_t first = 0;
        // A statement in parentheses ((SELECT ...)) runs expressions.
        while (first < t.size() && t[first].isSymbol('('))
            ++first;
        // A statement opened by parentheses is not dispatched on a word. Only its calls are
        // checked.
        if (first > 0) {
            scanCalls(first);
            return;
        }
        const QString &word = t[0].text;
        // A statement that starts with anything but a word is not recognised and records nothing.
        if (t[0].kind != SQLTokenizer::Kind::Word) {
            return;
        } else if (word == QLatin1String("set")) {
            readSet(1);
        } else if (word == QLatin1String("reset")) {
            readReset();
        } else if (word == QLatin1String("discard")) {
            readDiscard();
        } else if (word == QLatin1String("create")) {
            readCreate();
        } else if (word == QLatin1String("drop") || word == QLatin1String("alter")) {
            // Any DROP or ALTER sets the flag without reading further.
            out.dropsOrAlters = true;
        } else if (word == QLatin1String("prepare")) {
            out.preparedStatements = true;
            // Calls in the prepared query are checked as well.
            scanCalls(1);
        } else if (word == QLatin1String("deallocate")) {
            out.preparedStatements = true;
        } else if (word == QLatin1String("listen") || word == QLatin1String("unlisten")) {
            out.listening = true;
        } else if (word == QLatin1String("declare")) {
            readDeclare();
        } else if (word == QLatin1String("close")) {
            out.holdCursors = true;
        } else if (word == QLatin1String("do") || word == QLatin1String("call") || word == QLatin1String("load")) {
            // The code that DO, CALL or LOAD runs cannot be read here, so the keyword itself is
            // recorded as an unknown call.
            possiblyChanged(word);
        } else if (word == QLatin1String("select") || word == QLatin1String("with")) {
            // Looks for INTO TEMP first, then checks the calls in the query.
            readSelectInto();
            scanCalls(1);
        } else if (word == QLatin1String("values") || word == QLatin1String("table") || word == QLatin1String("insert")
                   || word == QLatin1String("update") || word == QLatin1String("delete")
                   || word == QLatin1String("merge") || word == QLatin1String("explain")
                   || word == QLatin1String("copy")) {
            // For these statements only the calls they contain are checked.
            scanCalls(1);
        }
    }

private:
    bool wordAt(size_t i, const char *word) const
    {
        // Bounds-checked, so looking past the last token gives false rather than reading out of
        // range.
        return i < t.size() && t[i].isWord(QLatin1StringView(word));
    }

    void possiblyChanged(const QString &what)
    {
        out.possiblyChanged = true;
        addOnce(out.unknownCalls, what);
    }

    void setting(const QString &name, bool local)
    {
        addOnce(local ? out.localSettingsSet : out.settingsSet, name);
    }

    // A (possibly qualified) setting name from i; empty when none stands there.
    QString nameAt(size_t i) const
    {
        // Joins dotted name parts, each lower-cased. Example: "SET my.Opt = 1" gives my.opt. A dot
        // not followed by a name ends the name before it.
        QStringList parts;
        while (i < t.size() && t[i].isName()) {
            parts << t[i].text.toLower();
            if (i + 2 < t.size() && t[i + 1].isSymbol('.') && t[i + 2].isName())
                i += 2;
            else
                break;
        }
        return parts.join(QLatin1Char('.'));
    }

    void readSet(size_t i)
    {
        bool local = false;
        // LOCAL lasts for the transaction. SESSION is the default and is only skipped when it does
        // not begin SESSION AUTHORIZATION or SESSION CHARACTERISTICS.
        if (wordAt(i, "local")) {
            local = true;
            ++i;
        } else if (wordAt(i, "session") && !wordAt(i + 1, "authorization") && !wordAt(i + 1, "characteristics")) {
            ++i;
        }
        // "SET" or "SET LOCAL" with nothing after it records nothing.
        if (i >= t.size())
            return;
        // SET ROLE and SET SESSION AUTHORIZATION change who the session acts as.
        if (wordAt(i, "role") || (wordAt(i, "session") && wordAt(i + 1, "authorization"))) {
            out.identity = true;
        } else if (wordAt(i, "session") && wordAt(i + 1, "characteristics")) {
            // SET SESSION CHARACTERISTICS AS TRANSACTION maps each option onto its
            // default_transaction_ setting. These are always recorded as session-wide, and each at
            // most once.
            for (size_t j = i + 2; j < t.size(); ++j) {
                if (wordAt(j, "isolation"))
                    setting(QStringLiteral("default_transaction_isolation"), false);
                else if (wordAt(j, "read") && (wordAt(j + 1, "only") || wordAt(j + 1, "write")))
                    setting(QStringLiteral("default_transaction_read_only"), false);
                else if (wordAt(j, "deferrable"))
                    setting(QStringLiteral("default_transaction_deferrable"), false);
            }
        } else if (wordAt(i, "transaction") || wordAt(i, "constraints")) {
            // Lasts for the transaction being set up.
        } else if (wordAt(i, "time") && wordAt(i + 1, "zone")) {
            // Special SET forms are recorded under the setting name they change, keeping LOCAL
            // where it was written.
            setting(QStringLiteral("timezone"), local);
        } else if (wordAt(i, "schema")) {
            setting(QStringLiteral("search_path"), local);
        } else if (wordAt(i, "names")) {
            setting(QStringLiteral("client_encoding"), local);
        } else if (wordAt(i, "xml") && wordAt(i + 1, "option")) {
            setting(QStringLiteral("xmloption"), local);
        } else if (wordAt(i, "seed")) {
            // SET SEED changes the random state, which has no setting name, so it is recorded as
            // an unknown change.
            possiblyChanged(QStringLiteral("set seed"));
        } else {
            // The general form. Example: "SET LOCAL work_mem = '64MB'" adds work_mem to
            // localSettingsSet. A name of role or session_authorization counts as an identity
            // change instead.
            const QString name = nameAt(i);
            if (name == QLatin1String("role") || name == QLatin1String("session_authorization"))
                out.identity = true;
            else if (!name.isEmpty())
                setting(name, local);
        }
    }

    void readReset()
    {
        // RESET ALL is a flag of its own rather than a list of names.
        if (wordAt(1, "all")) {
            out.resetAll = true;
        } else if (wordAt(1, "role") || (wordAt(1, "session") && wordAt(2, "authorization"))) {
            out.identity = true;
        } else if (wordAt(1, "time") && wordAt(2, "zone")) {
            addOnce(out.settingsReset, QStringLiteral("timezone"));
        } else if (wordAt(1, "transaction")) {
            // RESET TRANSACTION ISOLATION LEVEL: the transaction's own.
        } else {
            // RESET ROLE is handled above. This branch catches session_authorization written as a
            // setting name.
            const QString name = nameAt(1);
            if (name == QLatin1String("session_authorization"))
                out.identity = true;
            else if (!name.isEmpty())
                addOnce(out.settingsReset, name);
        }
    }

    void readDiscard()
    {
        // DISCARD ALL clears settings, identity, temporary objects, prepared statements,
        // listening, advisory locks and cursors, so every matching flag is set. Other DISCARD
        // forms except TEMP record nothing.
        if (wordAt(1, "all")) {
            out.discardAll = true;
            out.resetAll = true;
            out.identity = true;
            out.temporaryObjects = true;
            out.preparedStatements = true;
            out.listening = true;
            out.advisoryLocks = true;
            out.holdCursors = true;
        } else if (wordAt(1, "temp") || wordAt(1, "temporary")) {
            out.temporaryObjects = true;
        }
    }

    void readCreate()
    {
        // Skips OR REPLACE and GLOBAL or LOCAL to reach a TEMP or TEMPORARY word.
        size_t i = 1;
        if (wordAt(i, "or") && wordAt(i + 1, "replace"))
            i += 2;
        if (wordAt(i, "global") || wordAt(i, "local"))
            ++i;
        if (wordAt(i, "temp") || wordAt(i, "temporary"))
            out.temporaryObjects = true;
        // A name qualified by the temporary schema also creates a temporary object. Example:
        // "CREATE TABLE pg_temp.t (x int)".
        for (size_t j = 1; j + 1 < t.size(); ++j) {
            if (isTemporarySchema(t[j]) && t[j + 1].isSymbol('.')) {
                out.temporaryObjects = true;
                break;
            }
        }
        // CREATE TABLE ... AS and CREATE MATERIALIZED VIEW ... AS run their
        // query now; a view's query and other definitions run later, if ever.
        bool runsQuery = false;
        // Looks at up to four tokens for TABLE or MATERIALIZED VIEW and stops at the first
        // non-word. Example: "CREATE TEMP TABLE" finds TABLE one token after i.
        for (size_t j = i; j < t.size() && j < i + 4; ++j) {
            if (wordAt(j, "table") || (wordAt(j, "materialized") && wordAt(j + 1, "view"))) {
                runsQuery = true;
                break;
            }
            if (t[j].kind != SQLTokenizer::Kind::Word)
                break;
        }
        if (!runsQuery)
            return;
        // Only an AS outside parentheses starts the query, so AS inside the column definitions is
        // passed over. Calls are scanned from after it.
        int depth = 0;
        for (size_t j = i; j < t.size(); ++j) {
            if (t[j].isSymbol('('))
                ++depth;
            else if (t[j].isSymbol(')'))
                --depth;
            else if (depth == 0 && wordAt(j, "as")) {
                scanCalls(j + 1);
                return;
            }
        }
    }

    void readDeclare()
    {
        // Options stand before FOR. WITH HOLD keeps the cursor open past commit.
        for (size_t i = 1; i < t.size(); ++i) {
            if (wordAt(i, "for"))
                break;
            if (wordAt(i, "with") && wordAt(i + 1, "hold"))
                out.holdCursors = true;
        }
        scanCalls(1);
    }

    // SELECT ... INTO [TEMP | TEMPORARY] [TABLE] name.
    void readSelectInto()
    {
        // An INTO TEMP or INTO TEMPORARY anywhere in the statement counts.
        for (size_t i = 0; i + 1 < t.size(); ++i) {
            if (wordAt(i, "into") && (wordAt(i + 1, "temp") || wordAt(i + 1, "temporary")))
                out.temporaryObjects = true;
        }
    }

    // Where the parenthesis at open closes; t.size() when it does not.
    size_t closing(size_t open) const
    {
        // Counts depth from the opening parenthesis. An unbalanced list returns t.size(), and
        // wordAt then reports false past it.
        int depth = 0;
        for (size_t i = open; i < t.size(); ++i) {
            if (t[i].isSymbol('('))
                ++depth;
            else if (t[i].isSymbol(')') && --depth == 0)
                return i;
        }
        return t.size();
    }

    // The arguments of the call whose parenthesis opens at open, each as its
    // tokens.
    std::vector<std::vector<Tok>> arguments(size_t open) const
    {
        // Starts with one empty argument, so "f()" gives one empty list. Example: f(a, g(b, c))
        // gives [a] and [g ( b , c )], because commas inside nested parentheses do not split.
        std::vector<std::vector<Tok>> out(1);
        int depth = 0;
        for (size_t i = open + 1; i < t.size(); ++i) {
            if (t[i].isSymbol('(')) {
                ++depth;
            } else if (t[i].isSymbol(')')) {
                // A closing parenthesis at depth 0 is the one that ends the call. It is not added
                // to the last argument.
                if (depth-- == 0)
                    break;
            } else if (depth == 0 && t[i].isSymbol(',')) {
                out.emplace_back();
                continue;
            }
            out.back().push_back(t[i]);
        }
        return out;
    }

    void readSetConfig(size_t open, const QString &written)
    {
        const auto args = arguments(open);
        // The name is known only when the first argument is a single plain literal. An expression
        // or an empty name is recorded as an unknown change.
        const std::optional<QString> name = args.size() >= 1 && args[0].size() == 1 ? plainLiteral(args[0][0])
                                                                                    : std::nullopt;
        if (!name || name->isEmpty()) {
            possiblyChanged(written);
            return;
        }
        const QString lower = name->toLower();
        // set_config on role or session_authorization changes identity, just as SET does.
        if (lower == QLatin1String("role") || lower == QLatin1String("session_authorization")) {
            out.identity = true;
            return;
        }
        // Only a third argument written as true sets the value for the
        // transaction alone; anything else may set it for the session.
        bool local = false;
        // Example: set_config('x', '1', true) or set_config('x', '1', 'on') gives a local setting.
        // A missing or computed third argument leaves it session-wide.
        if (args.size() >= 3 && args[2].size() == 1) {
            const Tok &flag = args[2][0];
            const std::optional<QString> text = plainLiteral(flag);
            local = flag.isWord(QLatin1StringView("true"))
                || (text
                    && QStringList{QStringLiteral("t"), QStringLiteral("true"), QStringLiteral("on"),
                                   QStringLiteral("yes"), QStringLiteral("y"), QStringLiteral("1")}
                           .contains(text->trimmed().toLower()));
        }
        setting(lower, local);
    }

    // Every call from position from on.
    void scanCalls(size_t from)
    {
        // Candidates are a name directly followed by "(". The loop stops one before the end
        // because the "(" must exist.
        for (size_t i = from; i + 1 < t.size(); ++i) {
            if (!t[i].isName() || !t[i + 1].isSymbol('('))
                continue;
            // The qualified name that ends at i.
            size_t start = i;
            // Walks back over dotted parts. Example: in "pg_catalog.now(", start ends at
            // pg_catalog and i at now.
            while (start >= 2 && t[start - 1].isSymbol('.') && t[start - 2].isName())
                start -= 2;
            const QString name = t[i].text;
            const bool qualified = start < i;
            // An unqualified plain word from the keyword set is not a call. Example: "IN (",
            // "VALUES (". Qualified or quoted names are always candidates.
            if (!qualified && t[i].kind == SQLTokenizer::Kind::Word && keywordsBeforeParens().contains(name))
                continue;
            if (start > 0) {
                const Tok &before = t[start - 1];
                // A cast's type, a column list after a table or an alias.
                if (before.isSymbol(')') || before.isSymbol(']') || before.isSymbol('.'))
                    continue;
                // A name right after "::" is a cast's type with its modifier. Example:
                // x::mytype(3).
                if (before.isSymbol(':') && start >= 2 && t[start - 2].isSymbol(':'))
                    continue;
                // Example: in "CREATE INDEX i (", the word "index" names i, so i is not treated as
                // a call.
                if (before.kind == SQLTokenizer::Kind::Word && namingWords().contains(before.text))
                    continue;
            }
            // WITH name (columns) AS (...): a query's column list.
            const size_t close = closing(i + 1);
            // A name with a parenthesised list followed by AS (, AS MATERIALIZED or AS NOT is a
            // WITH query's column list.
            if (wordAt(close + 1, "as")
                && (close + 2 < t.size()
                    && (t[close + 2].isSymbol('(') || wordAt(close + 2, "materialized") || wordAt(close + 2, "not"))))
                continue;
            QString schema;
            if (qualified)
                schema = t[start].kind == SQLTokenizer::Kind::Word ? t[start].text : t[start].text.toLower();
            QString written;
            // The name as written, with quoted parts already unquoted. Example: s.f gives "s.f",
            // which is what unknownCalls receives.
            for (size_t j = start; j <= i; ++j)
                written += t[j].text;
            // The function sets here describe pg_catalog names, so any other schema, or a longer
            // chain, is recorded as an unknown call.
            if (qualified && (start + 2 != i || schema != QLatin1String("pg_catalog"))) {
                possiblyChanged(written);
                continue;
            }
            // set_config is read for its setting name and setseed counts as a change. Any
            // remaining name outside the read-only sets, the transaction lock functions and the
            // privilege lookups is recorded as possibly changing the session.
            if (name == QLatin1String("set_config"))
                readSetConfig(i + 1, written);
            else if (isSessionAdvisoryFunction(name))
                out.advisoryLocks = true;
            else if (name == QLatin1String("setseed"))
                possiblyChanged(written);
            else if (!isTransactionAdvisoryFunction(name) && !sideEffectFreeFunctions().contains(name)
                     && !isPrivilegeLookup(name))
                possiblyChanged(written);
        }
    }

    const std::vector<Tok> &t;
    SessionEffects &out;
};

} // namespace

SessionEffects SessionEffects::of(QStringView text)
{
    SessionEffects out;
    // Every statement's Reader writes into the same out, so the effects of a script add up.
    for (const QString &statement : StatementSplitter::splitStatements(text.toString()))
        Reader(tokensOf(statement), out).read();
    return out;
}

bool SessionEffects::isEmpty() const
{
    // possiblyChanged() in this file is the only code shown that adds to unknownCalls, and it sets
    // the flag at the same time, so checking the flag covers that list.
    return settingsSet.isEmpty() && localSettingsSet.isEmpty() && settingsReset.isEmpty() && !resetAll
        && !discardAll && !touchesServerState() && !dropsOrAlters && !possiblyChanged;
}

bool SessionEffects::touchesServerState() const
{
    // These fields describe state the server keeps for the session beyond settings.
    return identity || temporaryObjects || preparedStatements || listening || advisoryLocks || holdCursors;
}
