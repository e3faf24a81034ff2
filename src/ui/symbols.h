#pragma once

#include "ui/colors.h"
#include "ui/modifiers.h"

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

namespace ui {

// System-symbol names ("bag.fill", "xmark.circle", …) drawn with the bootstrap icons listed in
// symbols.map. A name missing from the table draws a visible placeholder and is logged once.

bool hasSymbol(const QString &name);
QStringList symbolNames();
// Resource path of the icon drawing `name`, or empty for a name missing from the table.
QString symbolResourcePath(const QString &name);

// Tinted when painted: with `color` when given, else with the application's text colour at that
// moment, so icons follow a scheme switch.
QIcon symbolIcon(const QString &name, std::optional<ColorRef> color = std::nullopt);
QPixmap symbolPixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 1.0);

// A symbol laid out like text of the given pixel size. Without a colour it takes the widget's text
// colour, so it inherits the foreground that a surrounding frame sets. Connect `clicked` to make it
// a symbol button.
class SymbolView : public Tappable {
    Q_OBJECT
public:
    explicit SymbolView(const QString &name, qreal size = 17, QWidget *parent = nullptr);

    QString symbol() const { return m_name; }
    void setSymbol(const QString &name);
    qreal symbolSize() const { return m_size; }
    void setSymbolSize(qreal size);
    void setColor(std::optional<ColorRef> color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    qreal m_size;
    std::optional<ColorRef> m_color;
};

} // namespace ui
