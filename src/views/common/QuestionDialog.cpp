#include "views/common/QuestionDialog.h"

#include "views/style/MonospaceFont.h"
#include "views/style/ViewStyle.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Wide enough for a two-line Chinese message and a table's DDL statement.
constexpr int kPreferredWidth = 600;
// Kept free around the dialog inside the window it stands over.
constexpr int kWindowMargin = 16;
// The list shows up to this many lines before it scrolls, and keeps at
// least the smaller number when the window is short.
constexpr int kDetailsLines = 14;
constexpr int kDetailsMinLines = 3;

} // namespace

QuestionDialog::QuestionDialog(QWidget *window, const QString &objectName)
    : QDialog(window)
{
    setObjectName(objectName);
    setWindowModality(Qt::WindowModal);
    setWindowTitle(window ? window->window()->windowTitle() : QString());
    setSizeGripEnabled(false);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 16);
    stack->setSpacing(12);

    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    m_icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    m_icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(iconSize, iconSize));
    m_icon->setAlignment(Qt::AlignTop);
    top->addWidget(m_icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    m_headline = ViewStyle::plainLabel({}, this);
    m_headline->setObjectName(QStringLiteral("questionHeadline"));
    m_headline->setFont(ViewStyle::font(font(), ViewStyle::bodySize + 1, QFont::DemiBold));
    m_headline->setWordWrap(true);
    m_message = ViewStyle::plainLabel({}, this);
    m_message->setObjectName(QStringLiteral("questionMessage"));
    m_message->setFont(ViewStyle::font(font(), ViewStyle::bodySize));
    m_message->setWordWrap(true);
    texts->addWidget(m_headline);
    texts->addWidget(m_message);
    top->addLayout(texts, 1);
    stack->addLayout(top);

    // Names and statements with direction controls in them read as they
    // are; copied, they are the original text.
    m_details = new SqlTextView(this);
    m_details->setObjectName(QStringLiteral("questionDetails"));
    m_details->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_details->setFocusPolicy(Qt::ClickFocus);
    QFont mono = MonospaceFont::fixed();
    mono.setPixelSize(12);
    m_details->setFont(mono);
    m_details->document()->setDocumentMargin(6);
    m_details->hide();
    stack->addWidget(m_details, 1);

    m_buttons = new QDialogButtonBox(this);
    m_buttons->setObjectName(QStringLiteral("questionButtons"));
    QObject::connect(m_buttons, &QDialogButtonBox::clicked, this, [this](QAbstractButton *button) {
        m_clicked = button;
        done(m_buttons->buttonRole(button) == QDialogButtonBox::RejectRole ? QDialog::Rejected : QDialog::Accepted);
    });
    stack->addWidget(m_buttons);
}

void QuestionDialog::setHeadline(const QString &text)
{
    m_headline->setText(text);
}

void QuestionDialog::setMessage(const QString &text)
{
    m_message->setText(text);
}

void QuestionDialog::setDetails(const QString &text)
{
    m_details->setSql(text);
    m_details->setVisible(!text.isEmpty());
}

QString QuestionDialog::headline() const
{
    return m_headline->text();
}

QString QuestionDialog::message() const
{
    return m_message->text();
}

QString QuestionDialog::details() const
{
    return m_details->isVisibleTo(this) ? m_details->sql() : QString();
}

QPushButton *QuestionDialog::addButton(
    const QString &text, const QString &objectName, QDialogButtonBox::ButtonRole role)
{
    QPushButton *button = m_buttons->addButton(text, role);
    button->setObjectName(objectName);
    button->setAutoDefault(false);
    return button;
}

void QuestionDialog::setDefaultButton(QPushButton *button)
{
    for (QAbstractButton *each : m_buttons->buttons()) {
        if (auto *push = qobject_cast<QPushButton *>(each))
            push->setDefault(push == button);
    }
    if (button)
        button->setFocus();
}

QuestionDialog *QuestionDialog::openOver(const QWidget *window, const QString &objectName)
{
    if (!window)
        return nullptr;
    for (QuestionDialog *dialog : window->findChildren<QuestionDialog *>(objectName, Qt::FindDirectChildrenOnly)) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

void QuestionDialog::setVisible(bool visible)
{
    // Sized for the window as it is now, before the dialog is placed over
    // its middle.
    if (visible && !isVisible())
        fitToWindow();
    QDialog::setVisible(visible);
}

void QuestionDialog::fitToWindow()
{
    // The room the dialog may take: the window it stands over, else its
    // screen.
    QSize room(kPreferredWidth + 2 * kWindowMargin, 10000);
    if (const QWidget *over = parentWidget() ? parentWidget()->window() : nullptr)
        room = over->size();
    else if (const QScreen *shown = screen())
        room = shown->availableGeometry().size();
    room -= QSize(2 * kWindowMargin, 2 * kWindowMargin);

    const int width = qMax(qMin(kPreferredWidth, room.width()), m_buttons->sizeHint().width() + 40);

    if (!m_details->isHidden()) {
        // As many lines as the text takes at this width, up to kDetailsLines.
        const QFontMetrics metrics(m_details->font());
        // The frame, the document's margins and one pixel: the editor shows
        // its scroll bar unless the lines fit with room to spare.
        const int chrome =
            2 * m_details->frameWidth() + 2 * int(std::ceil(m_details->document()->documentMargin())) + 1;
        const int textWidth = qMax(1,
            width - 40 - chrome - m_details->verticalScrollBar()->sizeHint().width());
        int lines = 0;
        for (const QString &line : m_details->toPlainText().split(QLatin1Char('\n')))
            lines += qMax(1, int(std::ceil(double(metrics.horizontalAdvance(line)) / textWidth)));
        const int lineHeight = metrics.lineSpacing();
        const int minHeight = kDetailsMinLines * lineHeight + chrome;
        const int wanted = qBound(kDetailsMinLines, lines, kDetailsLines) * lineHeight + chrome;
        m_details->setFixedHeight(wanted);
        layout()->activate();
        // Too tall for the window: the list gives up height, down to its
        // smallest, and scrolls.
        const int excess = layout()->totalHeightForWidth(width) - room.height();
        if (excess > 0)
            m_details->setFixedHeight(qMax(minHeight, wanted - excess));
    }
    layout()->activate();
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                     : layout()->totalSizeHint().height();
    setFixedSize(width, height);
}
