#pragma once

#include "ui/colors.h"

#include <QFont>
#include <QPalette>

class QWidget;

namespace ui {

// The text styles the screens are laid out with; sizes in pixels so they match the point sizes of
// the layouts.
enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption
};

QFont textFont(TextStyle style, bool bold = false);
// The system font at a fixed size (in pixels), as symbols and a few headings ask for.
QFont systemFont(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// Applies `style` to `widget` as its own font; children inherit it unless they set their own.
void setTextStyle(QWidget *widget, TextStyle style, bool bold = false);

QPalette appPalette(ColorScheme scheme);

// Fusion style, the catalogue palette and an application font whose Chinese glyphs come from
// Noto Sans CJK SC, so the interface renders the same on every machine, offscreen included.
void installAppStyle(ColorScheme scheme = ColorScheme::Light);

} // namespace ui
