#pragma once

#include "models/AppSettings.h"

#include <QString>

#include <memory>

class QTranslator;

// Qt's own texts in the interface language: the standard buttons of message
// boxes and dialogs ("OK", "Cancel", "Save"), the file dialog with its
// replace question, and the context menus of line edits and text editors.
//
// While the language is Chinese, Qt's Chinese catalogue (qtbase_zh_CN.qm) is
// installed on the application; English removes it. Either change sends every
// widget a LanguageChange, so a dialog already open switches too. A catalogue
// that is not there (the translations package is not installed) leaves Qt's
// texts English and reports nothing.
//
// Qt's catalogue is the one source of those texts: the project sets no
// standard button's text itself. One per application; GUI thread only.
class QtTranslation
{
public:
    // Reads the catalogue from folder; by default where Qt keeps its own.
    explicit QtTranslation(const QString &folder = defaultFolder());
    ~QtTranslation();
    QtTranslation(const QtTranslation &) = delete;
    QtTranslation &operator=(const QtTranslation &) = delete;

    void setLanguage(AppLanguage language);
    // Whether Qt's texts are Chinese now.
    bool isInstalled() const { return m_installed; }

    static QString defaultFolder();

private:
    QString m_folder;
    std::unique_ptr<QTranslator> m_chinese;
    bool m_loadTried = false;
    bool m_installed = false;
};
