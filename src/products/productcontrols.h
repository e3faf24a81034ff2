#pragma once

#include "model/decimal.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QLabel;

namespace products {

// A row of exclusive segments, each a label standing for a value ("活跃" for active, "M(3)" for a size).
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPicker(QWidget *parent = nullptr);

    struct Segment {
        QString label;
        QVariant value;
    };
    // Replaces the segments; the current value stays when a segment still has it.
    void setSegments(const QList<Segment> &segments);
    int count() const { return int(m_segments.size()); }
    QString labelAt(int index) const { return m_segments.at(index).label; }
    QVariant currentValue() const { return m_current; }
    // Checks the segment of that value (none when no segment has it); emits nothing.
    void setCurrentValue(const QVariant &value);
    // As a click on the segment at `index`.
    void choose(int index);

Q_SIGNALS:
    void valueChosen(const QVariant &value);

private:
    void rebuild();

    QList<Segment> m_segments;
    QVariant m_current;
    QButtonGroup *m_group;
    QHBoxLayout *m_row;
};

// A figure of the product page: a bold title, a line, and the value (with the currency symbol when
// given), on a fill at 30 % inside a black outline.
class StockTile : public QWidget {
    Q_OBJECT
public:
    StockTile(const QString &title, QWidget *parent = nullptr);

    void setValue(const QString &text, const QColor &fill);
    QString valueText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_value;
    QColor m_fill;
};

// A sheet: a modal dialog drawn as a rounded panel, of a fixed size, over its parent window.
class Sheet : public QDialog {
    Q_OBJECT
public:
    Sheet(QWidget *parent, int width, int height);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace products
