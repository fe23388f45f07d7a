#pragma once

#include "models/AppSettings.h"
#include "services/db/WorkLabel.h"

// How a tab names the work its own waits behind on the connection, in both
// languages: short enough for a tab's status line ("Waiting for the commit
// of “items”…"). A name is isolated, so it cannot reorder the words around it.
namespace WaitText {

InterfaceText behind(const WorkLabel &running);

} // namespace WaitText
