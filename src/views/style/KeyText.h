#pragma once

#include <QString>

// Texts that name keyboard shortcuts are written once with the Command-key
// symbols ("⌘T", "⌘⏎"). This is the one place that decides how they show on the
// running platform: macOS keeps the symbols, elsewhere they read "Ctrl+T" and
// "Ctrl+Enter".
namespace KeyText {

// The prefix that stands for the command key: "⌘" on macOS, "Ctrl+" elsewhere.
QString commandPrefix();

// text with every "⌘" replaced by commandPrefix() and, off macOS, the return
// symbols "⏎" and "↩" written as "Enter".
QString shown(const QString &text);

// The same mapping for a chosen platform; shown() uses the running one.
QString shownFor(const QString &text, bool macOS);

} // namespace KeyText
