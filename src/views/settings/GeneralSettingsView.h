#pragma once

#include <QPointer>
#include <QWidget>

class AppState;
class QButtonGroup;
class QFormLayout;
class QLabel;
class QPushButton;
class QSlider;

// The general page of the settings window: interface language, grid and
// editor font sizes with a preview line, the product version and the manual
// update check. It keeps no copy of any setting: every row is redrawn from the
// application state whenever the matching field changes, and every control
// writes straight through the state's setters.
//
// GUI thread only. The application state is not owned and must outlive the view.
class GeneralSettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit GeneralSettingsView(AppState *app, QWidget *parent = nullptr);

    // The value label text of a font size: the whole number without its
    // fraction followed by " pt"; "– pt" for a value that has no whole number.
    static QString pointText(double size);

private:
    void retranslate();
    void showFontSizes();
    void showUpdateRow();
    void openUpdateAddress();

    QPointer<AppState> m_app;
    QFormLayout *m_form = nullptr;
    QLabel *m_languageLabel = nullptr;
    QButtonGroup *m_languageGroup = nullptr;
    QLabel *m_gridLabel = nullptr;
    QSlider *m_gridSlider = nullptr;
    QLabel *m_gridValue = nullptr;
    QLabel *m_editorLabel = nullptr;
    QSlider *m_editorSlider = nullptr;
    QLabel *m_editorValue = nullptr;
    QLabel *m_preview = nullptr;
    QLabel *m_version = nullptr;
    QLabel *m_updateMessage = nullptr;
    QPushButton *m_checkButton = nullptr;
    QPushButton *m_downloadButton = nullptr;
};
