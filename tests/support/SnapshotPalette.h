#pragma once

// For the tests that write pictures for a check by eye: the palette named by
// TVR_SNAPSHOT_PALETTE ("dark" for a dark one, anything else the style's
// light one), installed on the application the way the window installs its
// own, and the suffix to put into the pictures' names.

#include "views/style/SelectionColors.h"

#include <QApplication>
#include <QPalette>
#include <QString>
#include <QStyle>

namespace test_support {

inline QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    dark.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Button, QColor(0x33, 0x33, 0x33));
    dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Highlight, QColor(0x3D, 0xAE, 0xE9));
    dark.setColor(QPalette::HighlightedText, QColor(0xFC, 0xFC, 0xFC));
    dark.setColor(QPalette::PlaceholderText, QColor(0x9A, 0x9A, 0x9A));
    dark.setColor(QPalette::Link, QColor(0x6C, 0xB6, 0xFF));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    return dark;
}

// Installs the palette TVR_SNAPSHOT_PALETTE names; returns "light" or "dark".
inline QString installSnapshotPalette()
{
    const bool dark = qEnvironmentVariable("TVR_SNAPSHOT_PALETTE") == QLatin1String("dark");
    QApplication::setPalette(SelectionColors::legible(dark ? darkPalette() : QApplication::style()->standardPalette()));
    return dark ? QStringLiteral("dark") : QStringLiteral("light");
}

} // namespace test_support
