#pragma once

#include <QString>

// The download address of an available update comes from the network. This
// is the one place that hands it to the desktop.
namespace UpdateLink {

// Opens address in the desktop's web browser when it is a well-formed https
// address with a host (never a local file or a custom scheme handler);
// returns whether it was handed over.
bool open(const QString &address);

} // namespace UpdateLink
