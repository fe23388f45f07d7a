/*
 * Drives the table grid fixture against a SQL_ASCII database whose one row holds two bytes that
 * are not valid text, and checks how edits and copies treat them. Each case of the edit test first
 * resets the row and reloads the model, then makes one edit through the cell viewer or the
 * in-place editor, compares the staged UPDATE, commits it and reads the stored bytes back as hex.
 * The copy test drives each copy path and expects the replacement characters the grid shows, with
 * nothing staged afterwards. The helpers open the viewer or the editor on row 0's body and press
 * its buttons and keys as a user would.
 */
#include "TableGridFixture.h"

#include "models/ExactText.h"
#include "views/grid/CellDetailView.h"

#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>

using namespace tabletab_test;

namespace {

// A SQL_ASCII database stores whatever bytes it is given: 'ok\xff\xfebad'
// shows as "ok", two U+FFFD and "bad", and every edit must send back each
// byte the user did not touch.
class AsciiTableGridTest : public TableGridTest
{
protected:
    QString databaseOptions() const override
    {
        // PostgreSQL lets a new database take an encoding other than its template's only when it
        // is created from template0.
        return QStringLiteral(" ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0");
    }
    QString setupSql() const override
    {
        // The doubled backslashes are C++ escapes, so the server receives E'ok\xff\xfebad' and
        // stores the bytes ff and fe between "ok" and "bad".
        return QStringLiteral("CREATE TABLE t (id int PRIMARY KEY, body text);"
                              "INSERT INTO t VALUES (1, E'ok\\xff\\xfebad');");
    }

    // Each invalid byte shows as its own U+FFFD, giving eight characters: "ok", two replacements
    // and "bad".
    static QString shown() { return QStringLiteral("ok\uFFFD\uFFFDbad"); }
    // Casting to bytea and encoding as hex reads back the exact stored bytes, 6f6bfffe626164 for
    // the starting value.
    QString storedHex() const { return scalar(QStringLiteral("SELECT encode(body::bytea, 'hex') FROM t")); }

