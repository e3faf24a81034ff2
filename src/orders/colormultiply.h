#pragma once

#include <QColor>
#include <QGraphicsEffect>

// Multiplies what a widget and its children draw by a colour: a status tint that keeps the text
// readable. An invalid colour (or white) draws the widget as it is.
class ColorMultiply : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit ColorMultiply(QObject *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

Q_SIGNALS:
    void colorChanged(const QColor &color);

protected:
    void draw(QPainter *painter) override;

private:
    QColor m_color;
};
