#pragma once

#include "ui/buttons.h"
#include "ui/elidedlabel.h"
#include "ui/figurelabel.h"
#include "ui/pickers.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMap>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStringList>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTableView>
#include <QToolButton>
#include <QWidget>
#include <QtMath>

namespace testsupport {

// What a person sees wrong on a screen: a text cut without "…", a control squashed below the size it
// needs, a popup or sheet reaching out of the window, a page whose content does not start at its top.
// Each finding names the widget by its path of object or class names, so a failure says where to look.
namespace layoutcheck {

// Whole pixels of slack: fonts measure in fractions and styles round.
inline constexpr int kSlack = 1;
// A list this high or higher is an area the user looks at, not a collapsed strip. A list that is
// left blank on purpose when empty carries the property "blankWhenEmpty".
inline constexpr int kEmptyListHeight = 60;
// Room a page may leave above its first content (margins, a title bar of its own).
inline constexpr int kTopRoom = 60;

inline QString nameOf(const QWidget *widget)
{
    const QString name = widget->objectName();
    return name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name;
}

inline QString pathOf(const QWidget *widget, const QWidget *root)
{
    QStringList names;
    for (const QWidget *w = widget; w && w != root; w = w->parentWidget())
        names.prepend(nameOf(w));
    names.prepend(nameOf(root));
    return names.join(u'/');
}

// Shown on screen: visible, of some size, and not scrolled or clipped wholly out of its ancestors.
inline bool isShown(const QWidget *widget)
{
    if (!widget->isVisible()) return false;
    QRect area = widget->rect();
    for (const QWidget *w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        area = area.translated(w->pos()).intersected(w->parentWidget()->rect());
        if (area.isEmpty()) return false;
    }
    return !area.isEmpty();
}

// The smallest size the widget's layout promises it when there is room, as Qt's layouts compute it.
inline QSize leastSize(const QWidget *widget)
{
    const QSizePolicy policy = widget->sizePolicy();
    const QSize hint = widget->sizeHint();
    const QSize minHint = widget->minimumSizeHint();
    const QSize minSize = widget->minimumSize();
    QSize least;
    if (policy.horizontalPolicy() != QSizePolicy::Ignored)
        least.setWidth(policy.horizontalPolicy() & QSizePolicy::ShrinkFlag
                ? minHint.width()
                : qMax(hint.width(), minHint.width()));
    if (policy.verticalPolicy() != QSizePolicy::Ignored)
        least.setHeight(policy.verticalPolicy() & QSizePolicy::ShrinkFlag
                ? minHint.height()
                : qMax(hint.height(), minHint.height()));
    if (minSize.width() > 0) least.setWidth(minSize.width());
    if (minSize.height() > 0) least.setHeight(minSize.height());
    return least.boundedTo(widget->maximumSize()).expandedTo(QSize(0, 0));
}

// An amount or a count as the program writes one: digits with a sign, a decimal point and a currency
// symbol where it has them ("¥-12.5", "223483581.2", "12").
inline bool isFigure(const QString &text)
{
    static const QRegularExpression figure(QStringLiteral("^\\p{Sc}*[-+]?\\p{Sc}*\\d+(\\.\\d+)?$"));
    return figure.match(text.trimmed()).hasMatch();
}

// Whether \a drawn is a figure cut short with "…": \a full is a figure, or, where the whole text is not
// known, what is left of it is the start or the end of one ("¥2234…", "…581.2"). A figure cut reads as
// a whole but wrong number, so it must fit, in smaller type if need be.
inline bool cutsFigure(const QString &drawn, const QString &full = QString())
{
    const QChar ellipsis(0x2026);
    if (drawn.count(ellipsis) != 1) return false;
    const QStringList parts = drawn.trimmed().split(ellipsis);
    // A lone "…" is a mark of its own, not what is left of a figure.
    if (parts.join(QString()).isEmpty()) return false;
    if (!full.isEmpty()) return drawn != full && isFigure(full);
    static const QRegularExpression start(QStringLiteral("^\\p{Sc}*[-+]?\\p{Sc}*\\d+\\.?\\d*$"));
    static const QRegularExpression end(QStringLiteral("^\\d*\\.?\\d+$"));
    return (parts.last().isEmpty() && start.match(parts.first()).hasMatch())
        || (parts.first().isEmpty() && end.match(parts.last()).hasMatch());
}

// A text cut with "…" on purpose, while the row it sits in leaves room unused beside it.
inline QStringList elisionFaults(const ui::ElidedLabel *label, const QString &where)
{
    if (!label->isElided() || !label->parentWidget() || !label->parentWidget()->layout()) return {};
    const QLayout *row = label->parentWidget()->layout();
    int spare = 0;
    for (int i = 0; i < row->count(); ++i)
        if (QSpacerItem *space = row->itemAt(i)->spacerItem()) spare += space->geometry().width();
    const int wanted = label->sizeHint().width() - label->width();
    if (spare <= 0 || qobject_cast<const QBoxLayout *>(row) == nullptr
        || static_cast<const QBoxLayout *>(row)->direction() > QBoxLayout::RightToLeft)
        return {};
    return {QStringLiteral("%1: \"%2\" is cut to \"%3\" while %4 px of its row stay empty (it needs %5 more)")
                .arg(where, label->fullText().left(40), label->text())
                .arg(spare)
                .arg(wanted)};
}

// What a picker or a chip shows is a value the user reads whole (a status, a method, a rate): one
// cut to "…" is a fault, at any window size. A chip of free text (an address) says with its property
// "valueMayShorten" that it is cut on purpose where its row is short.
inline QStringList choiceFaults(const ui::ElidedLabel *label, const QString &where)
{
    if (!label->isElided()) return {};
    for (const QWidget *w = label->parentWidget(); w; w = w->parentWidget()) {
        const bool picker = qobject_cast<const ui::pickerMac *>(w) != nullptr;
        if (!picker && !qobject_cast<const ui::FakeButton *>(w)) continue;
        if (!picker && w->property("valueMayShorten").toBool()) return {};
        return {QStringLiteral("%1: the %2 shows \"%3\" for \"%4\" (its value shows whole)")
                    .arg(where, QLatin1String(picker ? "picker" : "chip"), label->text(),
                        label->fullText().left(40))};
    }
    return {};
}

// The width a label's text needs on one line, or the height it needs wrapped in its width.
inline QStringList labelFaults(const QLabel *label, const QString &where)
{
    const auto *elided = qobject_cast<const ui::ElidedLabel *>(label);
    if (cutsFigure(label->text(), elided ? elided->fullText() : QString()))
        return {QStringLiteral(
            "%1: the figure in \"%2\" is cut short (a figure fits, in smaller type if need be)")
                    .arg(where, label->text().simplified().left(40))};
    if (elided) {
        if (QStringList faults = choiceFaults(elided, where); !faults.isEmpty()) return faults;
        return elisionFaults(elided, where);
    }
    // A figure label sets its type to its width: what it paints is measured as painted.
    if (qobject_cast<const ui::FigureLabel *>(label) || label->text().isEmpty()) return {};
    const QRect room = label->contentsRect().adjusted(
        label->margin(), label->margin(), -label->margin(), -label->margin());
    if (label->wordWrap()) {
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height() + kSlack)
            return {QStringLiteral("%1: wrapped text \"%2\" needs %3 px of height, has %4")
                        .arg(where, label->text().simplified().left(40))
                        .arg(needed)
                        .arg(label->height())};
        return {};
    }
    const int needed = label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text())
        ? label->fontMetrics().size(0, label->text()).width()
        : label->minimumSizeHint().width() - (label->width() - room.width());
    if (needed > room.width() + kSlack)
        return {QStringLiteral("%1: text \"%2\" needs %3 px, has %4")
                    .arg(where, label->text().simplified().left(40))
                    .arg(needed)
                    .arg(room.width())};
    return {};
}

