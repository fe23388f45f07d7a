/*
 * Rewrites texts written with Command-key symbols for the running platform. runningOnMac, fixed at
 * compile time, chooses the mapping, the command prefix and the text form of a key sequence.
 */
#include "views/style/KeyText.h"

namespace KeyText {
namespace {
constexpr bool runningOnMac =
#ifdef Q_OS_MACOS
    true;
#else
    false;
#endif
} // namespace

QString commandPrefix()
{
    return runningOnMac ? QStringLiteral("⌘") : QStringLiteral("Ctrl+");
}

QString shownFor(const QString &text, bool macOS)
{
    if (macOS)
        return text;
    QString out = text;
    // Example: off macOS, "⌘⏎" becomes "Ctrl+Enter", and "⌘T" becomes "Ctrl+T".
    out.replace(QStringLiteral("⌘"), QStringLiteral("Ctrl+"));
    out.replace(QStringLiteral("⏎"), QStringLiteral("Enter"));
    out.replace(QStringLiteral("↩"), QStringLiteral("Enter"));
    return out;
}

QString shown(const QString &text)
{
    return shownFor(text, runningOnMac);
}

QKeySequence leaveEditorKey(bool back)
{
    return back ? QKeySequence(Qt::SHIFT | Qt::Key_F6) : QKeySequence(Qt::Key_F6);
}

QString keyName(const QKeySequence &key)
{
    return key.toString(runningOnMac ? QKeySequence::NativeText : QKeySequence::PortableText);
}

} // namespace KeyText
