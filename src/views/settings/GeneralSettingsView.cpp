/*
 * Lays out the general settings form: a two-button language choice, sliders for the grid and
 * editor font sizes with point labels and a preview, and a version row that offers either a
 * download or an update check. User actions only write to the application state. The state's
 * change signals call retranslate, showFontSizes and showUpdateRow, which read the state back into
 * the controls, with slider signals blocked so that showing a value never writes it again. With no
 * state, the form stays in English and its controls do nothing.
 */
#include "views/settings/GeneralSettingsView.h"

#include "services/text/BidiText.h"
#include "views/style/MonospaceFont.h"
#include "views/style/SelectionColors.h"

#include "viewmodels/AppState.h"
#include "views/style/Icons.h"
#include "views/shell/UpdateLink.h"
#include "views/style/ViewStyle.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cmath>
#include <limits>

namespace {

constexpr int valueLabelWidth = 38;

// Falls back to English when app is null. Both literals are read as UTF-8.
QString tr2(const AppState *app, const char *en, const char *zh)
{
    return Language::pick(app ? app->language() : AppLanguage::En, QString::fromUtf8(en), QString::fromUtf8(zh));
}

// Dimmed text for secondary information, in the window's secondary tone so
// that it reads on light and dark themes.
void makeSecondary(QLabel *label)
{
    ViewStyle::setTextColor(label, ViewStyle::tone(ViewStyle::Tone::Secondary, label->palette()));
}

QFont monospaced(double pixelSize)
{
    QFont font = MonospaceFont::fixed();
    // Rounds to the nearest whole pixel but never goes below 1: 12.6 becomes 13, and 0.3, which
    // rounds to 0, becomes 1.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    return font;
}

QFont caption()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(10);
    return font;
}

QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QWidget *withVerticalPadding(QWidget *inner, int padding)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, padding, 0, padding);
    layout->addWidget(inner);
    return box;
}

QSlider *fontSlider(int minimum, int maximum)
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setRange(minimum, maximum);
    slider->setSingleStep(1);
    // A page step of 1 makes Page Up/Down and clicks on the groove move by one point, just as an
    // arrow key does.
    slider->setPageStep(1);
    slider->setTickPosition(QSlider::NoTicks);
    return slider;
}