// A text the edge of a scrolling area cuts while the area shows no scroll bar to say there is more.
inline QStringList scrollEdgeFaults(const QLabel *label, const QString &where)
{
    if (label->text().isEmpty()) return {};
    for (const QWidget *w = label->parentWidget(); w; w = w->parentWidget()) {
        const auto *area = qobject_cast<const QAbstractScrollArea *>(w);
        if (!area) continue;
        const QWidget *viewport = area->viewport();
        if (!viewport->isAncestorOf(label) || area->horizontalScrollBar()->isVisible()) return {};
        const QRect at(label->mapTo(viewport, QPoint(0, 0)), label->size());
        if (at.right() > viewport->width() + kSlack || at.left() < -kSlack)
            return {QStringLiteral("%1: \"%2\" is cut by the edge of an area that shows no scroll bar")
                        .arg(where, label->text().simplified().left(40))};
        return {};
    }
    return {};
}

// A button's text and icon must fit inside it, whatever the style draws around them.
inline QStringList buttonFaults(const QAbstractButton *button, const QString &where)
{
    const QString text = button->text();
    if (text.isEmpty()) return {};
    int needed = button->fontMetrics().size(Qt::TextShowMnemonic, text).width();
    if (!button->icon().isNull()) needed += button->iconSize().width() + 4;
    if (qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button))
        needed += button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button);
    if (auto *tool = qobject_cast<const QToolButton *>(button);
        tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
        return {};
    if (needed > button->width() + kSlack)
        return {QStringLiteral("%1: button text \"%2\" needs %3 px, has %4")
                    .arg(where, text.left(40))
                    .arg(needed)
                    .arg(button->width())};
    return {};
}

