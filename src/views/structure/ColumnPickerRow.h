#pragma once

#include <QAbstractButton>

#include <optional>

// One row of the column picker: a circle (a filled check mark when chosen),
// the column name in the fixed-pitch font and, when chosen, its place in the
// selection on an accent-coloured disc. The whole row is the click target.
class ColumnPickerRow : public QAbstractButton
{
    Q_OBJECT

public:
    ColumnPickerRow(const QString &name, std::optional<int> position, QWidget *parent = nullptr);

    const QString &name() const { return m_name; }
    // 1-based; absent when not chosen.
    std::optional<int> position() const { return m_position; }
    void setPosition(std::optional<int> position);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    std::optional<int> m_position;
};
