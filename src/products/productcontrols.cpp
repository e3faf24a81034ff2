/*
 * Draws the small building blocks of the product pages: a row of exclusive buttons, a figure tile
 * and a rounded sheet. In the picker, a click goes from the button group through choose, which
 * stores the value, checks its button and then emits; setting a value from code does the same
 * without the emit. Tile and sheet paint their own background, and their child widgets draw on top
 * of it.
 */
#include "products/productcontrols.h"

#include "ui/colors.h"
#include "ui/modifiers.h"
#include "ui/style.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace products {

SegmentedPicker::SegmentedPicker(QWidget *parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
    , m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_group->setExclusive(true);
    // idClicked comes from clicks and not from setChecked, so setCurrentValue can check buttons
    // without coming back to choose.
    connect(m_group, &QButtonGroup::idClicked, this, &SegmentedPicker::choose);
}

void SegmentedPicker::setSegments(const QList<Segment> &segments)
{
    // A rebuild deletes the buttons. Equal segments return early, so a choice that makes its
    // listener set the same segments again does not delete the button still handling the click.
    const bool same = segments.size() == m_segments.size()
        && std::equal(segments.cbegin(), segments.cend(), m_segments.cbegin(),
            [](const Segment &a, const Segment &b) { return a.label == b.label && a.value == b.value; });
    if (same) return;
    m_segments = segments;
    rebuild();
}

void SegmentedPicker::setCurrentValue(const QVariant &value)
{
    m_current = value;
    for (int i = 0; i < m_segments.size(); ++i) {
        if (QAbstractButton *button = m_group->button(i)) button->setChecked(m_segments.at(i).value == value);
    }
}

void SegmentedPicker::choose(int index)
{
    if (index < 0 || index >= m_segments.size()) return;
    setCurrentValue(m_segments.at(index).value);
    Q_EMIT valueChosen(m_current);
}

void SegmentedPicker::rebuild()
{
    for (QAbstractButton *button : m_group->buttons())
        m_group->removeButton(button);
    // The trailing stretch goes too: one left from before would push the segments to the middle.
    while (QLayoutItem *item = m_row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString style
        = QStringLiteral("QPushButton { border: 1px solid %1; padding: 3px 12px; background: %2; color: %3; }"
                         "QPushButton:checked { background: %4; color: white; }")
              .arg(ui::namedColor(u"bg2").name(), ui::namedColor(u"bg").name(),
                  ui::namedColor(u"black").name(), ui::namedColor(u"black").name());
    for (int i = 0; i < m_segments.size(); ++i) {
        auto *button = new QPushButton(m_segments.at(i).label);
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(ui::textFont(ui::TextStyle::footnote));
        button->setStyleSheet(style);
        // The id is the index into m_segments, which is how choose and setCurrentValue match
        // buttons to values.
        m_group->addButton(button, i);
        m_row->addWidget(button);
    }
    m_row->addStretch(1);
    // The new buttons start unchecked; m_current outlived the old ones and checks its segment
    // again.
    setCurrentValue(m_current);
}

StockTile::StockTile(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_value(new QLabel)
{
    setFixedHeight(100);
    setMinimumWidth(100);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    auto *heading = new QLabel(title);
    heading->setFont(ui::textFont(ui::TextStyle::title3, true));
    column->addWidget(heading);
    column->addWidget(new ui::Divider(ui::ColorRef::named(QStringLiteral("black"))));
    m_value->setObjectName(QStringLiteral("tileValue"));
    m_value->setFont(ui::textFont(ui::TextStyle::title, true));
    column->addWidget(m_value);
    column->addStretch();
}

void StockTile::setValue(const QString &text, const QColor &fill)
{
    m_value->setText(text);
    m_fill = fill;
    update();
}

QString StockTile::valueText() const
{
    return m_value->text();
}

void StockTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_fill;
    fill.setAlphaF(0.3);
    // Half of the 1.5 pen is 0.75, so the outline stays whole inside the widget: at a width of 100
    // the frame runs from 0.75 to 99.25 and the line from 0 to 100.
    const QRectF frame = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setBrush(fill);
    painter.setPen(QPen(ui::namedColor(u"black"), 1.5));
    painter.drawRoundedRect(frame, 10, 10);
}

Sheet::Sheet(QWidget *parent, int width, int height)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setModal(true);
    // Without translucency the corners outside the rounded fill would show as a filled rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(width, height);
}

void Sheet::paintEvent(QPaintEvent *)
{
    ui::paintRoundedFill(this, 12, ui::namedColor(u"bg"));
}

} // namespace products

#include "moc_productcontrols.cpp"
