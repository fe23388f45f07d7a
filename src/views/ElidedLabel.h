#pragma once

#include <QLabel>
#include <QString>

// A one-line plain-text label that ends in "…" when its text does not fit and
// then carries the whole text as a plain-text tooltip. It never asks for more
// width than it is given, so a long text cannot push its neighbours away.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    QString m_fullText;
};
