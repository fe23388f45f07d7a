#pragma once

class QWidget;

// Text the application puts on the clipboard reads as it is shown.
//
// A cell's editor holds a value's bytes that are not UTF-8 as they are
// (ExactText), so that an edit keeps them; a selection copied from it would
// carry them as they are held, which other programs receive as "?". While
// such an editor is open, every text on the clipboard or the selection that
// holds such bytes is put back with U+FFFD in their place, as the editor
// shows them. GUI thread only.
namespace ClipboardText {

// Watches the clipboard for as long as editor lives.
void watchWhileOpen(QWidget *editor);

} // namespace ClipboardText
