#pragma once

#include "views/style/SymbolIcon.h"

class QPainter;

// The drawing behind SymbolIcon::pixmap; not for use elsewhere.
namespace SymbolGlyphs {

// Draws the symbol in a 16 x 16 box (the caller scales the painter to the
// wanted size) on a transparent device: the filled glyphs clear their marks
// out of it.
void draw(QPainter &p, SymbolIcon::Symbol symbol, const QColor &color);

} // namespace SymbolGlyphs
