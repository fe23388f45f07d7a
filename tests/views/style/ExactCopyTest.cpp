// What a user copies from a label, message or dialog is the text it was
// given: the isolation a view adds around a value, the substitutes it shows
// for direction controls, the line breaks and the ellipsis of a label that
// wraps and cuts never reach the clipboard, whichever way the copy is made.

#include "services/text/BidiText.h"
#include "views/common/QuestionDialog.h"
#include "views/querytab/QueryResultPane.h"
#include "views/structure/ClampedLabel.h"
#include "views/style/ExactCopyLabel.h"
#include "views/style/SqlTextView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Right-to-left letters, so a confining view wraps each quoted occurrence in isolation marks that
// a copy has to leave behind.
const QString shalom = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
// Two lines, with the right-to-left value once between double quotes and once between single
// quotes, so both the line break and each kind of quoting reach the copy.
const QString message = QStringLiteral("invalid input syntax for type integer: \"") + shalom
    + QStringLiteral("\"\nLINE 1: SELECT '") + shalom + QStringLiteral("'::int");
// An override stands inside each of two quoted names; a SQL view shows a substitute for each, and
// the copy has to give the override back in its place.
const QString statement = QStringLiteral("ALTER TABLE \"public\".\"tab\u202E005\" DROP COLUMN \"col\u202Ex\";");

// Each check clears the clipboard first, so an earlier copy cannot make an empty or failed copy
// pass.
QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

// The label's own context menu, its Copy chosen.
void copyFromMenu(QLabel *label)
{
    // The event carries the label's centre in local and global coordinates, as a right click there
    // would.
    const QPoint at = label->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, label->mapToGlobal(at));
    QApplication::sendEvent(label, &event);
    // The menu is searched among the label's direct children, and the last visible one found is
    // taken as the menu this event opened.
    QMenu *menu = nullptr;
    for (QMenu *each : label->findChildren<QMenu *>(Qt::FindDirectChildrenOnly)) {
        if (each->isVisible())
            menu = each;
    }
    ASSERT_TRUE(menu);
    bool copied = false;
    for (QAction *action : menu->actions()) {
        // Mnemonic ampersands are removed first, so an entry shown as "&Copy" still matches by its
        // start.
        if (action->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Copy"))) {
            action->trigger();
            copied = true;
            break;
        }
    }
    // Closing the menu and running deferred deletes keeps this menu out of the search made by the
    // next copy from the same label.
    menu->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(copied) << "no Copy in the menu";
}

void copyWithKeys(QWidget *widget)
{
    // The key goes straight to the widget, so it copies only what is selected; every caller sets a
    // selection first.
    QTest::keyClick(widget, Qt::Key_C, Qt::ControlModifier);
}

} // namespace

