#pragma once

#include <QKeySequence>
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

// The key that moves the focus out of an editor that keeps Tab for indenting
// (the SQL editors) to the next control, or with back to the previous one:
// F6 and Shift+F6, as desktops move between panes.
QKeySequence leaveEditorKey(bool back = false);

// How a key reads in a text: "Shift+F6" (macOS: its symbols, "⇧F6").
QString keyName(const QKeySequence &key);

} // namespace KeyText
