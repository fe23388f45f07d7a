#pragma once

#include <QWidget>

#include <optional>

class ElidedLabel;
class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QToolButton;

// The picker over the results of a multi-statement run, and the selected
// statement's text beside it (one line, elided, the whole text in its
// tooltip). While the results' segments "#1", "#2", … fit the width it is one
// checkable button per result; beyond that (and always past maxSegments) it
// is a list of the results between a previous and a next button, which the
// arrow keys step through. Shows what it is told; a choice reports the
// chosen index. GUI thread only.
class ResultSwitcher : public QWidget
{
    Q_OBJECT

public:
    // The most results shown as segments, however wide the window.
    static constexpr int maxSegments = 50;

    explicit ResultSwitcher(QWidget *parent = nullptr);

    // count results with selected chosen; statement absent hides the text.
    void setResults(int count, int selected, const std::optional<QString> &statement);

    int count() const;
    int selected() const;
    // Whether the results are offered as the list rather than as segments.
    bool isCompact() const;

Q_SIGNALS:
    void resultChosen(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildSegments();
    void rebuildList();
    void chooseForm();
    void step(int by);

    int m_count = 0;
    int m_selected = -1;
    QWidget *m_segmentsBox = nullptr;
    QHBoxLayout *m_segments = nullptr;
    QButtonGroup *m_group = nullptr;
    QWidget *m_compact = nullptr;
    QToolButton *m_previous = nullptr;
    QComboBox *m_list = nullptr;
    QToolButton *m_next = nullptr;
    ElidedLabel *m_statement = nullptr;
};