// A one-line input shows its whole text: a text wider than its box is scrolled, its start or its end
// out of sight, with nothing to say so.
inline QStringList lineEditFaults(const QLineEdit *edit, const QString &where)
{
    const QString shown = edit->displayText();
    if (shown.isEmpty()) return {};
    QStyleOptionFrame panel;
    panel.initFrom(edit);
    panel.rect = edit->rect();
    panel.lineWidth
        = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, edit) : 0;
    panel.state |= QStyle::State_Sunken;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &panel, edit);
    // The input's own margins: the text margins and two pixels either side.
    const int room = contents.width() - edit->textMargins().left() - edit->textMargins().right() - 4;
    const int needed = qCeil(QFontMetricsF(edit->font()).horizontalAdvance(shown));
    if (needed <= room + kSlack) return {};
    return {QStringLiteral("%1: input shows part of \"%2\" (needs %3 px, has %4)")
                .arg(where, shown.left(40))
                .arg(needed)
                .arg(room)};
}

// A drop-down picker shows its whole choice: the style draws the text in its field, cutting what does
// not fit; an editable one scrolls it in its input.
inline QStringList comboFaults(const QComboBox *combo, const QString &where)
{
    if (combo->isEditable() && combo->lineEdit())
        return lineEditFaults(combo->lineEdit(), where + QStringLiteral("/input"));
    const QString text = combo->currentText();
    if (text.isEmpty()) return {};
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.frame = combo->hasFrame();
    option.subControls = QStyle::SC_All;
    option.currentText = text;
    option.currentIcon = combo->itemIcon(combo->currentIndex());
    option.iconSize = combo->iconSize();
    const QRect field
        = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    int needed = qCeil(QFontMetricsF(combo->font()).horizontalAdvance(text));
    if (!option.currentIcon.isNull()) needed += option.iconSize.width() + 4;
    // The style's own margin either side of the text.
    if (needed + 2 <= field.width() + kSlack) return {};
    return {QStringLiteral("%1: the picker shows part of \"%2\" (needs %3 px, has %4)")
                .arg(where, text.left(40))
                .arg(needed + 2)
                .arg(field.width())};
}

