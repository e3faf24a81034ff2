/*
 * Turns colour names into concrete colours for the current light or dark scheme. The scheme is not
 * stored here: it is read back from the application palette, so setColorScheme() works by
 * replacing that palette and then signalling through the shared notifier. Catalogue names are
 * looked up in a fixed table, platform colours in a switch. A ColorRef holds only the kind and the
 * name or value, and goes through those lookups again at each resolve().
 */
#include "ui/colors.h"

#include "ui/style.h"

#include <QApplication>
#include <QMutex>
#include <QPalette>
#include <QSet>
#include <array>

namespace ui {

namespace {

struct NamedColorEntry {
    QStringView name;
    // Both values are 0xAARRGGBB and are read with fromRgba(), so the leading alpha byte counts:
    // without ff in front a colour would come out transparent.
    QRgb light;
    QRgb dark;
};

// Declaration order of the catalogue, then the two colours other helpers read by name.
constexpr std::array<NamedColorEntry, 17> kNamedColors {{
    {u"black", 0xff1d1d1f, 0xfff5f5f7},
    {u"bg", 0xfff2f2f5, 0xff2c2c2e},
    {u"bg1", 0xffe4e4ea, 0xff3a3a3c},
    {u"bg2", 0xffd8d8de, 0xff48484a},
    {u"bg3", 0xffe8f0fa, 0xff23344a},
    {u"bg4", 0xfff6f1e6, 0xff3b3428},
    {u"bg5", 0xffeceef3, 0xff34343a},
    {u"bg6", 0xffecf5ec, 0xff27362a},
    {u"pureBlack", 0xff000000, 0xff000000},
    {u"blue", 0xff1f7ae0, 0xff4aa3ff},
    {u"yellow", 0xfff0b400, 0xffffd60a},
    {u"red", 0xffe0464c, 0xffff6961},
    {u"green", 0xff2f9e67, 0xff4cd07f},
    {u"orange", 0xfff27619, 0xffff9f0a},
    {u"purple", 0xff8e4ec6, 0xffbf5af2},
    {u"white", 0xffffffff, 0xff1c1c1e},
    {u"bg2title", 0xff6e6e73, 0xffc7c7cc},
}};

// Guards the set of names already reported, as lookups may come from more than one thread.
QMutex s_warnMutex;

// Colours are resolved at every repaint, so without the set one misspelt name would fill the log.
void warnUnknownOnce(QStringView name)
{
    static QSet<QString> warned;
    QMutexLocker lock(&s_warnMutex);
    const QString key = name.toString();
    if (warned.contains(key)) return;
    warned.insert(key);
    qWarning("Unknown named colour: %s", qPrintable(key));
}

} // namespace

ColorScheme colorScheme()
{
    // The window colour's lightness decides: #f2f2f5 gives (242 + 245) / 2 = 243 and so Light,
    // #1c1c1e gives 29 and so Dark.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? ColorScheme::Dark : ColorScheme::Light;
}

void setColorScheme(ColorScheme scheme)
{
    // The palette has to change before the signal goes out: listeners that resolve colours in
    // their slot ask colorScheme(), which reads the palette.
    QApplication::setPalette(appPalette(scheme));
    Q_EMIT colorSchemeNotifier()->colorSchemeChanged();
}

ColorSchemeNotifier *colorSchemeNotifier()
{
    // Made on the first call and owned by the application object, which must exist by then because
    // the parent is taken only once.
    static auto *notifier = new ColorSchemeNotifier(qApp);
    return notifier;
}

QColor namedColor(QStringView name)
{
    return namedColor(name, colorScheme());
}

// Names match exactly, case included. For example "blue" in the dark scheme gives 0xff4aa3ff, in
// the light one 0xff1f7ae0.
QColor namedColor(QStringView name, ColorScheme scheme)
{
    for (const auto &entry : kNamedColors) {
        if (entry.name == name)
            return QColor::fromRgba(scheme == ColorScheme::Dark ? entry.dark : entry.light);
    }
    warnUnknownOnce(name);
    return QColor(Qt::magenta);
}

// Asks without the warning that namedColor() logs for an unknown name.
bool hasNamedColor(QStringView name)
{
    for (const auto &entry : kNamedColors) {
        if (entry.name == name) return true;
    }
    return false;
}

QStringList namedColorNames()
{
    QStringList names;
    for (const auto &entry : kNamedColors)
        names.append(entry.name.toString());
    return names;
}

// Grey, white, black and clear are the same in both schemes; the others have a lighter or darker
// variant each. White stays white here, while the catalogue's "white" turns nearly black in the
// dark scheme.
QColor systemColor(SystemColor color)
{
    const bool dark = colorScheme() == ColorScheme::Dark;
    switch (color) {
    case SystemColor::gray:
        return QColor(0x8e, 0x8e, 0x93);
    case SystemColor::white:
        return QColor(Qt::white);
    case SystemColor::black:
        return QColor(Qt::black);
    case SystemColor::blue:
        return dark ? QColor(0x0a, 0x84, 0xff) : QColor(0x00, 0x7a, 0xff);
    case SystemColor::red:
        return dark ? QColor(0xff, 0x45, 0x3a) : QColor(0xff, 0x3b, 0x30);
    case SystemColor::green:
        return dark ? QColor(0x30, 0xd1, 0x58) : QColor(0x34, 0xc7, 0x59);
    case SystemColor::orange:
        return dark ? QColor(0xff, 0x9f, 0x0a) : QColor(0xff, 0x95, 0x00);
    case SystemColor::purple:
        return dark ? QColor(0xbf, 0x5a, 0xf2) : QColor(0xaf, 0x52, 0xde);
    case SystemColor::yellow:
        return dark ? QColor(0xff, 0xd6, 0x0a) : QColor(0xff, 0xcc, 0x00);
    case SystemColor::teal:
        return dark ? QColor(0x40, 0xc8, 0xe0) : QColor(0x30, 0xb0, 0xc7);
    case SystemColor::cyan:
        return dark ? QColor(0x64, 0xd2, 0xff) : QColor(0x32, 0xad, 0xe6);
    case SystemColor::clear:
        return QColor(Qt::transparent);
    }
    // Reached only by a value outside the enum, as each enumerator returns above.
    return QColor(Qt::black);
}

// The factories set the kind and its one matching field and leave the others at their defaults.
// The defaulted comparison looks at all fields, so two references to "bg" are equal, while the
// named "black" and the system black differ.
ColorRef ColorRef::named(const QString &name)
{
    ColorRef ref;
    ref.m_kind = Kind::Named;
    ref.m_name = name;
    return ref;
}

ColorRef ColorRef::system(SystemColor color)
{
    ColorRef ref;
    ref.m_kind = Kind::System;
    ref.m_system = color;
    return ref;
}

ColorRef ColorRef::fixed(const QColor &color)
{
    ColorRef ref;
    ref.m_kind = Kind::Fixed;
    ref.m_fixed = color;
    return ref;
}

QColor ColorRef::resolve() const
{
    switch (m_kind) {
    case Kind::Named:
        return namedColor(m_name);
    case Kind::System:
        return systemColor(m_system);
    case Kind::Fixed:
        return m_fixed;
    }
    return {};
}

QColor ColorRef::resolve(qreal opacity) const
{
    QColor color = resolve();
    // Opacity multiplies the alpha the colour already has: 0.5 on a half-transparent colour gives
    // about 0.25, and clear stays clear.
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

} // namespace ui

#include "moc_colors.cpp"