    // Opens the cell viewer on row 0's body; its editor has the focus.
    CellDetailView *openViewer()
    {
        chooseFromMenu(0, 1, QStringLiteral("View Cell"));
        return m_view->dataPage()->cellViewer();
    }
    QPlainTextEdit *viewerText(CellDetailView *viewer) const
    {
        // A null viewer gives null, so the callers can assert on the result alone.
        return viewer ? viewer->findChild<QPlainTextEdit *>(QStringLiteral("textContent")) : nullptr;
    }
    void apply(CellDetailView *viewer)
    {
        // Running deferred deletes after the click lets anything the apply scheduled for deletion
        // go before the next step.
        QTest::mouseClick(viewer->findChild<QPushButton *>(QStringLiteral("applyButton")), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Opens the in-place editor on row 0's body, by double-click or by F2.
    QLineEdit *openEditor(bool byKey)
    {
        // Deferred deletes run first, so findChild below cannot return an editor left over from an
        // earlier case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QPoint at = cellCenter(0, 1);
        // The single click makes the cell current, which F2 acts on; the double-click then opens
        // the editor by itself.
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, at);
        if (byKey)
            QTest::keyClick(table(), Qt::Key_F2);
        else
            QTest::mouseDClick(viewport(), Qt::LeftButton, {}, at);
        // The in-place editor is a QLineEdit child of the viewport; null if none opened.
        return viewport()->findChild<QLineEdit *>();
    }
    static void moveTo(QLineEdit *editor, int position)
    {
        // The cursor is placed by keys, one Right per shown character, so position 4 lies after
        // "ok" and both replacements.
        QTest::keyClick(editor, Qt::Key_Home);
        for (int i = 0; i < position; ++i)
            QTest::keyClick(editor, Qt::Key_Right);
    }
};

} // namespace

TEST_F(AsciiTableGridTest, EditsSendBackEveryByteTheUserDidNotTouch)
{
    ASSERT_TRUE(open(QStringLiteral("t")));
    ASSERT_EQ(m_model->displayValue(0, 1), OptionalText(shown()));
    ASSERT_TRUE(m_model->isEditable());
    // Each staged change must be exactly this one UPDATE, with the case's literal put in for %1.
    const QString update = QStringLiteral("UPDATE \"public\".\"t\" SET \"body\" = %1 WHERE \"id\" = '1'");
    const struct
    {
        const char *what;
        std::function<void()> edit;
        QString staged; // the literal staged, empty for nothing
        QString hex;    // what the server holds afterwards
    } cases[] = {
        { "viewer: X typed at the end",
            [&] {
                CellDetailView *viewer = openViewer();
                QPlainTextEdit *text = viewerText(viewer);
                ASSERT_TRUE(text);
                // The viewer adds this note when the value holds bytes that cannot show as text.
                EXPECT_TRUE(viewer->findChild<QLabel *>(QStringLiteral("rawBytesNote")));
                // Ctrl+End moves to the end of the whole document, past every line.
                QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
                QTest::keyClicks(text, QStringLiteral("X"));
                apply(viewer);
            },
            QStringLiteral("E'ok\\xff\\xfebadX'"), QStringLiteral("6f6bfffe62616458") },
        { "viewer: the byte ff deleted",
            [&] {
                CellDetailView *viewer = openViewer();
                QPlainTextEdit *text = viewerText(viewer);
                ASSERT_TRUE(text);
                QTextCursor cursor = text->textCursor();
                // Position 3 follows "ok" and the first U+FFFD, so Backspace removes that
                // replacement and with it byte ff, while fe stays in the literal as an escape.
                cursor.setPosition(3);
                text->setTextCursor(cursor);
                QTest::keyClick(text, Qt::Key_Backspace);
                apply(viewer);
            },
            QStringLiteral("E'ok\\xfebad'"), QStringLiteral("6f6bfe626164") },
        { "viewer: applied unchanged",
            [&] {
                CellDetailView *viewer = openViewer();
                ASSERT_TRUE(viewer);
                // Applying with no change must stage nothing; the empty staged literal below makes
                // the loop check that hasPending is false.
                apply(viewer);
            },
            QString(), QStringLiteral("6f6bfffe626164") },
        { "in-place editor by double-click: X typed at the end",
            [&] {
                QLineEdit *editor = openEditor(false);
                ASSERT_TRUE(editor);
                QTest::keyClick(editor, Qt::Key_End);
                QTest::keyClicks(editor, QStringLiteral("X"));
                QTest::keyClick(editor, Qt::Key_Return);
            },
            QStringLiteral("E'ok\\xff\\xfebadX'"), QStringLiteral("6f6bfffe62616458") },
        { "in-place editor by F2: the byte fe deleted",
            [&] {
                QLineEdit *editor = openEditor(true);
                ASSERT_TRUE(editor);
                // Backspace after position 4 removes the second replacement, so byte fe goes and
                // ff stays.
                moveTo(editor, 4);
                QTest::keyClick(editor, Qt::Key_Backspace);
                QTest::keyClick(editor, Qt::Key_Return);
            },
            QStringLiteral("E'ok\\xffbad'"), QStringLiteral("6f6bff626164") },
        { "in-place editor: the replacement character pasted over the value",
            [&] {
                QLineEdit *editor = openEditor(false);
                ASSERT_TRUE(editor);
                editor->selectAll();
                // The user's own U+FFFD characters are text, not the hidden bytes: the literal
                // drops the E escape form and the server stores each one as the UTF-8 bytes ef bf
                // bd.
                editor->insert(shown()); // as a paste would
                QTest::keyClick(editor, Qt::Key_Return);
            },
            QStringLiteral("'ok\uFFFD\uFFFDbad'"), QStringLiteral("6f6befbfbdefbfbd626164") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from the same stored bytes, because the case before it changed them;
        // refresh and settle reload the model before the edit.
        m_database->exec(QStringLiteral("UPDATE t SET body = E'ok\\xff\\xfebad'"));
        m_model->refresh();
        ASSERT_TRUE(settle());
        c.edit();
        // Queued events run so that the edit's Return or Apply has reached the model before it is
        // checked.
        QCoreApplication::processEvents();
        if (c.staged.isEmpty()) {
            EXPECT_FALSE(m_model->hasPending());
        } else {
            EXPECT_EQ(m_model->pendingSQL(), QStringList { update.arg(c.staged) });
            // The grid shows the staged value as the server's bytes would read.
            EXPECT_FALSE(ExactText::holdsRawBytes(table()->model()->index(0, 1).data().toString()));
            m_model->commit();
            ASSERT_TRUE(settle());
            EXPECT_FALSE(m_model->error().has_value()) << m_model->error().value_or(InterfaceText{}).en.toStdString();
        }
        // The bytes are compared even when nothing was staged, which shows that an unchanged apply
        // wrote nothing.
        EXPECT_EQ(storedHex(), c.hex);
    }
}

// What is copied reads as shown: the bytes become U+FFFD on the clipboard,
// also for a selection copied out of the viewer or the in-place editor.
TEST_F(AsciiTableGridTest, CopiesGiveTheReplacementCharacter)
{
    ASSERT_TRUE(open(QStringLiteral("t")));
    const struct
    {
        const char *what;
        std::function<void()> copy;
        QString copied;
    } cases[] = {
        { "Copy Cell", [&] { chooseFromMenu(0, 1, QStringLiteral("Copy Cell")); }, shown() },
        { "Ctrl+C in the grid",
            [&] {
                table()->setCurrentIndex(table()->model()->index(0, 1));
                // The platform's copy key sequence is used, not a fixed Ctrl+C.
                QTest::keySequence(table(), QKeySequence::Copy);
            },
            shown() },
        { "the viewer's Copy",
            [&] {
                CellDetailView *viewer = openViewer();
                ASSERT_TRUE(viewer);
                QTest::mouseClick(viewer->findChild<QPushButton *>(QStringLiteral("copyButton")), Qt::LeftButton);
                viewer->close();
            },
            shown() },
        { "a selection in the viewer",
            [&] {
                CellDetailView *viewer = openViewer();
                QPlainTextEdit *text = viewerText(viewer);
                ASSERT_TRUE(text);
                QTextCursor cursor = text->textCursor();
                // Characters 1 up to 4 are "k" and both replacements, so the copy must give U+FFFD
                // for each byte.
                cursor.setPosition(1);
                cursor.setPosition(4, QTextCursor::KeepAnchor);
                text->setTextCursor(cursor);
                QTest::keySequence(text, QKeySequence::Copy);
                viewer->close();
            },
            QStringLiteral("k\uFFFD\uFFFD") },
        { "a selection in the in-place editor",
            [&] {
                QLineEdit *editor = openEditor(false);
                ASSERT_TRUE(editor);
                // Start 2 and length 3 take the two replacements and "b".
                editor->setSelection(2, 3);
                QTest::keySequence(editor, QKeySequence::Copy);
                // Escape leaves the editor without committing, which the hasPending check at the
                // end relies on.
                QTest::keyClick(editor, Qt::Key_Escape);
            },
            QStringLiteral("\uFFFD\uFFFDb") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QGuiApplication::clipboard()->clear();
        c.copy();
        QCoreApplication::processEvents();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
    }
    // No copy path may stage an edit, including those that open the viewer or the editor.
    EXPECT_FALSE(m_model->hasPending());
}
