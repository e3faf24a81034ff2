#pragma once

#include "platform/pdflayout/pdfedits.h"

#include <QByteArray>
#include <QList>
#include <QRawFont>

/// Text read back from a written PDF (copy, search, pdftotext) comes from each font's ToUnicode map.
/// QPdfWriter builds that map by taking, for every glyph, the lowest code point the font's cmap gives
/// that glyph. In a CJK font many ideographs share their glyph with a radical that sorts lower (日
/// with the Kangxi radical U+2F47), and the space with the tab, so the text would read back as
/// radicals and control characters.
namespace pdflayout {

/// The edits that make the ToUnicode maps of the fonts among \a fonts (matched by PostScript name)
/// map each glyph to the character it stands for: a radical or control character that shares its
/// glyph with another character gives way to that character. Fonts not among \a fonts stay as they
/// are.
QList<Splice> textMappingSplices(const QByteArray &pdf, const Xref &xref, const QList<QRawFont> &fonts);

} // namespace pdflayout
