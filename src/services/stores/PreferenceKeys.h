#pragma once

#include <QLatin1String>

// The preference keys of the application. Per-connection keys are a prefix
// followed by the connection key (host:port/database, or "none").
namespace PreferenceKeys {
inline constexpr QLatin1String language{"tvr.language"};
inline constexpr QLatin1String gridFontSize{"tvr.gridFontSize"};
inline constexpr QLatin1String editorFontSize{"tvr.editorFontSize"};
inline constexpr QLatin1String lastUpdateCheck{"tvr.lastUpdateCheck"};
inline constexpr QLatin1String collapsedSchemasPrefix{"tvr.collapsedSchemas."};
inline constexpr QLatin1String expandedTablesPrefix{"tvr.expandedTables."};
inline constexpr QLatin1String sidebarWidth{"tvr.sidebarWidth"};
inline constexpr QLatin1String windowFrame{"tvr.windowFrame"};
inline constexpr QLatin1String keychainOpenACLMigrated{"tvr.keychainOpenACLMigrated"};
} // namespace PreferenceKeys

// Defaults of the typed preferences.
namespace PreferenceDefaults {
inline constexpr double gridFontSize = 12;
inline constexpr double editorFontSize = 13;
inline constexpr double lastUpdateCheck = 0;
// The sidebar column's width in logical pixels, and the range a stored or
// dragged width is held to.
inline constexpr int sidebarWidth = 230;
inline constexpr int sidebarMinimumWidth = 180;
inline constexpr int sidebarMaximumWidth = 560;
} // namespace PreferenceDefaults