// The program's drawn button: its title and picture must fit on its face.
inline QStringList button3Faults(const ui::Button3 *button, const QString &where)
{
    if (button->title().isEmpty()) return {};
    // Its size hint is the title and picture with 16 px of face on either side.
    const int needed = button->sizeHint().width() - 32;
    if (needed > button->width() - 2 + kSlack)
        return {QStringLiteral("%1: button title \"%2\" needs %3 px, has %4")
                    .arg(where, button->title().left(40))
                    .arg(needed)
                    .arg(button->width() - 2)};
    return {};
}

// Where a delegate draws its texts: a paint device that keeps each text's box instead of pixels.
class TextRecorder : public QPaintDevice {
public:
    struct Drawn {
        QString text;
        QRectF box;
        QFont font;
        // The clip it was drawn under (a text drawn in a rectangle is clipped to it); null for none.
        QRectF clip;
    };
    explicit TextRecorder(QSize size)
        : m_size(size)
    {
    }
    QPaintEngine *paintEngine() const override { return &m_engine; }
    const QList<Drawn> &drawn() const { return m_engine.drawn; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        case PdmDepth:
            return 32;
        default:
            return 1000;
        }
    }

private:
    struct Engine : QPaintEngine {
        QList<Drawn> drawn;
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &) override { }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override { }
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override { }
        void drawTextItem(const QPointF &at, const QTextItem &item) override
        {
            const QFontMetricsF metrics(item.font());
            const QRectF box(at.x(), at.y() - metrics.ascent(), item.width(), metrics.ascent());
            const QTransform &transform = painter()->transform();
            const QRectF clip
                = painter()->hasClipping() ? transform.mapRect(painter()->clipBoundingRect()) : QRectF();
            drawn.append({item.text(), transform.mapRect(box), item.font(), clip});
        }
        Type type() const override { return User; }
    };
    QSize m_size;
    mutable Engine m_engine;
};

// Whether \a drawn is \a full cut short with "…".
inline bool isElisionOf(const QString &drawn, const QString &full)
{
    const QChar ellipsis(0x2026);
    if (!drawn.contains(ellipsis) || full.contains(ellipsis) || full.isEmpty() || drawn == full) return false;
    const QStringList parts = drawn.split(ellipsis);
    return full.startsWith(parts.first().trimmed()) && full.endsWith(parts.last().trimmed());
}

