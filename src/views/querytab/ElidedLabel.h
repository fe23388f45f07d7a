#pragma once

#include <QLabel>

// A one-line plain-text label that cuts its text with an ellipsis to the
// width it is given, and shows the whole text as a plain tooltip. It asks
// for no width of its own, so a long text never widens its row.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void elide();

    QString m_fullText;
};
