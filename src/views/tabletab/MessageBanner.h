#pragma once

#include "views/style/ExactCopyLabel.h"

#include <QColor>
#include <QWidget>

class QLabel;

// A full-width strip of one message above the grid: a small symbol and a
// plain-text label that wraps and can be selected for copying, both in one
// colour on a faint wash of it. Used for the tab's information and error
// texts; the owner decides when it shows. The text is shown confined
// (BidiText), and text() is what it shows.
class MessageBanner : public QWidget
{
    Q_OBJECT

public:
    explicit MessageBanner(QWidget *parent = nullptr);

    void setMessage(const QPixmap &symbol, const QString &text, const QColor &color);
    QString text() const;
    ExactCopyLabel *textLabel() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_symbol = nullptr;
    ExactCopyLabel *m_text = nullptr;
    QColor m_color;
};
