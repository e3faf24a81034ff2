/*
 * Sets the application-wide look. installAppStyle picks the Qt style, builds the default font from
 * the faces found on the machine and passes the scheme to setColorScheme. textFont and systemFont
 * copy QApplication::font() and change only size and weight, so a font made before installAppStyle
 * has run lacks its family list. appPalette builds a palette for one scheme and returns it without
 * applying it.
 */
#include "ui/style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyleFactory>
#include <QWidget>

namespace ui {

namespace {

const QString kCjkFamily = QStringLiteral("Noto Sans CJK SC");
const QString kEmojiFamily = QStringLiteral("Noto Color Emoji");

QStringList fontFamilies()
{
    // Latin text keeps the desktop's sans face when there is one; everything it lacks falls back to
    // the CJK face, which also covers Latin when nothing else is installed.
    QStringList families;
    // The font database needs a QGuiApplication, so installAppStyle must run after the application
    // object exists.
    const QStringList installed = QFontDatabase::families();
    for (const QString &candidate : {QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")}) {
        if (installed.contains(candidate)) {
            families.append(candidate);
            // The first hit wins: with both faces installed, only Noto Sans enters the list.
            break;
        }
    }
    // Added even when it is not installed, unlike the faces around it, so the list is never empty.
    families.append(kCjkFamily);
    // Emoji in names draw in colour instead of as boxes.
    if (installed.contains(kEmojiFamily)) families.append(kEmojiFamily);
    return families;
}

int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::largeTitle:
        return 26;
    case TextStyle::title:
        return 22;
    case TextStyle::title2:
        return 17;
    case TextStyle::title3:
        return 15;
    case TextStyle::headline:
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::subheadline:
        return 12;
    case TextStyle::footnote:
    case TextStyle::caption:
        return 11;
    }
    // Reached only by a value outside the enum; it gets the body size.
    return 13;
}

} // namespace

QFont textFont(TextStyle style, bool bold)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize(style));
    // Headline shares body's 13 pixels, so its weight is all that sets it apart.
    if (bold || style == TextStyle::headline) font.setBold(true);
    return font;
}

QFont systemFont(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // QFont rejects a pixel size of zero or less: 0.3 rounds to 0 and is raised to 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

void setTextStyle(QWidget *widget, TextStyle style, bool bold)
{
    widget->setFont(textFont(style, bold));
}

QPalette appPalette(ColorScheme scheme)
{
    // Colours are looked up for the scheme passed in, not the current one, and the palette must be
    // built again for another scheme.
    const auto c = [scheme](QStringView name) { return namedColor(name, scheme); };
    QPalette palette;
    palette.setColor(QPalette::Window, c(u"white"));
    palette.setColor(QPalette::WindowText, c(u"black"));
    palette.setColor(QPalette::Base, c(u"white"));
    palette.setColor(QPalette::AlternateBase, c(u"bg"));
    palette.setColor(QPalette::Text, c(u"black"));
    palette.setColor(QPalette::Button, c(u"bg"));
    palette.setColor(QPalette::ButtonText, c(u"black"));
    palette.setColor(QPalette::ToolTipBase, c(u"bg5"));
    palette.setColor(QPalette::ToolTipText, c(u"black"));
    palette.setColor(QPalette::Highlight, c(u"blue"));
    palette.setColor(QPalette::HighlightedText, QColor(Qt::white));
    palette.setColor(QPalette::Link, c(u"blue"));
    palette.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    palette.setColor(QPalette::Light, c(u"bg"));
    palette.setColor(QPalette::Midlight, c(u"bg1"));
    palette.setColor(QPalette::Mid, c(u"bg2"));
    palette.setColor(QPalette::Dark, c(u"bg2title"));
    palette.setColor(QPalette::Shadow, QColor(0, 0, 0, 84));
    const QColor disabled(0x8e, 0x8e, 0x93);
    // The calls above without a group write the Disabled group too, so these overrides must stay
    // after them.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabled);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    return palette;
}

void installAppStyle(ColorScheme scheme)
{
    // create returns null when the style is not available; the application then keeps the style it
    // has.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    // Widgets that ask for a family by name still reach the CJK face for Chinese.
    for (const QString &family :
        {QStringLiteral("Sans Serif"), QStringLiteral("Helvetica"), QStringLiteral("PingFang SC")})
        QFont::insertSubstitution(family, kCjkFamily);
    QFont font;
    font.setFamilies(fontFamilies());
    font.setPixelSize(pixelSize(TextStyle::body));
    font.setStyleStrategy(QFont::PreferAntialias);
    QApplication::setFont(font);
    setColorScheme(scheme);
}

} // namespace ui
