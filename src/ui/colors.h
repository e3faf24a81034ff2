#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>

namespace ui {

enum class ColorScheme { Light, Dark };

// The scheme the named colours resolve for. Follows the application palette that installAppStyle()
// or setColorScheme() put in place.
ColorScheme colorScheme();
// Switches the application palette and tells every control that draws named colours.
void setColorScheme(ColorScheme scheme);

class ColorSchemeNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void colorSchemeChanged();
};
ColorSchemeNotifier *colorSchemeNotifier();

// The application's colour catalogue ("bg", "bg1" … "black", "white", "pureBlack", …), light and dark.
// An unknown name gives a loud magenta and is logged once.
QColor namedColor(QStringView name);
QColor namedColor(QStringView name, ColorScheme scheme);
bool hasNamedColor(QStringView name);
QStringList namedColorNames();

// The platform's own colours, which the catalogue's entries of the same name are not.
enum class SystemColor { gray, white, black, blue, red, green, orange, purple, yellow, teal, cyan, clear };
QColor systemColor(SystemColor color);

// A colour as the screens name it: a catalogue entry, a platform colour or a fixed value. Resolved when
// drawn, so a scheme switch shows at once; compared by what it names, not by the colour it gives.
class ColorRef {
public:
    ColorRef() = default; // system black
    static ColorRef named(const QString &name);
    static ColorRef system(SystemColor color);
    static ColorRef fixed(const QColor &color);

    QColor resolve() const;
    QColor resolve(qreal opacity) const;

    bool isNamed() const { return m_kind == Kind::Named; }
    QString name() const { return m_name; }

    bool operator==(const ColorRef &) const = default;

private:
    enum class Kind { Named, System, Fixed };
    Kind m_kind = Kind::System;
    QString m_name;
    SystemColor m_system = SystemColor::black;
    QColor m_fixed;
};

} // namespace ui
