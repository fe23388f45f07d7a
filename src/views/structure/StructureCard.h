#pragma once

#include <QFrame>

// A rounded box (corner radius 6) filled and outlined with faint tints of the
// text colour: the card of the structure pages, the DDL text box and the
// column picker's list.
class StructureCard : public QFrame
{
    Q_OBJECT

public:
    StructureCard(qreal fillAlpha, qreal strokeAlpha, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_fillAlpha;
    qreal m_strokeAlpha;
};
