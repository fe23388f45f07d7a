/*
 * Small helpers for the views: fonts at pixel sizes, a dark-palette test, the flat switch,
 * plain-text labels and tooltips, text colour and separator lines. Each acts only on the widget or
 * value passed in, and setFont goes through font.
 */
#include "views/ViewStyle.h"

#include <QLabel>
#include <QPalette>
#include <QTextDocument>
#include <QWidget>

namespace ViewStyle {

QFont font(const QFont &base, int pixelSize, QFont::Weight weight)
{
    QFont f = base;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

void setFont(QWidget *widget, int pixelSize, QFont::Weight weight)
{
    widget->setFont(font(widget->font(), pixelSize, weight));
}

bool isDark(const QPalette &palette)
{
    // Lightness runs 0–255, so a base of #1E1E1E (lightness 30) is dark.
    return palette.color(QPalette::Base).lightness() < 128;
}

bool flatMode()
{
    // Unset, "true" or "01" all leave flat mode off.
    return qgetenv("TVR_FLAT") == "1";
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The format is set before the text, so the text is never auto-detected as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // WhiteSpacePre keeps spaces and line breaks, and markup characters are escaped rather than
    // rendered.
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    // The three roles cover labels, buttons and input text.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QFrame *divider(QFrame::Shape shape, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    QColor color = palette.color(QPalette::WindowText);
    // The separator uses 15% of the text colour's alpha, so it follows light and dark palettes.
    color.setAlphaF(0.15);
    palette.setColor(QPalette::WindowText, color);
    line->setPalette(palette);
    return line;
}

} // namespace ViewStyle
