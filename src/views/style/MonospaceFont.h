#pragma once

#include <QFont>

// The monospaced font of the SQL editor, the result grid and the cell viewer.
//
// "Monospaced" is measured, not taken from the font's tags: fontconfig may
// resolve the system's fixed font to a family it does not tag as monospaced
// (Noto Sans Mono) or to a proportional one when no monospaced family is
// installed. GUI thread only.
namespace MonospaceFont {

// Whether the font's glyphs advance equally: "iiii" is as wide as "WWWW".
bool hasEqualAdvances(const QFont &font);

// preferred when its glyphs advance equally; otherwise preferred with the
// family of the first installed font whose glyphs do (common monospaced
// families first, then the fixed-pitch families the font database knows);
// preferred itself when there is none.
QFont choose(const QFont &preferred);

// choose() of the system's fixed font at normal weight, looked up once per
// process; callers set the size.
QFont fixed();

} // namespace MonospaceFont
