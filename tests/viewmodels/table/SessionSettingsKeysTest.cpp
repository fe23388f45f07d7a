#include "TableTabFixture.h"

#include "services/sql/SQLBuilder.h"
#include "support/PgTestServer.h"
#include "support/RunTask.h"

// A user's SET in a query tab shares the table tab's session. Settings that
// change how a key is written as text (or how its literal reads back) must
// never make an edit land on another row, and the user keeps what was set.
class SessionSettingsKeysTest : public TableTabFixture
{
protected:
    // The database's own default rounds floats; the application sets its
    // session value when it connects, so RESET ALL and DISCARD ALL bring the
    // rounding back.
    void SetUp() override
    {
        TableTabFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        execElsewhere(QStringLiteral("ALTER DATABASE ") + SQLBuilder::quoteIdentifier(m_database)
                      + QStringLiteral(" SET extra_float_digits = 0"));
        TestTask::run(m_app->db().connect(m_config, QString()));
    }

    // public.<table>(k <type> PRIMARY KEY, note text) holding keyA with note
    // "a" and keyB with note "b".
    void createKeyed(const QString &table, const QString &type, const QString &keyA, const QString &keyB)
    {
        execElsewhere(QStringLiteral("CREATE TABLE public.%1 (k %2 PRIMARY KEY, note text); "
                                     "INSERT INTO public.%1 VALUES (%3, 'a'), (%4, 'b')")
                          .arg(table, type, keyA, keyB));
    }

    static qsizetype rowWithNote(const TableTabModel &model, const QString &note)
    {
        for (qsizetype r = 0; r < model.rows().rowCount(); ++r) {
            if (model.displayValue(r, 1) == note)
                return r;
        }
        return -1;
    }

    // Both notes as the server holds them, read on a session of its own:
    // "a,b" when nothing changed.
    QString notesOnServer(const QString &table, const QString &keyA, const QString &keyB)
    {
        return PgTestServer::scalar(m_database, QStringLiteral("SELECT (SELECT note FROM public.%1 WHERE k = %2) || ',' "
                                                               "|| (SELECT note FROM public.%1 WHERE k = %3)")
                                                    .arg(table, keyA, keyB));
    }

    QString setting(const QString &name) { return scalar(QStringLiteral("SHOW ") + name).value_or(QString()); }
};

TEST_F(SessionSettingsKeysTest, AnEditLandsOnItsOwnRowWhateverTheSessionSet)
{
    struct Case
    {
        const char *name;
        QString type;
        QString keyA;
        QString keyB; // the row edited
        QStringList beforeOpen;   // run from a query tab before the table is opened
        QStringList beforeCommit; // run from a query tab once the edit is staged
        QString setting;          // the user's setting, kept as set
        QString settingValue;
    };
    const QString floatA = QStringLiteral("0.1");
    const QString floatB = QStringLiteral("'0.10000000000000002'");
    const QString realB = QStringLiteral("'0.10000001'");
    const QList<Case> cases{
        {"SET extra_float_digits = 0", QStringLiteral("float8"), floatA, floatB,
         {QStringLiteral("SET extra_float_digits = 0")}, {}, QStringLiteral("extra_float_digits"), QStringLiteral("0")},
        {"RESET ALL to a database default of 0", QStringLiteral("float8"), floatA, floatB, {QStringLiteral("RESET ALL")},
         {}, QStringLiteral("extra_float_digits"), QStringLiteral("0")},
        {"DISCARD ALL to a database default of 0", QStringLiteral("float8"), floatA, floatB,
         {QStringLiteral("DISCARD ALL")}, {}, QStringLiteral("extra_float_digits"), QStringLiteral("0")},
        {"real keys", QStringLiteral("real"), QStringLiteral("'0.1'"), realB, {QStringLiteral("SET extra_float_digits = -1")}, {},
         QStringLiteral("extra_float_digits"), QStringLiteral("-1")},
        {"DateStyle SQL, DMY at load, ISO, MDY at commit", QStringLiteral("date"), QStringLiteral("'2024-05-03'"),
         QStringLiteral("'2024-03-05'"), {QStringLiteral("SET DateStyle = 'SQL, DMY'")},
         {QStringLiteral("SET DateStyle = 'ISO, MDY'")}, QStringLiteral("DateStyle"), QStringLiteral("ISO, MDY")},
        {"DateStyle SQL, DMY between load and commit", QStringLiteral("timestamp"),
         QStringLiteral("'2024-05-03 10:00'"), QStringLiteral("'2024-03-05 10:00'"), {},
         {QStringLiteral("SET DateStyle = 'SQL, DMY'")}, QStringLiteral("DateStyle"), QStringLiteral("SQL, DMY")},
        {"IntervalStyle sql_standard at load", QStringLiteral("interval"), QStringLiteral("'-1 days +02:00:00'"),
         QStringLiteral("'-1 days -02:00:00'"), {QStringLiteral("SET IntervalStyle = 'sql_standard'")},
         {QStringLiteral("RESET IntervalStyle")}, QStringLiteral("IntervalStyle"), QStringLiteral("postgres")},
        {"array_nulls off at commit", QStringLiteral("text[]"), QStringLiteral("ARRAY['x', 'NULL']"),
         QStringLiteral("ARRAY['x', NULL]"), {}, {QStringLiteral("SET array_nulls = off")},
         QStringLiteral("array_nulls"), QStringLiteral("off")},
        {"TimeZone changed between load and commit", QStringLiteral("timestamptz"),
         QStringLiteral("'2024-03-05 10:00+00'"), QStringLiteral("'2024-03-05 10:00+09'"),
         {QStringLiteral("SET TimeZone = 'Asia/Tokyo'")}, {QStringLiteral("SET TimeZone = 'America/New_York'")},
         QStringLiteral("TimeZone"), QStringLiteral("America/New_York")},
    };

    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString table = QStringLiteral("k%1").arg(index++);
        createKeyed(table, c.type, c.keyA, c.keyB);
        // The session as the application opened it.
        exec(QStringLiteral("RESET ALL"));
        exec(QStringLiteral("SET extra_float_digits = 3"));
        for (const QString &sql : c.beforeOpen)
            exec(sql);
        auto model = openLoaded(table, {QStringLiteral("k"), QStringLiteral("note")});
        ASSERT_EQ(model->rows().rowCount(), 2);
        ASSERT_TRUE(model->isEditable());
        // Two keys, two texts: the tab never shows one for both.
        EXPECT_NE(model->serverText(0, 0), model->serverText(1, 0));

        const qsizetype row = rowWithNote(*model, QStringLiteral("b"));
        ASSERT_GE(row, 0);
        model->setCell(row, 1, QStringLiteral("edited"));
        for (const QString &sql : c.beforeCommit)
            exec(sql);
        model->commit();
        ASSERT_TRUE(settle(*model));
        EXPECT_EQ(model->error(), std::nullopt);
        EXPECT_EQ(notesOnServer(table, c.keyA, c.keyB), QStringLiteral("a,edited"));
        // The reload after the commit reads exact keys again.
        ASSERT_EQ(model->rows().rowCount(), 2);
        EXPECT_NE(model->serverText(0, 0), model->serverText(1, 0));
        // What the user set still holds for the user's own statements.
        EXPECT_EQ(setting(c.setting), c.settingValue);
    }
}

