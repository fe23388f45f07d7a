#pragma once

#include <QLabel>

// A one-line plain-text label that may be narrower than its text: it then
// shows the start of the text followed by an ellipsis. It asks for the width
// of the whole text but accepts far less, so a long value never pushes the
// controls beside it out of view. fullText() keeps the whole text, which
// can also be its plain-text tooltip: never (the default), only while the
// text is cut, or always. The text is shown isolated (BidiText): what it
// holds cannot reorder the ellipsis. A text that quotes values is composed
// with each value isolated (or confined) by the caller.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(const QString &text = {}, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }
    enum class FullTextToolTip { Never, WhenElided, Always };
    void setFullTextToolTip(FullTextToolTip when);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateShown();

    QString m_fullText;
    FullTextToolTip m_toolTip = FullTextToolTip::Never;
};
