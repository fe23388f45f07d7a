/*
 * Checks that QtTranslation installs Qt's Chinese catalogue while Chinese is chosen, so standard
 * buttons read "确定", and removes it on English or when destroyed. Pointed at an empty folder, it
 * leaves texts English and logs nothing, as the collecting message handler confirms.
 */
#include "views/common/QtTranslation.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Filled by collect only while it is the installed handler.
QStringList messages;

void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    messages << message;
}

QString okText()
{
    // A new box each call, so the text follows whatever translators are installed at that moment.
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok);
    return box.button(QMessageBox::Ok)->text();
}

// The catalogue comes from Qt's translations package; without it Qt's texts
// stay English and nothing is reported.
TEST(QtTranslationTest, ChineseWhileChosenAndEnglishWithoutTheCatalogue)
{
    {
        QtTranslation installed;
        installed.setLanguage(AppLanguage::Zh);
        ASSERT_TRUE(installed.isInstalled()) << "no qtbase_zh_CN.qm in " << QtTranslation::defaultFolder().toStdString()
                                             << " (scripts/install-deps.sh installs it)";
        EXPECT_EQ(okText(), QStringLiteral("确定"));
        installed.setLanguage(AppLanguage::En);
        EXPECT_FALSE(installed.isInstalled());
        EXPECT_EQ(okText(), QStringLiteral("OK"));
        installed.setLanguage(AppLanguage::Zh);
    }
    EXPECT_EQ(okText(), QStringLiteral("OK")) << "removed with its owner";

    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    messages.clear();
    // The returned handler is put back at the end so later tests log as before.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    {
        QtTranslation missing(empty.path());
        missing.setLanguage(AppLanguage::Zh);
        EXPECT_FALSE(missing.isInstalled());
        EXPECT_EQ(okText(), QStringLiteral("OK"));
        missing.setLanguage(AppLanguage::En);
        // Choosing Chinese again with the catalogue still missing must also stay silent.
        missing.setLanguage(AppLanguage::Zh);
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

} // namespace