QLabel *valueLabel()
{
    auto *label = new QLabel;
    label->setFont(monospaced(11));
    // The fixed width keeps the slider's length steady as the text changes between, say, "– pt"
    // and "16 pt".
    label->setFixedWidth(valueLabelWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    makeSecondary(label);
    return label;
}

// The slider shows the whole-number part; the stored value itself is left
// untouched, so a size with a fraction is never rewritten by just opening
// this window.
void showOnSlider(QSlider *slider, double size)
{
    // A NaN or infinite size leaves the slider where it was instead of reaching the int conversion
    // below.
    if (!std::isfinite(size))
        return;
    // Blocked so that the valueChanged handler does not write the truncated number back into the
    // settings.
    const QSignalBlocker block(slider);
    // The size is truncated, then clamped to the slider's range: 13.7 shows as 13, and 25 on the
    // 10–16 grid slider shows as 16.
    slider->setValue(int(std::clamp(std::trunc(size), double(slider->minimum()), double(slider->maximum()))));
}

// Texts that come from outside end up in button labels: keep "&" literal.
QString escapedForButton(QString text)
{
    // Qt reads a single "&" in button text as a mnemonic marker, so "R&D" would show an underlined
    // D. Doubled, it shows as written.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

GeneralSettingsView::GeneralSettingsView(AppState *app, QWidget *parent) : QWidget(parent), m_app(app)
{
    m_form = new QFormLayout(this);
    m_form->setContentsMargins(20, 20, 20, 20);
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // 1. Language picker, shown as a segmented control.
    m_languageLabel = new QLabel;
    auto *segments = new QWidget;
    auto *segmentsLayout = new QHBoxLayout(segments);
    segmentsLayout->setContentsMargins(0, 0, 0, 0);
    segmentsLayout->setSpacing(0);
    m_languageGroup = new QButtonGroup(this);
    m_languageGroup->setExclusive(true);
    // Each button's id is the language's int value, so idClicked maps back with AppLanguage(id)
    // and retranslate finds the button to check with int(language).
    for (AppLanguage language : Language::all) {
        // The option names each language in that language, whatever the
        // interface language is.
        auto *option = new QPushButton(language == AppLanguage::Zh ? QStringLiteral("中文") : QStringLiteral("English"));
        option->setCheckable(true);
        option->setObjectName(QStringLiteral("language-") + Language::storedText(language));
        m_languageGroup->addButton(option, int(language));
        segmentsLayout->addWidget(option, 1);
    }
    // The chosen segment reads as chosen: filled with the selection colours,
    // not the sunken grey a pressed button gets (which reads as disabled).
    segments->setStyleSheet(SelectionColors::checkedSegmentStyleSheet(segments->palette(), QStringLiteral("QPushButton"))
        + QStringLiteral(" QPushButton:checked { padding: 4px 12px; }"));
    m_form->addRow(m_languageLabel, segments);
    // A click only asks the state to change. The checked segment is set again by retranslate when
    // languageChanged arrives.
    connect(m_languageGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (m_app)
            m_app->setLanguage(AppLanguage(id));
    });

    // 2. Divider.
    m_form->addRow(withVerticalPadding(divider(), 4));

    // 3-4. Font size rows.
    auto fontRow = [this](QLabel *&label, QSlider *&slider, QLabel *&value, int minimum, int maximum) {
        label = new QLabel;
        slider = fontSlider(minimum, maximum);
        value = valueLabel();
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(slider, 1, Qt::AlignVCenter);
        layout->addWidget(value, 0, Qt::AlignVCenter);
        m_form->addRow(label, row);
    };
    // Grid sizes run from 10 to 16 and editor sizes from 11 to 18. A stored value outside its
    // range shows clamped on the slider but truncated in full on the value label.
    fontRow(m_gridLabel, m_gridSlider, m_gridValue, 10, 16);
    fontRow(m_editorLabel, m_editorSlider, m_editorValue, 11, 18);
    m_gridSlider->setObjectName(QStringLiteral("gridFontSlider"));
    m_editorSlider->setObjectName(QStringLiteral("editorFontSlider"));
    m_gridValue->setObjectName(QStringLiteral("gridFontValue"));
    m_editorValue->setObjectName(QStringLiteral("editorFontValue"));
    // Fires on every drag step and key press, so each step between sizes is written. When the
    // state reports the change, showFontSizes sets the slider again with its signals blocked, so
    // the write does not loop.
    connect(m_gridSlider, &QSlider::valueChanged, this, [this](int value) {
        if (m_app)
            m_app->setGridFontSize(value);
    });
    connect(m_editorSlider, &QSlider::valueChanged, this, [this](int value) {
        if (m_app)
            m_app->setEditorFontSize(value);
    });

    // 5. Preview line.
    m_preview = new QLabel(QStringLiteral("AaBb 12345 · SELECT * FROM users"));
    m_preview->setObjectName(QStringLiteral("fontPreview"));
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setContentsMargins(0, 2, 0, 0);
    makeSecondary(m_preview);
    m_form->addRow(m_preview);

    // 6. Divider.
    m_form->addRow(withVerticalPadding(divider(), 4));

    // 7. Version and update row.
    auto *updateRow = new QWidget;
    auto *updateLayout = new QHBoxLayout(updateRow);
    updateLayout->setContentsMargins(0, 0, 0, 0);
    updateLayout->setSpacing(8);
    // QStringLiteral pastes its argument in, so the version macro must expand to a string literal.
    m_version = new QLabel(QStringLiteral("Tavrune v") + QStringLiteral(TAVRUNE_VERSION));
    m_version->setObjectName(QStringLiteral("versionText"));
    m_version->setTextFormat(Qt::PlainText);
    m_version->setFont(caption());
    makeSecondary(m_version);
    m_updateMessage = new QLabel;
    m_updateMessage->setObjectName(QStringLiteral("updateMessage"));
    m_updateMessage->setTextFormat(Qt::PlainText);
    m_updateMessage->setFont(caption());
    makeSecondary(m_updateMessage);
    m_checkButton = new QPushButton;
    m_checkButton->setObjectName(QStringLiteral("checkForUpdates"));
    m_downloadButton = new QPushButton;
    m_downloadButton->setObjectName(QStringLiteral("downloadUpdate"));
    m_downloadButton->setDefault(true); // the prominent style of the platform
    m_downloadButton->setIcon(Icons::themed(QStringLiteral("software-update-available")));
    for (QPushButton *button : {m_checkButton, m_downloadButton}) {
        QFont small = button->font();
        small.setPixelSize(11);
        button->setFont(small);
    }
    updateLayout->addWidget(m_version, 0, Qt::AlignVCenter);
    updateLayout->addStretch(1);
    updateLayout->addWidget(m_updateMessage, 0, Qt::AlignVCenter);
    updateLayout->addWidget(m_checkButton, 0, Qt::AlignVCenter);
    updateLayout->addWidget(m_downloadButton, 0, Qt::AlignVCenter);
    m_form->addRow(updateRow);
    connect(m_checkButton, &QPushButton::clicked, this, [this] {
        if (m_app)
            m_app->checkForUpdates(true);
    });
    connect(m_downloadButton, &QPushButton::clicked, this, &GeneralSettingsView::openUpdateAddress);

    if (m_app) {
        connect(m_app, &AppState::languageChanged, this, &GeneralSettingsView::retranslate);
        connect(m_app, &AppState::gridFontSizeChanged, this, &GeneralSettingsView::showFontSizes);
        connect(m_app, &AppState::editorFontSizeChanged, this, &GeneralSettingsView::showFontSizes);
        connect(m_app, &AppState::availableUpdateChanged, this, &GeneralSettingsView::showUpdateRow);
        connect(m_app, &AppState::updateCheckMessageChanged, this, &GeneralSettingsView::showUpdateRow);
    }
    // retranslate also calls showUpdateRow, so these two calls fill in every part of the form
    // once.
    retranslate();
    showFontSizes();
}

QString GeneralSettingsView::pointText(double size)
{
    const double whole = std::trunc(size);
    // Checked before the int cast: a NaN, an infinity or a value outside int's range shows "– pt".
    // A finite value shows its whole part, so 13.7 gives "13 pt".
    if (!std::isfinite(size) || whole > double(std::numeric_limits<int>::max())
        || whole < double(std::numeric_limits<int>::min()))
        return QStringLiteral("– pt");
    return QString::number(int(whole)) + QStringLiteral(" pt");
}

void GeneralSettingsView::retranslate()
{
    const AppLanguage language = m_app ? m_app->language() : AppLanguage::En;
    m_languageLabel->setText(tr2(m_app, "Language", "界面语言"));
    if (QAbstractButton *current = m_languageGroup->button(int(language)))
        current->setChecked(true);
    m_gridLabel->setText(tr2(m_app, "Table font size", "表格字体大小"));
    m_editorLabel->setText(tr2(m_app, "SQL editor font size", "SQL 编辑器字体大小"));
    m_checkButton->setText(tr2(m_app, "Check for Updates", "检查更新"));
    showUpdateRow();
}

void GeneralSettingsView::showFontSizes()
{
    // With no state, the sliders stay at their minimum and the value labels stay empty.
    if (!m_app)
        return;
    const double grid = m_app->gridFontSize();
    const double editor = m_app->editorFontSize();
    showOnSlider(m_gridSlider, grid);
    showOnSlider(m_editorSlider, editor);
    m_gridValue->setText(pointText(grid));
    m_editorValue->setText(pointText(editor));
    // A non-finite size leaves the preview's last font. Otherwise the size is clamped to 1–200 px,
    // so 500 shows at 200.
    if (std::isfinite(editor))
        m_preview->setFont(monospaced(std::clamp(editor, 1.0, 200.0)));
}

void GeneralSettingsView::showUpdateRow()
{
    const std::optional<UpdateInfo> update = m_app ? m_app->availableUpdate() : std::nullopt;
    // While an update is known, only the download button shows. The message and the check button
    // hide, and the return skips the other branch.
    if (update) {
        // The version comes from the update server: shown as plain text.
        const QString format = tr2(m_app, "Download v%1", "下载 v%1");
        // The version goes through BidiText::isolated before it fills %1. Any "&" in the finished
        // label is then doubled, so a version such as "2&3" reads as written.
        m_downloadButton->setText(escapedForButton(format.arg(BidiText::isolated(update->version))));
        m_downloadButton->show();
        m_updateMessage->hide();
        m_checkButton->hide();
        return;
    }
    m_downloadButton->hide();
    const std::optional<QString> message = m_app ? m_app->updateCheckMessage() : std::nullopt;
    m_updateMessage->setText(message.value_or(QString()));
    m_updateMessage->setVisible(message.has_value());
    m_checkButton->show();
}

void GeneralSettingsView::openUpdateAddress()
{
    // Checked again on each click, because the update may be gone after the button was shown.
    // availableUpdate is read anew for the address.
    if (!m_app || !m_app->availableUpdate())
        return;
    UpdateLink::open(m_app->availableUpdate()->url);
}
