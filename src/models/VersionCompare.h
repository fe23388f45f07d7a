#pragma once

// VersionCompare: whether one dotted version number is newer than another.
//
// Both texts are cut at every "."; empty parts (from "..", a leading or a
// trailing dot) are dropped. Each part is read as a signed 64-bit decimal
// integer (an optional sign, then ASCII digits only); any other part, such as
// "0-beta" or " 1", counts as 0. Positions one text lacks count as 0, so "1.0"
// and "1.0.0" are equal. Pure; never fails.

#include <QString>

namespace VersionCompare {

// True when candidate is strictly higher than current at the first position
// where their numbers differ; equal versions give false.
bool isNewer(const QString &candidate, const QString &current);

} // namespace VersionCompare
