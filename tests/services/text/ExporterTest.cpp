#include "models/ExactText.h"
#include "services/text/Exporter.h"
#include "services/sql/SQLBuilder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ostream>

namespace {

const OptionalText null;

QString cell(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

struct CsvCase
{
    const char *name;
    QStringList columns;
    std::vector<RowValues> rows;
    const char *expected;
};

void PrintTo(const CsvCase &c, std::ostream *os)
{
    *os << c.name;
}

class ExporterCsv : public ::testing::TestWithParam<CsvCase>
{};

TEST_P(ExporterCsv, WritesExactBytes)
{
    const CsvCase &c = GetParam();
    ResultRows rows(c.columns.size());
    for (const RowValues &r : c.rows)
        rows.appendRow(r);
    EXPECT_EQ(Exporter::csvUtf8(c.columns, rows), QByteArray(c.expected));
    EXPECT_EQ(Exporter::csv(c.columns, rows), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExporterCsv,
    ::testing::Values(
        CsvCase{"QuotesCommaQuoteAndLineFeed",
                {"id", "note"},
                {{cell("1"), cell("hello, \"world\"\nline2")}, {cell("2"), null}},
                "id,note\n1,\"hello, \"\"world\"\"\nline2\"\n2,\n"},
        CsvCase{"NullAndEmptyTextAreBothEmptyFields", {"a", "b", "c"}, {{null, cell(""), cell("x")}}, "a,b,c\n,,x\n"},
        CsvCase{"LoneCarriageReturnIsQuoted", {"a"}, {{cell("\r")}}, "a\n\"\r\"\n"},
        CsvCase{"BlanksAreNotQuoted", {"a"}, {{cell("  padded  ")}}, "a\n  padded  \n"},
        CsvCase{"HeaderFieldsAreQuotedToo", {"a,b", "say \"hi\""}, {}, "\"a,b\",\"say \"\"hi\"\"\"\n"},
        CsvCase{"OnlyQuotes", {"q"}, {{cell("\"\"")}}, "q\n\"\"\"\"\"\"\n"},
        CsvCase{"NonAsciiUnchanged", {"名前"}, {{cell("Zoë, 東京")}}, "名前\n\"Zoë, 東京\"\n"},
        CsvCase{"ColumnsWithoutRows", {"id", "name"}, {}, "id,name\n"},
        CsvCase{"NothingAtAll", {}, {}, "\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ExporterCsvShape, RowWritesItsOwnValuesWhateverTheColumnCount)
{
    // A row contributes exactly its own values, also when the header is
    // shorter or longer.
    const ResultRows wide{{cell("1"), cell("2"), cell("3")}};
    EXPECT_EQ(Exporter::csvUtf8({"a"}, wide), QByteArray("a\n1,2,3\n"));
    const ResultRows narrow{{cell("1")}};
    EXPECT_EQ(Exporter::csvUtf8({"a", "b", "c"}, narrow), QByteArray("a,b,c\n1\n"));
}

TEST(ExporterJson, PrettyPrintsWithSortedKeysAndUnescapedSlashes)
{
    const ResultRows rows{{cell("1"), null, cell("a/b \"q\" \\ \t\n\x01 é 東")}, {cell("2"), cell(""), null}};
    const QByteArray expected = "[\n"
                                "  {\n"
                                "    \"id\" : \"1\",\n"
                                "    \"name\" : null,\n"
                                "    \"path\" : \"a/b \\\"q\\\" \\\\ \\t\\n\\u0001 é 東\"\n"
                                "  },\n"
                                "  {\n"
                                "    \"id\" : \"2\",\n"
                                "    \"name\" : \"\",\n"
                                "    \"path\" : null\n"
                                "  }\n"
                                "]";
    EXPECT_EQ(Exporter::jsonUtf8({"path", "id", "name"}, ResultRows{{cell("a/b \"q\" \\ \t\n\x01 é 東"), cell("1"), null},
                                                                     {null, cell("2"), cell("")}}),
              expected);
    EXPECT_EQ(Exporter::jsonUtf8({"id", "name", "path"}, rows), expected);

    // And it is JSON that reads back to the same values.
    const QJsonDocument doc = QJsonDocument::fromJson(expected);
    ASSERT_TRUE(doc.isArray());
    EXPECT_EQ(doc.array().at(0).toObject().value("path").toString(), cell("a/b \"q\" \\ \t\n\x01 é 東"));
    EXPECT_TRUE(doc.array().at(0).toObject().value("name").isNull());
}

TEST(ExporterJson, EdgeShapes)
{
    // No rows: an empty array in the pretty-printed form.
    EXPECT_EQ(Exporter::jsonUtf8({"id"}, ResultRows(1)), QByteArray("[\n\n]"));
    // A row of NULLs gives only null members.
    EXPECT_EQ(Exporter::jsonUtf8({"b", "a"}, ResultRows{{null, null}}),
              QByteArray("[\n  {\n    \"a\" : null,\n    \"b\" : null\n  }\n]"));
    // Columns past the row's end are null; values past the last column are
    // left out.
    EXPECT_EQ(Exporter::jsonUtf8({"a", "b"}, ResultRows{{cell("1")}}),
              QByteArray("[\n  {\n    \"a\" : \"1\",\n    \"b\" : null\n  }\n]"));
    EXPECT_EQ(Exporter::jsonUtf8({"a"}, ResultRows{{cell("1"), cell("2")}}), QByteArray("[\n  {\n    \"a\" : \"1\"\n  }\n]"));
    // Two columns of one name: one member holding the later value.
    EXPECT_EQ(Exporter::jsonUtf8({"x", "x"}, ResultRows{{cell("first"), cell("second")}}),
              QByteArray("[\n  {\n    \"x\" : \"second\"\n  }\n]"));
    // Keys order by Unicode scalar value: upper case before lower case,
    // non-ASCII last.
    EXPECT_EQ(Exporter::jsonUtf8({"é", "b", "B"}, ResultRows{{cell("1"), cell("2"), cell("3")}}),
              QByteArray("[\n  {\n    \"B\" : \"3\",\n    \"b\" : \"2\",\n    \"é\" : \"1\"\n  }\n]"));
}

TEST(ExporterInsert, WritesOneStatementPerRow)
{
    const ResultRows rows{{cell("1"), cell("O'Brien"), null}, {cell("2"), cell("C:\\path\\'x'"), cell("")}};
    EXPECT_EQ(Exporter::insertStatements("\"public\".\"users\"", {"id", "name", "we\"ird"}, rows),
              cell("INSERT INTO \"public\".\"users\" (\"id\", \"name\", \"we\"\"ird\") VALUES ('1', 'O''Brien', NULL);\n"
                "INSERT INTO \"public\".\"users\" (\"id\", \"name\", \"we\"\"ird\") VALUES ('2', "
                "'C:\\path\\''x''', '');"));
    EXPECT_EQ(Exporter::insertStatements("my_table", {"a"}, ResultRows(1)), QString());
    // Every value of the row is written, whatever the number of columns.
    EXPECT_EQ(Exporter::insertStatements("my_table", {"a"}, ResultRows{{cell("1"), cell("2")}}),
              cell("INSERT INTO my_table (\"a\") VALUES ('1', '2');"));
}

// Columns the server fills by itself: the text must run as it stands.
TEST(ExporterInsert, LeavesGeneratedColumnsToTheServer)
{
    using G = ColumnGeneration;
    const ResultRows row{{cell("1"), cell("2"), cell("4"), null}};
    const QStringList columns{"id", "x", "twice", "note"};
    struct Case
    {
        QList<G> generation;
        const char *expected;
    };
    const Case cases[] = {
        {{}, "INSERT INTO t (\"id\", \"x\", \"twice\", \"note\") VALUES ('1', '2', '4', NULL);"},
        {{G::None, G::None, G::Stored},
         "INSERT INTO t (\"id\", \"x\", \"note\") VALUES ('1', '2', NULL);"},
        {{G::IdentityAlways, G::None, G::Stored, G::None},
         "INSERT INTO t (\"id\", \"x\", \"note\") OVERRIDING SYSTEM VALUE VALUES ('1', '2', NULL);"},
        {{G::IdentityByDefault, G::None, G::None, G::None},
         "INSERT INTO t (\"id\", \"x\", \"twice\", \"note\") VALUES ('1', '2', '4', NULL);"},
        // Nothing left to give: the server fills the whole row.
        {{G::Stored, G::Stored, G::Stored, G::Stored}, "INSERT INTO t DEFAULT VALUES;"},
    };
    for (const Case &c : cases) {
        const QString sql = Exporter::insertStatements("t", columns, row, c.generation);
        EXPECT_EQ(sql, cell(c.expected));
    }
    // Every row, the same way.
    EXPECT_EQ(Exporter::insertStatements("t", {"a", "g"}, ResultRows{{cell("1"), cell("x")}, {null, cell("y")}},
                                         {G::IdentityAlways, G::Stored}),
              cell("INSERT INTO t (\"a\") OVERRIDING SYSTEM VALUE VALUES ('1');\n"
                   "INSERT INTO t (\"a\") OVERRIDING SYSTEM VALUE VALUES (NULL);"));
}

TEST(ExporterInsert, QuotesExactlyAsTheSqlBuilder)
{
    const QStringList texts = {cell(""), cell("plain"), cell("'"), cell("''"), cell("\""), cell("a\\'b"), cell("line\nbreak"),
                               cell("東京 'ü' \"ß\""), cell("😀'")};
    for (const QString &text : texts) {
        const QString sql = Exporter::insertStatements("my_table", {text}, ResultRows{{text}});
        EXPECT_EQ(sql, "INSERT INTO my_table (" + SQLBuilder::quoteIdentifier(text) + ") VALUES ("
                           + SQLBuilder::quoteLiteral(text) + ");")
            << text.toStdString();
    }
    // Values holding bytes of a SQL_ASCII database that are not UTF-8.
    for (const QByteArray &bytes : {QByteArray("caf\xe9 'x' \\"), QByteArray("\xff")}) {
        ResultRows rows(1);
        rows.appendCell(bytes);
        EXPECT_EQ(Exporter::insertStatements("my_table", {"c"}, rows),
                  "INSERT INTO my_table (\"c\") VALUES (" + SQLBuilder::quoteLiteral(ExactText::fromBytes(bytes)) + ");");
    }
}

TEST(ExporterBytes, FilesAreUtf8AndInsertTextKeepsTheServersBytes)
{
    // What ExportMenu collects from a SQL_ASCII table: the cells' own bytes.
    ResultRows rows(3);
    rows.appendCell("caf\xe9");
    rows.appendCell("a,\xff");
    rows.appendCell("ok");
    qsizetype replaced = -1;
    EXPECT_EQ(Exporter::csvUtf8({"k", "v", "w"}, rows, {}, &replaced),
              QByteArray("k,v,w\ncaf\xEF\xBF\xBD,\"a,\xEF\xBF\xBD\",ok\n"));
    EXPECT_EQ(replaced, 2);
    replaced = -1;
    EXPECT_EQ(Exporter::jsonUtf8({"k"}, rows, {}, &replaced), QByteArray("[\n  {\n    \"k\" : \"caf\xEF\xBF\xBD\"\n  }\n]"));
    EXPECT_EQ(replaced, 1); // only what the file holds
    EXPECT_EQ(Exporter::insertStatementsUtf8("t", {"k", "v", "w"}, rows),
              QByteArray("INSERT INTO t (\"k\", \"v\", \"w\") VALUES (E'caf\\xe9', E'a,\\xff', 'ok');"));
}

// CSV and JSON write the server's text in the grid's form by the column's
// type, typed text as typed; INSERT text writes the bytes either way.
TEST(ExporterForms, ServerTextIsRenderedAndTypedTextIsNot)
{
    using K = ValueRenderer::Kind;
    Exporter::Rows rows = ResultRows{{cell("t"), cell("2024-03-05 09:07:09.250123-05"), cell("1")},
                                     {cell("f"), cell("2024-03-05 10:00:00-05"), null}};
    // The second row's first two cells were typed by the user.
    rows.typed[1] = {{0, cell("t")}, {1, cell("2024-03-05 10:00")}};
    Exporter::Forms forms;
    forms.columnKinds = {K::Bool, K::TimestampTz}; // the third column: as sent
    EXPECT_EQ(Exporter::csvUtf8({"b", "at", "n"}, rows, forms),
              QByteArray("b,at,n\ntrue,2024-03-05T14:07:09.250123Z,1\nt,2024-03-05 10:00,\n"));
    EXPECT_EQ(Exporter::jsonUtf8({"b"}, rows, forms),
              QByteArray("[\n  {\n    \"b\" : \"true\"\n  },\n  {\n    \"b\" : \"t\"\n  }\n]"));
    EXPECT_EQ(Exporter::insertStatements("t", {"b", "at", "n"}, rows),
              cell("INSERT INTO t (\"b\", \"at\", \"n\") VALUES ('t', '2024-03-05 09:07:09.250123-05', '1');\n"
                   "INSERT INTO t (\"b\", \"at\", \"n\") VALUES ('t', '2024-03-05 10:00', NULL);"));
}

} // namespace

namespace {

// Rows shown in another order than stored, one of them with typed cells.
Exporter::Rows shuffledRows()
{
    ResultRows stored(2);
    for (int i = 0; i < 40; ++i) {
        stored.appendCell(QByteArray::number(i));
        if (i % 3 == 0)
            stored.appendNull();
        else
            stored.appendCell("text, \"" + QByteArray(i, 'x') + "\"\n");
    }
    Exporter::Rows rows(stored);
    for (int i = 39; i >= 0; --i)
        rows.order.push_back(i);
    rows.typed[2] = {{1, cell("typed")}};
    rows.typed[5] = {{0, null}};
    return rows;
}

} // namespace

// Pieces of any size, joined, are the whole text; each piece ends on a row,
// and the row ends it reports cut the text row by row.
TEST(ExporterPieces, JoinedPiecesAreTheWholeTextCutAtRows)
{
    const Exporter::Rows rows = shuffledRows();
    const QStringList columns{"id", "note"};
    for (const Exporter::Format format : {Exporter::Format::Csv, Exporter::Format::Json}) {
        const QByteArray whole = format == Exporter::Format::Csv ? Exporter::csvUtf8(columns, rows)
                                                                 : Exporter::jsonUtf8(columns, rows);
        // The shown order and the typed cells are what the text holds.
        EXPECT_TRUE(whole.contains(format == Exporter::Format::Csv ? "id,note\n39," : "\"id\" : \"39\""));
        EXPECT_TRUE(whole.contains("typed"));
        for (const qsizetype maxBytes : {qsizetype(1), qsizetype(100), qsizetype(1000), qsizetype(1) << 20}) {
            SCOPED_TRACE(maxBytes);
            Exporter::TextPieces pieces(format, columns, rows, {});
            QByteArray joined;
            qsizetype rowsSeen = 0;
            while (!pieces.atEnd()) {
                std::vector<qsizetype> rowEnds;
                const QByteArray piece = pieces.next(maxBytes, &rowEnds);
                ASSERT_FALSE(rowEnds.empty());
                if (maxBytes == 1) {
                    EXPECT_EQ(rowEnds.size(), 1u);
                }
                rowsSeen += qsizetype(rowEnds.size());
                EXPECT_EQ(pieces.rowsDone(), rowsSeen);
                // Up to a row's end, the text is that of the rows before it.
                const qsizetype lastEnd = joined.size() + rowEnds.back();
                joined += piece;
                EXPECT_EQ(whole.left(lastEnd), joined.left(lastEnd));
            }
            EXPECT_EQ(joined, whole);
            EXPECT_EQ(rowsSeen, rows.rowCount());
        }
    }
}
