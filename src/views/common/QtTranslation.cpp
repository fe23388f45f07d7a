/*
 * Installs or removes Qt's Chinese catalogue as the language changes. The catalogue is loaded at
 * most once, on the first switch to Chinese; if that load fails, every later call does nothing.
 */
#include "views/common/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QtTranslation::QtTranslation(const QString &folder)
    : m_folder(folder)
{ }

QtTranslation::~QtTranslation()
{
    setLanguage(AppLanguage::En);
}

QString QtTranslation::defaultFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

void QtTranslation::setLanguage(AppLanguage language)
{
    const bool chinese = language == AppLanguage::Zh;
    if (chinese && !m_loadTried) {
        // Read once, on the first switch to Chinese.
        m_loadTried = true;
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QStringLiteral("qtbase_zh_CN"), m_folder))
            m_chinese = std::move(translator);
    }
    if (!m_chinese || chinese == m_installed)
        return;
    // removeTranslator reports success as true, so a successful removal leaves m_installed false.
    m_installed = chinese ? QCoreApplication::installTranslator(m_chinese.get())
                          : !QCoreApplication::removeTranslator(m_chinese.get());
}
