#pragma once

#include "models/AppSettings.h"

#include <QListWidget>
#include <QPoint>
#include <QUuid>

#include <optional>

// The start screen's list of saved connections: a header line, then one row
// per connection (icon, name ending in "…" when too long, the whole name as a
// plain-text tooltip), drawn with legible selection colours. It shows what it
// is given and reports the user's picks; the connections themselves live in
// the application state's store. GUI thread only.
class SavedConnectionList : public QListWidget
{
    Q_OBJECT

public:
    explicit SavedConnectionList(QWidget *parent = nullptr);

    // Rebuilds the rows under the header, selecting the row of selected.
    // Emits nothing.
    void setConnections(const QList<ConnectionConfig> &connections, const QString &headerText,
                        const std::optional<QUuid> &selected);
    void setHeaderText(const QString &text);
    // Moves the highlight to the row of id (none for no value). Emits nothing.
    void markSelected(const std::optional<QUuid> &id);

Q_SIGNALS:
    // The user picked a row (or cleared the selection).
    void picked(const std::optional<QUuid> &id);
    // The context menu was asked for on a connection's row.
    void menuRequested(const QUuid &id, const QPoint &globalPos);
};