// Each cell's texts as its delegate draws them: none past its row's edge (over its neighbour or off the
// view), none cut by the rectangle it is drawn in, none cut to "…" while its cell has room for the whole
// text, and, where the cells are chips or tiles (icon mode), no cell narrower than its text. \a cell is
// the room the view gives the item: its grid cell where it has one, else its own rectangle.
inline QStringList drawnTextFaults(const QAbstractItemView *view, const QModelIndex &index, const QRect &rect,
    const QStyleOptionViewItem &option, const QSize &cell, const QString &where)
{
    TextRecorder recorder(view->viewport()->size());
    {
        QPainter painter(&recorder);
        view->itemDelegateForIndex(index)->paint(&painter, option, index);
    }
    QStringList faults;
    const QRectF room = QRectF(rect).adjusted(-kSlack, -kSlack, kSlack, kSlack);
    const QString full = index.data(Qt::DisplayRole).toString();
    const auto *list = qobject_cast<const QListView *>(view);
    const bool chips = list && list->viewMode() == QListView::IconMode;
    const QRect visible = view->viewport()->rect();
    for (const TextRecorder::Drawn &text : recorder.drawn()) {
        if (text.text.trimmed().isEmpty()) continue;
        if (!room.contains(text.box)) {
            faults << QStringLiteral(
                "%1: \"%2\" is drawn past its row (%3 px wide at %4, the row %5 px at %6)")
                          .arg(where, text.text.left(40))
                          .arg(qRound(text.box.width()))
                          .arg(qRound(text.box.left()))
                          .arg(rect.width())
                          .arg(rect.left());
            continue;
        }
        // A row wider than the list is cut by its edge, whether or not the list scrolls sideways.
        if (text.box.left() < visible.left() - kSlack || text.box.right() > visible.right() + kSlack) {
            faults << QStringLiteral("%1: \"%2\" is cut by the edge of the list (the row is %3 px wide, the "
                                     "list shows %4 px)")
                          .arg(where, text.text.left(40))
                          .arg(rect.width())
                          .arg(visible.width());
            continue;
        }
        if (!text.clip.isNull()
            && (text.box.left() < text.clip.left() - kSlack
                || text.box.right() > text.clip.right() + kSlack)) {
            faults << QStringLiteral("%1: \"%2\" needs %3 px and is cut to the %4 px it is drawn in")
                          .arg(where, text.text.left(40))
                          .arg(qRound(text.box.width()))
                          .arg(qRound(text.clip.width()));
            continue;
        }
        if (cutsFigure(text.text, isElisionOf(text.text, full) ? full : QString())) {
            faults << QStringLiteral("%1: the figure in \"%2\" is cut short (a figure fits, in smaller type "
                                     "if need be)")
                          .arg(where, text.text.left(40));
            continue;
        }
        if (!isElisionOf(text.text, full)) continue;
        const int needed = qCeil(QFontMetricsF(text.font).horizontalAdvance(full));
        // The delegate's own margins around the text, as it drew it in this item.
        const int margins = qMax(0, rect.width() - qCeil(text.box.width()));
        if (rect.width() < cell.width() && needed + margins <= cell.width() + kSlack)
            faults << QStringLiteral("%1: \"%2\" is cut to \"%3\" in a %4 px item of a %5 px cell")
                          .arg(where, full.left(40), text.text)
                          .arg(rect.width())
                          .arg(cell.width());
        else if (chips)
            faults << QStringLiteral("%1: the %2 px cell is narrower than its text \"%3\" (%4 px)")
                          .arg(where)
                          .arg(cell.width())
                          .arg(full.left(40))
                          .arg(needed);
    }
    return faults;
}

// Texts a widget of the program paints on its own face (a tile, a card): each inside the widget, none
// cut by the rectangle it is drawn in, no figure cut short.
inline QStringList paintedFaults(QWidget *widget, const QString &where)
{
    TextRecorder recorder(widget->size());
    widget->render(&recorder, QPoint(), QRegion(), QWidget::RenderFlags());
    QStringList faults;
    const QRectF face = QRectF(widget->rect()).adjusted(-kSlack, -kSlack, kSlack, kSlack);
    for (const TextRecorder::Drawn &text : recorder.drawn()) {
        if (text.text.trimmed().isEmpty()) continue;
        if (!face.contains(text.box))
            faults << QStringLiteral("%1: \"%2\" is drawn past its edge (%3 px wide at %4, the widget %5 px)")
                          .arg(where, text.text.left(40))
                          .arg(qRound(text.box.width()))
                          .arg(qRound(text.box.left()))
                          .arg(widget->width());
        else if (!text.clip.isNull()
            && (text.box.left() < text.clip.left() - kSlack || text.box.right() > text.clip.right() + kSlack))
            faults << QStringLiteral("%1: \"%2\" needs %3 px and is cut to the %4 px it is drawn in")
                          .arg(where, text.text.left(40))
                          .arg(qRound(text.box.width()))
                          .arg(qRound(text.clip.width()));
        else if (cutsFigure(text.text))
            faults << QStringLiteral("%1: the figure in \"%2\" is cut short (a figure fits, in smaller type "
                                     "if need be)")
                          .arg(where, text.text.left(40));
    }
    return faults;
}