TEST_F(SessionSettingsKeysTest, AUsersOpenTransactionKeepsItsSettingsAndItsEnd)
{
    createKeyed(QStringLiteral("fk"), QStringLiteral("float8"), QStringLiteral("0.1"),
                QStringLiteral("'0.10000000000000002'"));
    const QStringList columns{QStringLiteral("k"), QStringLiteral("note")};
    // A failed block reads nothing, so no key is read under its settings.
    exec(QStringLiteral("BEGIN"));
    exec(QStringLiteral("SET LOCAL extra_float_digits = 0"));
    EXPECT_THROW(TestTask::run(m_app->db().execute(QStringLiteral("SELECT 1/0"))), std::exception);
    auto failed = openLoaded(QStringLiteral("fk"), columns);
    EXPECT_EQ(failed->rows().rowCount(), 0);
    EXPECT_TRUE(failed->error().has_value());
    exec(QStringLiteral("ROLLBACK"));

    // An open block: the tab reads exact keys inside it, the block keeps its
    // values to its end, and the session's own come back after it.
    exec(QStringLiteral("BEGIN"));
    exec(QStringLiteral("SET LOCAL extra_float_digits = 0"));
    exec(QStringLiteral("SET DateStyle = 'SQL, DMY'"));
    auto model = openLoaded(QStringLiteral("fk"), columns);
    ASSERT_EQ(model->rows().rowCount(), 2);
    EXPECT_NE(model->serverText(0, 0), model->serverText(1, 0));
    EXPECT_EQ(setting(QStringLiteral("extra_float_digits")), QStringLiteral("0"));
    EXPECT_EQ(setting(QStringLiteral("DateStyle")), QStringLiteral("SQL, DMY"));
    exec(QStringLiteral("COMMIT"));
    EXPECT_EQ(setting(QStringLiteral("extra_float_digits")), QStringLiteral("3"));
    EXPECT_EQ(setting(QStringLiteral("DateStyle")), QStringLiteral("SQL, DMY"));

    const qsizetype row = rowWithNote(*model, QStringLiteral("b"));
    ASSERT_GE(row, 0);
    model->setCell(row, 1, QStringLiteral("edited"));
    model->commit();
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->error(), std::nullopt);
    EXPECT_EQ(notesOnServer(QStringLiteral("fk"), QStringLiteral("0.1"), QStringLiteral("'0.10000000000000002'")),
              QStringLiteral("a,edited"));
}
