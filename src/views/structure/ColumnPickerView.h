#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

// A small list for choosing columns in a chosen order (an index's keys, a
// constraint's columns): a caption above a 132 px high scrolling list; a click
// on a row adds its column to the end of the selection or takes it out, and
// every chosen row shows its place in the selection. Knows nothing of tables:
// the caller gives the title, the offered names and the selection.
//
// The selection may hold names that are not offered; they stay in it and
// count for the places shown. GUI thread only.
class ColumnPickerView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int listHeight = 132;

    explicit ColumnPickerView(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    QString title() const;
    void setColumns(const QStringList &columns);
    const QStringList &columns() const { return m_columns; }
    // Replaces the selection without emitting selectionChanged.
    void setSelected(const QStringList &selected);
    const QStringList &selected() const { return m_selected; }

    // The row of a name, null when the name is not offered.
    QWidget *rowFor(const QString &name) const;
    // The 1-based place a row shows, absent when it is not chosen.
    std::optional<int> shownPosition(const QString &name) const;
    QScrollArea *scrollArea() const { return m_scroll; }

Q_SIGNALS:
    // A click changed the selection.
    void selectionChanged(const QStringList &selected);

private:
    void rebuild();
    void showPositions();
    std::optional<int> positionOf(const QString &name) const;
    void toggle(const QString &name);

    QStringList m_columns;
    QStringList m_selected;
    QLabel *m_title = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<QWidget *> m_rows;
};