// A table is read down its columns: the figures of a column that are set smaller to fit share one
// type size, so no figure looks larger than its neighbours.
inline QStringList columnTypeFaults(const QTableView *table, const QString &where)
{
    QStringList faults;
    const QAbstractItemModel *model = table->model();
    if (!model) return faults;
    const QRect shown = table->viewport()->rect();
    for (int column = 0; column < model->columnCount(table->rootIndex()); ++column) {
        if (table->isColumnHidden(column)) continue;
        QMap<qreal, QString> sizes;
        for (int row = 0; row < model->rowCount(table->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, column, table->rootIndex());
            const QRect rect = table->visualRect(index);
            if (!rect.isValid() || !rect.intersects(shown)) continue;
            QStyleOptionViewItem option;
            option.initFrom(table);
            option.rect = rect;
            option.font = table->font();
            TextRecorder recorder(table->viewport()->size());
            {
                QPainter painter(&recorder);
                table->itemDelegateForIndex(index)->paint(&painter, option, index);
            }
            for (const TextRecorder::Drawn &text : recorder.drawn())
                if (isFigure(text.text))
                    sizes.insert(text.font.pixelSize() > 0 ? text.font.pixelSize() : text.font.pointSizeF(),
                        text.text);
        }
        if (sizes.size() < 2) continue;
        QStringList seen;
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it)
            seen << QStringLiteral("\"%1\" at %2").arg(it.value()).arg(it.key());
        faults << QStringLiteral("%1: column %2 sets its figures in %3 type sizes (%4); a column shrinks "
                                 "together")
                      .arg(where)
                      .arg(column)
                      .arg(sizes.size())
                      .arg(seen.join(QStringLiteral(", ")));
    }
    return faults;
}

// Rows of an item view: none drawn lower than its delegate asks, no text cut where the view does not
// elide on purpose (a table's columns, a list with its elision mode set).
inline QStringList itemFaults(const QAbstractItemView *view, const QString &where)
{
    QStringList faults;
    const QAbstractItemModel *model = view->model();
    if (!model) return faults;
    const QRect shown = view->viewport()->rect();
    // An empty list says so ("暂无…") instead of showing a blank area.
    if (model->rowCount(view->rootIndex()) == 0 && shown.height() >= kEmptyListHeight
        && !view->property("blankWhenEmpty").toBool())
        faults << QStringLiteral("%1: an empty list, %2 px high, with no text saying so")
                      .arg(where)
                      .arg(shown.height());
    // Rows are read down the list: one that scrolls sideways hides the end of every row.
    if (const QScrollBar *sideways = view->horizontalScrollBar();
        sideways->isVisible() && sideways->maximum() > 0)
        faults << QStringLiteral("%1: its rows are %2 px wide and scroll sideways in %3 px")
                      .arg(where)
                      .arg(sideways->maximum() + sideways->pageStep())
                      .arg(sideways->pageStep());
    const auto *list = qobject_cast<const QListView *>(view);
    const bool chips = list && list->viewMode() == QListView::IconMode;
    // A view that cannot scroll must show all its rows.
    const bool fixed = view->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff
        && view->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff;
    // A list shows one column; a table each of its columns.
    QList<int> columns {list ? list->modelColumn() : 0};
    if (const auto *table = qobject_cast<const QTableView *>(view)) {
        columns.clear();
        for (int column = 0; column < model->columnCount(view->rootIndex()); ++column)
            if (!table->isColumnHidden(column)) columns << column;
    }
    if (const auto *table = qobject_cast<const QTableView *>(view)) faults += columnTypeFaults(table, where);
    int checked = 0;
    const int cells = model->rowCount(view->rootIndex()) * int(columns.size());
    for (int item = 0; item < cells && checked < 60 * columns.size(); ++item) {
        const int row = item / int(columns.size());
        const QModelIndex index = model->index(row, columns.at(item % columns.size()), view->rootIndex());
        const QRect rect = view->visualRect(index);
        if (fixed && rect.isValid() && !shown.contains(rect.adjusted(kSlack, kSlack, -kSlack, -kSlack))) {
            faults << QStringLiteral("%1: row %2 (\"%3\") lies outside the view, which does not scroll")
                          .arg(where)
                          .arg(row)
                          .arg(index.data().toString().left(40));
            continue;
        }
        if (!rect.isValid() || !rect.intersects(shown)) continue;
        ++checked;
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.rect = rect;
        option.font = view->font();
        option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(16, 16);
        const QSize cell
            = list && list->gridSize().isValid() ? list->gridSize().expandedTo(rect.size()) : rect.size();
        faults += drawnTextFaults(view, index, rect, option, cell, where);
        const QSize wanted = view->itemDelegateForIndex(index)->sizeHint(option, index);
        if (wanted.height() > rect.height() + kSlack)
            faults << QStringLiteral("%1: row %2 needs %3 px of height, has %4")
                          .arg(where)
                          .arg(row)
                          .arg(wanted.height())
                          .arg(rect.height());
        else if (chips && wanted.width() > rect.width() + kSlack)
            faults << QStringLiteral("%1: item \"%2\" needs %3 px, has %4")
                          .arg(where, index.data().toString().left(40))
                          .arg(wanted.width())
                          .arg(rect.width());
    }
    return faults;
}