TEST(ExactCopy, EveryCopyOfALabelIsTheOriginal)
{
    QWidget window;
    window.resize(400, 300);
    auto *confined = new ExactCopyLabel(&window);
    confined->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    confined->setWordWrap(true);
    confined->setConfinedText(message);
    auto *sql = new ExactCopyLabel(&window);
    sql->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sql->setSqlText(statement);
    // Two short lines: the statement wraps and is cut with an ellipsis.
    auto *clamped = new ClampedLabel(2, &window);
    clamped->setFixedWidth(120);
    // The statement twice over at 120 pixels is more than two lines hold, so the label shows a cut
    // text with inserted line breaks and an ellipsis.
    clamped->setFullText(statement + QLatin1Char(' ') + statement);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Each label must show something other than its original (isolate marks, no raw override, an
    // ellipsis and a line break); otherwise a matching clipboard would prove nothing.
    ASSERT_TRUE(confined->text().contains(QChar(0x2068)));
    ASSERT_FALSE(sql->text().contains(QChar(0x202E)));
    ASSERT_TRUE(clamped->text().endsWith(QChar(0x2026)));
    ASSERT_GE(clamped->text().count(QLatin1Char('\n')), 1);

    const struct
    {
        const char *name;
        // A std::function lets the two free functions share one loop, so both copy paths meet the
        // same expectations.
        std::function<void(QLabel *)> copy;
    } ways[] = {
        { "Ctrl+C", copyWithKeys },
        { "the context menu", copyFromMenu },
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        QGuiApplication::clipboard()->clear();
        // The whole shown text is selected, counted in shown characters, and has to copy as the
        // whole original message.
        confined->setSelection(0, int(confined->text().size()));
        way.copy(confined);
        EXPECT_EQ(clipboardText(), message);

        QGuiApplication::clipboard()->clear();
        // The SQL label shows one substitute per control, so its shown length equals the
        // statement's and the full selection maps to all of it.
        sql->setSelection(0, int(sql->text().size()));
        way.copy(sql);
        EXPECT_EQ(clipboardText(), statement);

        // The shown part of the clamped label, from its own text.
        QGuiApplication::clipboard()->clear();
        clamped->setSelection(0, int(clamped->text().size()));
        way.copy(clamped);
        const QString copied = clipboardText();
        EXPECT_FALSE(copied.isEmpty());
        // The copy is a prefix of the full text: only the part shown, without the inserted line
        // breaks or the ellipsis.
        EXPECT_TRUE(clamped->fullText().startsWith(copied)) << copied.toStdString();
        EXPECT_FALSE(copied.contains(QChar(0x2026)));

        // Part of a message: the value between its quotes, nothing added.
        QGuiApplication::clipboard()->clear();
        // The selection starts one character before the first Hebrew letter and is two longer than
        // the value, taking one shown character on each side; for these four letters that is six,
        // and the copy must still be just the four letters.
        const qsizetype at = confined->text().indexOf(shalom.at(0));
        confined->setSelection(int(at - 1), int(shalom.size() + 2));
        way.copy(confined);
        EXPECT_EQ(clipboardText(), shalom);
    }
}

TEST(ExactCopy, MessagesAndDetailsOfDialogsCopyTheOriginal)
{
    {
        SCOPED_TRACE("a query tab's error");
        QueryResultPane pane;
        pane.resize(500, 300);
        // The same message fills both texts, so whichever one the pane shows, the expected copy is
        // the message.
        pane.setError(InterfaceText { message, message });
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        auto *label = pane.findChild<ExactCopyLabel *>();
        ASSERT_TRUE(label);
        ASSERT_TRUE(label->text().contains(QChar(0x2068)));
        QGuiApplication::clipboard()->clear();
        label->setSelection(0, int(label->text().size()));
        copyWithKeys(label);
        EXPECT_EQ(clipboardText(), message);
    }
    {
        SCOPED_TRACE("a message box's informative text");
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Tavrune"), QStringLiteral("Failed"), QMessageBox::Ok);
        // Plain-text format keeps the label from reading the message as rich text; the original
        // and its confined form are both passed so the label can map a selection back.
        box.setTextFormat(Qt::PlainText);
        ExactCopy::setInformativeText(&box, message, BidiText::confinedShown(message));
        box.show();
        box.activateWindow();
        // The box must be the active window for the key click to reach its label.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
        auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        ASSERT_TRUE(label);
        ASSERT_TRUE(label->text().contains(QChar(0x2068)));
        QGuiApplication::clipboard()->clear();
        label->setSelection(0, int(label->text().size()));
        copyWithKeys(label);
        EXPECT_EQ(clipboardText(), message);
    }
    {
        SCOPED_TRACE("a question's details");
        QWidget window;
        QuestionDialog question(&window, QStringLiteral("question"));
        question.setHeadline(QStringLiteral("Drop?"));
        // The details view shows substitutes and never applies the override, while details() still
        // returns the statement as it was given.
        question.setDetails(statement);
        question.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&question));
        QPlainTextEdit *details = question.detailsView();
        EXPECT_FALSE(details->toPlainText().contains(QChar(0x202E))) << "shown, never applied";
        EXPECT_EQ(question.details(), statement);
        QGuiApplication::clipboard()->clear();
        details->selectAll();
        details->copy();
        EXPECT_EQ(clipboardText(), statement);
    }
    {
        SCOPED_TRACE("a read-only view of SQL, part of it");
        SqlTextView view;
        view.setSql(statement);
        QTextCursor cursor = view.textCursor();
        // Seven characters from "tab" cover "tab", the override and "005"; the view's positions
        // equal the statement's because each substitute takes one character.
        const qsizetype from = statement.indexOf(QStringLiteral("tab"));
        cursor.setPosition(int(from));
        cursor.setPosition(int(from + 7), QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
        QGuiApplication::clipboard()->clear();
        view.copy();
        EXPECT_EQ(clipboardText(), QStringLiteral("tab\u202E005"));
    }
}
