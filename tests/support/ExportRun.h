#pragma once

#include "support/WaitUntil.h"
#include "views/common/ExportMenu.h"

#include <QAction>

namespace test_support {

// Runs one of an export menu's commands to its end: a file export writes on
// a thread of its own and has ended when its progress is gone; INSERT text is
// made on another thread and is on the clipboard when its command is enabled
// again. True when it ended in time.
inline bool runExport(ExportMenu *menu, QAction *command)
{
    command->trigger();
    return waitUntil([menu] { return menu->progress() == nullptr && menu->insertAction()->isEnabled(); });
}

} // namespace test_support