// Every fault under \a root: texts, squashed widgets and children cut off by their parent.
inline QStringList widgetFaults(QWidget *root)
{
    QStringList faults;
    QList<QWidget *> widgets {root};
    widgets += root->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!isShown(widget) || (widget->isWindow() && widget != root)) continue;
        // Scroll bars, headers and the inner parts of Qt's compound controls are the style's business.
        if (qobject_cast<QScrollBar *>(widget) || qobject_cast<QHeaderView *>(widget)) continue;
        if (const QWidget *parent = widget->parentWidget(); parent
            && (qobject_cast<const QLineEdit *>(parent) || qobject_cast<const QAbstractSpinBox *>(parent)
                || qobject_cast<const QComboBox *>(parent)))
            continue;
        const QString where = pathOf(widget, root);
        if (auto *label = qobject_cast<QLabel *>(widget))
            faults += labelFaults(label, where) + scrollEdgeFaults(label, where);
        else if (auto *edit = qobject_cast<QLineEdit *>(widget); edit && !edit->hasFocus())
            faults += lineEditFaults(edit, where);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            faults += buttonFaults(button, where);
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            faults += comboFaults(combo, where);
        else if (auto *drawn = qobject_cast<ui::Button3 *>(widget))
            faults += button3Faults(drawn, where);
        else if (auto *view = qobject_cast<QAbstractItemView *>(widget))
            faults += itemFaults(view, where);
        // The program's own widgets paint their texts themselves; Qt's draw through the style.
        if (!qobject_cast<QAbstractScrollArea *>(widget) && !qobject_cast<QLineEdit *>(widget)
            && !qobject_cast<QComboBox *>(widget) && !qobject_cast<QAbstractSpinBox *>(widget)
            && !QByteArray(widget->metaObject()->className()).startsWith('Q'))
            faults += paintedFaults(widget, where);
        const QSize least = leastSize(widget);
        if (widget->height() + kSlack < least.height())
            faults << QStringLiteral("%1: %2 px high, needs %3")
                          .arg(where)
                          .arg(widget->height())
                          .arg(least.height());
        if (widget->width() + kSlack < least.width())
            faults << QStringLiteral("%1: %2 px wide, needs %3")
                          .arg(where)
                          .arg(widget->width())
                          .arg(least.width());
        // A child cut off by its parent, unless the parent scrolls it or stacks its pages.
        QWidget *parent = widget->parentWidget();
        if (widget != root && parent && !widget->isWindow()
            && !qobject_cast<QAbstractScrollArea *>(parent->parentWidget())
            && !qobject_cast<QAbstractScrollArea *>(parent) && !qobject_cast<QStackedWidget *>(parent)) {
            const QRect inside = parent->rect();
            const QRect at = widget->geometry();
            if (at.right() > inside.right() + kSlack || at.bottom() > inside.bottom() + kSlack
                || at.left() < inside.left() - kSlack || at.top() < inside.top() - kSlack)
                faults << QStringLiteral("%1: at (%2,%3 %4x%5), outside its parent's %6x%7")
                              .arg(where)
                              .arg(at.x())
                              .arg(at.y())
                              .arg(at.width())
                              .arg(at.height())
                              .arg(inside.width())
                              .arg(inside.height());
        }
    }
    return faults;
}

