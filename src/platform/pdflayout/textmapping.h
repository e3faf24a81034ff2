#pragma once

#include <QByteArray>
#include <QList>
#include <QRawFont>

/// Text read back from a written PDF (copy, search, pdftotext) comes from each font's ToUnicode map.
/// QPdfWriter builds that map by taking, for every glyph, the lowest code point the font's cmap gives
/// that glyph. In a CJK font many ideographs share their glyph with a radical that sorts lower (日
/// with the Kangxi radical U+2F47), and the space with the tab, so the text would read back as
/// radicals and control characters.
namespace pdflayout {

/// The PDF \a pdf with the ToUnicode maps of the fonts among \a fonts (matched by PostScript name)
/// mapping each glyph to the character it stands for: a radical or control character that shares
/// its glyph with another character gives way to that character. Fonts not among \a fonts, and a
/// file that is not laid out as QPdfWriter writes, stay as they are.
QByteArray mendTextMapping(const QByteArray &pdf, const QList<QRawFont> &fonts);

} // namespace pdflayout
