#pragma once

#include <QWidget>

#include <optional>

class ElidedLabel;
class QButtonGroup;
class QHBoxLayout;

// The segmented picker over the results of a multi-statement run: one
// checkable button "#1", "#2", … per result, and the selected statement's
// text beside them (one line, elided, the whole text in its tooltip).
// Shows what it is told; a click reports the chosen index. GUI thread only.
class ResultSwitcher : public QWidget
{
    Q_OBJECT

public:
    explicit ResultSwitcher(QWidget *parent = nullptr);

    // count segments with selected checked; statement absent hides the text.
    void setResults(int count, int selected, const std::optional<QString> &statement);

    int count() const;
    int selected() const;

Q_SIGNALS:
    void resultChosen(int index);

private:
    QHBoxLayout *m_segments = nullptr;
    QButtonGroup *m_group = nullptr;
    ElidedLabel *m_statement = nullptr;
};