// A sheet or popup must lie wholly inside the window it belongs to, below its menu bar, which stays in
// view whatever the window opens.
inline QStringList windowFaults(const QWidget *popup, const QWidget *window)
{
    QRect outer = window->frameGeometry();
    if (const auto *main = qobject_cast<const QMainWindow *>(window); main && main->centralWidget())
        outer = QRect(main->centralWidget()->mapToGlobal(QPoint(0, 0)), main->centralWidget()->size());
    const QRect inner = popup->frameGeometry();
    if (outer.contains(inner)) return {};
    return {QStringLiteral("%1: at (%2,%3 %4x%5), outside the window below its menu bar (%6,%7 %8x%9)")
                .arg(nameOf(popup))
                .arg(inner.x())
                .arg(inner.y())
                .arg(inner.width())
                .arg(inner.height())
                .arg(outer.x())
                .arg(outer.y())
                .arg(outer.width())
                .arg(outer.height())};
}

// A sheet can be closed from itself: a close mark, a round button or a button that says so. A popup
// closes by a click beside it and needs none.
inline QStringList closeFaults(QWidget *sheet)
{
    if (sheet->windowType() == Qt::Popup || sheet->windowType() == Qt::ToolTip) return {};
    const QStringList words {QStringLiteral("关闭"), QStringLiteral("取消"), QStringLiteral("完成")};
    for (QWidget *widget : sheet->findChildren<QWidget *>()) {
        if (!isShown(widget)) continue;
        if (qobject_cast<ui::ClosebuttonView *>(widget) || qobject_cast<ui::CircleButton *>(widget)
            || qobject_cast<QDialogButtonBox *>(widget))
            return {};
        if (auto *button = qobject_cast<QAbstractButton *>(widget); button && words.contains(button->text()))
            return {};
        if (auto *drawn = qobject_cast<ui::Button3 *>(widget); drawn && words.contains(drawn->title()))
            return {};
    }
    return {QStringLiteral("%1: a sheet without a way to close it").arg(nameOf(sheet))};
}

// A page's first content sits at its top, not pushed to the middle by empty room above it.
inline QStringList topFaults(QWidget *page)
{
    int top = page->height();
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        if (!isShown(widget) || widget->isWindow()) continue;
        // Only what draws something: leaves, and views and scroll areas as a whole.
        const bool leaf = widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty();
        if (!leaf && !qobject_cast<QAbstractScrollArea *>(widget)) continue;
        int y = 0;
        // A label draws its text where its alignment puts it, not at the top of its box.
        if (auto *label = qobject_cast<QLabel *>(widget)) {
            if (label->text().isEmpty() && label->pixmap().isNull()) continue;
            if (!label->text().isEmpty())
                y = label->style()
                        ->itemTextRect(label->fontMetrics(), label->contentsRect(), int(label->alignment()),
                            true, label->text())
                        .top();
        }
        top = qMin(top, widget->mapTo(page, QPoint(0, y)).y());
    }
    if (top <= kTopRoom) return {};
    return {QStringLiteral("%1: its content starts %2 px below its top").arg(nameOf(page)).arg(top)};
}

} // namespace layoutcheck
} // namespace testsupport
