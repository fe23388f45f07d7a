#pragma once

#include <QColor>
#include <QWidget>

// A small capsule holding a short text (PRIMARY KEY, btree): the text in its
// colour on a faint fill of the same colour.
class StructureBadge : public QWidget
{
    Q_OBJECT

public:
    StructureBadge(const QString &text, const QColor &color, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    const QColor &color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
};
