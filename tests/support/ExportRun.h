#pragma once

#include "support/WaitUntil.h"
#include "views/common/ExportMenu.h"

#include <QAction>

namespace test_support {

// Runs one of an export menu's commands to its end: a file export writes on
// a thread of its own, and is told when its progress is gone. True when it
// ended in time.
inline bool runExport(ExportMenu *menu, QAction *command)
{
    command->trigger();
    return waitUntil([menu] { return menu->progress() == nullptr; });
}

} // namespace test_support
