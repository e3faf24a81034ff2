/*
 * Lays out a document of stacked items as A4 pages and writes them to a PDF. Column and Document
 * only record items; Document::write has Layout turn them into units of measured height, gives
 * each unit a page and a top in one pass, and draws them in a second. The units' draw functions
 * point back to the Layout and its fonts, so the Layout and its painter must live until the last
 * unit is drawn. The pages go to a temporary file first, and byte edits computed from it are
 * applied before the result is committed under its final name.
 */
#include "platform/pdflayout/pdflayout.h"

#include "platform/pdflayout/pdfedits.h"
#include "platform/pdflayout/textmapping.h"

#include <QFontDatabase>
#include <QHash>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgRenderer>
#include <QTemporaryFile>
#include <algorithm>
#include <functional>
#include <map>
#include <vector>

// Outside the namespace: the resource's initialiser is a global function.
static void initLogoResource()
{
    // A resource linked in from a static library is not registered by itself; this call does it,
    // and calling it again does no harm.
    Q_INIT_RESOURCE(pdflayout);
}

namespace pdflayout {

namespace {

// The writer's resolution and dev() both use this value, so a length measured while laying out is
// the length drawn.
constexpr int kDpi = 300;
// In points, between neighbouring columns of a section.
constexpr qreal kSectionGap = 10;
// The stop function is first asked at row index 128, then at 256 and so on, so a shorter table is
// measured without asking.
constexpr qsizetype kRowsBetweenStops = 128;
// Captions are measured in pictureHeight and drawn in drawPicture with this one style; two
// different styles would let a caption outgrow its unit.
const TextStyle kCaptionStyle {10, false, QColor(80, 80, 80), Qt::AlignHCenter};

// Points in device units.
qreal dev(qreal pt)
{
    // There are 72 points to an inch, so 72 points give 300 units and 6 points give 25.
    return pt * kDpi / 72.0;
}

// Also called by Document::write to name the fonts whose text maps are edited, so the family used
// for drawing and for the edits is the same.
QFont fontFor(qreal pointSize, bool bold)
{
    QFont font(cjkFontFamily());
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    // Shaped Latin runs of the CJK font use glyphs the PDF cannot map back to text: digits would
    // copy and search as nothing.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// The index into the three header or footer columns: 0 left, 1 centre, 2 right. Any alignment with
// neither the centre nor the right flag counts as left.
int sideIndex(Qt::Alignment side)
{
    if (side & Qt::AlignHCenter) return 1;
    if (side & Qt::AlignRight) return 2;
    return 0;
}

// One piece of a stack, measured for its width: the content flow breaks pages between pieces.
struct Unit {
    // In device units, with the padding of a table row already included.
    qreal height = 0;
    // Such a unit has no height and no draw function; only the top-level content flow in
    // Document::write acts on it.
    bool pageBreak = false;
    // Empty for spaces and page breaks, so callers test it first. The page is counted from one,
    // and the count is known only after all units have been placed.
    std::function<void(QPainter &, const QRectF &, int page, int count)> draw;
};

QPen penFor(const LineStyle &line)
{
    // The default square cap would carry each line half its width past its ends; a flat cap stops
    // at the cell's corner.
    QPen pen(line.color, dev(line.width));
    pen.setCapStyle(Qt::FlatCap);
    if (line.kind == LineKind::dashed) pen.setStyle(Qt::DashLine);
    if (line.kind == LineKind::dotted) pen.setStyle(Qt::DotLine);
    return pen;
}

bool sameLine(const LineStyle &a, const LineStyle &b)
{
    return a.kind == b.kind && a.color == b.color && a.width == b.width;
}

// The borders of one table row, stroked one path per line style: the edge two cells share is drawn
// once, and the full lines along the row's top and bottom are joined, so a page holds a few strokes
// per row rather than four per cell.
class RowLines {
public:
    // Drops a line the group already holds and lengthens one that ends where the new one starts.
    // Cells must be added from left to right, as only the right end grows: (0,50)-(100,50)
    // followed by (100,50)-(200,50) becomes (0,50)-(200,50).
    void add(const LineStyle &style, QPointF from, QPointF to)
    {
        // A pen of width zero would still draw a hairline one device pixel wide, so such a style
        // is dropped here.
        if (style.kind == LineKind::none || style.width <= 0) return;
        auto group = std::find_if(
            m_groups.begin(), m_groups.end(), [&](const Group &g) { return sameLine(g.style, style); });
        // Groups stay in the order their styles were first seen. Where neighbours give a shared
        // edge different styles, both are drawn, the later group on top.
        if (group == m_groups.end()) group = m_groups.insert(m_groups.end(), Group {style, {}});
        const QLineF line(from, to);
        for (QLineF &known : group->lines) {
            if (known == line) return;
            // A dash pattern starts again with each line; only full lines are joined.
            if (style.kind == LineKind::full && from.y() == to.y() && known.y1() == known.y2()
                && known.y1() == from.y() && known.p2() == from && known.x1() < from.x()
                && from.x() < to.x()) {
                known.setP2(to);
                return;
            }
        }
        group->lines.append(line);
    }

    void draw(QPainter &painter) const
    {
        for (const Group &group : m_groups) {
            painter.setPen(penFor(group.style));
            painter.drawLines(group.lines);
        }
    }

private:
    struct Group {
        LineStyle style;
        QList<QLineF> lines;
    };
    std::vector<Group> m_groups;
};

// Measures items with the painter that later draws them, so heights and drawn text agree. The
// methods are const while the caches fill up behind them, hence the mutable fields.
class Layout {
public:
    // \a stop is asked now and then while a long table is measured; once it says so, the layout
    // ends early and stopped() is true.
    Layout(QPainter &painter, qreal pageHeight, const std::function<bool()> &stop)
        : m_painter(painter)
        , m_stop(stop)
        , m_pageHeight(pageHeight)
    {
    }

    // Stays true once set. The units made by then are incomplete and must not be drawn.
    bool stopped() const { return m_stopped; }

    // The units come in item order, but not one for one: a table gives one per row, a bullet list
    // one per line, an empty picture row none.
    QList<Unit> units(const Column &column, qreal width) const
    {
        QList<Unit> out;
        for (const Column::Item &item : column.items())
            append(out, item, width);
        return out;
    }

    static qreal stackHeight(const QList<Unit> &units)
    {
        qreal h = 0;
        for (const Unit &unit : units)
            h += unit.height;
        return h;
    }

private:
    qreal textHeight(const QString &text, const TextStyle &style, qreal width) const
    {
        // An empty text takes no room at all, not the height of a blank line.
        if (text.isEmpty()) return 0;
        // A long table repeats many of its texts (dates, statuses, kinds): each is measured once.
        const QString key = text + QChar(0x1f) + QString::number(style.pointSize) + (style.bold ? u'b' : u'r')
            + QString::number(width);
        // The width is part of the key because it decides the wrapping; colour and alignment are
        // left out because they do not change the height.
        if (const auto known = m_heights.constFind(key); known != m_heights.cend()) return *known;
        // The bounding box is computed with the painter's current font, so the font has to be set
        // first.
        m_painter.setFont(font(style));
        // The rectangle is far taller than a page, so the box reports the full wrapped height.
        const qreal height
            = m_painter.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height();
        m_heights.insert(key, height);
        return height;
    }

    // One font object per size and weight, made for the PDF's resolution: the painter keeps its
    // font engine instead of looking one up for every text.
    const QFont &font(const TextStyle &style) const
    {
        const auto key = std::pair {style.pointSize, style.bold};
        // References into a std::map stay valid while others are inserted, so a font handed out
        // earlier survives the making of a new one.
        auto it = m_fonts.find(key);
        if (it == m_fonts.end())
            it = m_fonts.emplace(key, QFont(fontFor(style.pointSize, style.bold), m_painter.device())).first;
        return it->second;
    }

    // Only the horizontal part of the style's alignment is used; the vertical part comes from the
    // caller, which for table cells means centred.
    void drawText(QPainter &painter, const QRectF &area, const QString &text, const TextStyle &style,
        Qt::Alignment vertical = Qt::AlignTop) const
    {
        painter.setFont(font(style));
        painter.setPen(style.color);
        const Qt::Alignment horizontal = style.alignment & Qt::AlignHorizontal_Mask;
        painter.drawText(area, int(horizontal | vertical) | Qt::TextWordWrap, text);
    }

    // The drawn size of a picture within `width` and the page.
    QSizeF pictureSize(const Picture &picture, qreal width) const
    {
        // The empty size tells preparedFor and drawPicture that there is nothing to draw.
        if (picture.image.isNull() || picture.image.height() <= 0) return {};
        // Without a box one pixel counts as one point: an image 144 pixels wide is 600 units, or
        // two inches, before the limits below.
        QSizeF bound = picture.box.isEmpty() ? QSizeF(dev(picture.image.width()), dev(picture.image.height()))
                                             : QSizeF(dev(picture.box.width()), dev(picture.box.height()));
        // Half the page height is the upper limit, whatever box was asked for.
        bound = bound.boundedTo(QSizeF(width, m_pageHeight / 2));
        // Fits the image inside the bound, enlarging it if need be: an image of 200 by 100 pixels
        // in a bound of 600 by 600 is drawn at 600 by 300.
        return QSizeF(picture.image.size()).scaled(bound, Qt::KeepAspectRatio);
    }

    // The two points between picture and caption match those drawPicture leaves; change both
    // together.
    qreal pictureHeight(const Picture &picture, qreal width) const
    {
        const qreal caption = textHeight(picture.caption, kCaptionStyle, width);
        return pictureSize(picture, width).height() + (caption > 0 ? caption + dev(2) : 0);
    }

    // Stored small enough for its drawn size; as JPEG when asked, on white.
    static QImage prepared(const Picture &picture, QSizeF size)
    {
        QImage image = picture.image;
        const QSize enough = (size / 2).toSize().expandedTo(QSize(1, 1)); // 150 dots an inch
        // Images are only ever made smaller, and a slight excess is left alone: drawn 600 units
        // wide, 300 pixels are enough and up to 360 are kept.
        if (image.width() > enough.width() * 1.2)
            image = image.scaled(enough, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The target format has no alpha channel, so the white fill shows through wherever the
        // image was transparent.
        if (picture.jpegQuality > 0 && image.hasAlphaChannel()) {
            QImage flat(image.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            QPainter painter(&flat);
            painter.drawImage(0, 0, image);
            // Assigning an image that still has an active painter makes a deep copy, so the
            // painter ends first.
            painter.end();
            image = flat;
        }
        return image;
    }

    // The picture as stored for its drawn size within `width`, made once when laid out: a picture
    // drawn on every page (a logo) is the same image each time and goes into the PDF once.
    QImage preparedFor(const Picture &picture, qreal width) const
    {
        const QSizeF size = pictureSize(picture, width);
        if (size.isEmpty()) return {};
        // The same picture in many rows (a product's sizes) is stored once as well.
        const QString key = QString::number(picture.image.cacheKey()) + u' ' + QString::number(size.width())
            + u' ' + QString::number(size.height()) + u' ' + QString::number(picture.jpegQuality);
        // Plain copies of an image share its cache key, so they all find the same entry. The
        // quality is in the key because it decides the flattening; the corner radius is not, since
        // corners are clipped only when drawing.
        if (const auto known = m_prepared.constFind(key); known != m_prepared.cend()) return *known;
        const QImage image = prepared(picture, size);
        m_prepared.insert(key, image);
        return image;
    }

    // The image must have been prepared for the same width as the area, because the drawn size is
    // worked out again from that width.
    void drawPicture(QPainter &painter, const Picture &picture, const QImage &ready, const QRectF &area,
        Qt::Alignment alignment) const
    {
        const QSizeF size = pictureSize(picture, area.width());
        qreal left = area.left();
        if (alignment & Qt::AlignHCenter) left = area.center().x() - size.width() / 2;
        if (alignment & Qt::AlignRight) left = area.right() - size.width();
        const QRectF target(QPointF(left, area.top()), size);
        if (!size.isEmpty()) {
            // Save and restore confine the rounded clip to this picture; without them it would cut
            // off whatever is drawn next.
            painter.save();
            if (picture.cornerRadius > 0) {
                QPainterPath clip;
                clip.addRoundedRect(target, dev(picture.cornerRadius), dev(picture.cornerRadius));
                painter.setClipPath(clip);
            }
            painter.drawImage(target, ready);
            painter.restore();
        }
        if (!picture.caption.isEmpty()) {
            // The caption gets the whole width of the area, not the picture's, so it matches the
            // width it was measured with.
            const QRectF caption(area.left(), target.bottom() + (size.isEmpty() ? 0 : dev(2)), area.width(),
                area.bottom() - target.bottom());
            drawText(painter, caption, picture.caption, kCaptionStyle);
        }
    }

    static void drawLine(QPainter &painter, const LineStyle &line, QPointF from, QPointF to)
    {
        if (line.kind == LineKind::none || line.width <= 0) return;
        painter.setPen(penFor(line));
        painter.drawLine(from, to);
    }

    // Widths are weights, not lengths: 1 and 3 over a row of 400 give 100 and 300. Only the
    // weights of cells present are summed, so a row with fewer cells still fills the width, and
    // without weights all cells are equal.
    static QList<QRectF> cellRects(const Table &table, qsizetype count, const QRectF &row)
    {
        qreal total = 0;
        for (qsizetype i = 0; i < count; ++i)
            total += i < table.widths.size() ? table.widths.at(i) : 0;
        QList<QRectF> rects;
        qreal x = row.left();
        for (qsizetype i = 0; i < count; ++i) {
            const qreal w = total > 0 && i < table.widths.size() ? table.widths.at(i) / total * row.width()
                                                                 : row.width() / qreal(count);
            rects.append(QRectF(x, row.top(), w, row.height()));
            x += w;
        }
        return rects;
    }

    // A cell is a header when it lies in the leading header rows or the leading header columns.
    // The result refers into the table, which must outlive it.
    static const CellStyle &styleOf(const Table &table, qsizetype row, qsizetype column)
    {
        const bool header = row < table.style.headerRows || column < table.style.headerColumns;
        return header ? table.style.header : table.style.content;
    }

    // Each row becomes its own unit, so a page can break between rows but not inside one.
    void appendTable(QList<Unit> &out, const Table &table, qreal width) const
    {
        const qreal padding = dev(table.padding);
        for (qsizetype r = 0; r < table.rows.size(); ++r) {
            // A busy month's table takes seconds to measure: a closed screen need not wait for it.
            if (r > 0 && r % kRowsBetweenStops == 0 && m_stop && m_stop()) m_stopped = true;
            // The flag may also come from an earlier table; the tables after it then end at their
            // first row.
            if (m_stopped) return;
            const QList<Cell> cells = table.rows.at(r);
            // Only the widths matter while measuring, so the row has no height yet. The draw
            // function computes the same cells again on the final area.
            const QList<QRectF> rects = cellRects(table, cells.size(), QRectF(0, 0, width, 0));
            qreal tallest = 0;
            QList<QImage> pictures(cells.size());
            for (qsizetype c = 0; c < cells.size(); ++c) {
                // Keeps the width positive when the padding on both sides is more than a narrow
                // column holds.
                const qreal inner = std::max<qreal>(1, rects.at(c).width() - 2 * padding);
                const CellStyle &style = styleOf(table, r, c);
                const Cell &cell = cells.at(c);
                qreal h = 0;
                if (cell.picture.isNull()) {
                    h = textHeight(cell.text, {style.pointSize, style.bold}, inner);
                } else {
                    // A picture in a cell has no box, caption or rounded corners, so it takes one
                    // point per pixel until the cell's inner width limits it.
                    const Picture picture {cell.picture, {}, {}, 0, 0};
                    h = pictureSize(picture, inner).height();
                    pictures[c] = preparedFor(picture, inner);
                }
                tallest = std::max(tallest, h);
            }
            // A row without cells is kept as a blank line in the default text style.
            if (cells.isEmpty()) tallest = textHeight(QStringLiteral(" "), {}, width);
            const bool first = r == 0;
            const bool last = r == table.rows.size() - 1;
            // The function runs long after this loop has moved on, so it holds the row index, the
            // flags and the prepared pictures by value.
            out.append({tallest + 2 * padding, false,
                [this, table, r, first, last, padding, pictures](
                    QPainter &painter, const QRectF &area, int, int) {
                    const QList<Cell> &cells = table.rows.at(r);
                    const QList<QRectF> rects = cellRects(table, cells.size(), area);
                    // All fills come before any text or border; otherwise a cell's fill would
                    // cover the half of its left neighbour's border that reaches into it.
                    for (qsizetype c = 0; c < cells.size(); ++c) {
                        const CellStyle &style = styleOf(table, r, c);
                        if (style.fill.alpha() > 0) painter.fillRect(rects.at(c), style.fill);
                    }
                    // Lines are collected for one row only, so the bottom line of a row and the
                    // top line of the next are drawn separately.
                    RowLines lines;
                    for (qsizetype c = 0; c < cells.size(); ++c) {
                        const CellStyle &style = styleOf(table, r, c);
                        const QRectF cell = rects.at(c);
                        const QRectF inner = cell.adjusted(padding, padding, -padding, -padding);
                        const Qt::Alignment alignment
                            = c < table.alignments.size() ? table.alignments.at(c) : Qt::AlignLeft;
                        if (cells.at(c).picture.isNull())
                            drawText(painter, inner, cells.at(c).text,
                                {style.pointSize, style.bold, style.textColor, alignment}, Qt::AlignVCenter);
                        else
                            drawPicture(painter, Picture {cells.at(c).picture, {}, {}, 0, 0}, pictures.at(c),
                                inner, alignment);
                        // Both side edges run from top to bottom, so the right edge of one cell
                        // equals the left edge of the next and is dropped as a duplicate.
                        lines.add(style.left, cell.topLeft(), cell.bottomLeft());
                        lines.add(style.top, cell.topLeft(), cell.topRight());
                        lines.add(style.right, cell.topRight(), cell.bottomRight());
                        lines.add(style.bottom, cell.bottomLeft(), cell.bottomRight());
                    }
                    lines.draw(painter);
                    const LineStyle &outline = table.style.outline;
                    // The outline is drawn after the cell borders and lies over them. Each row
                    // draws its own piece of the sides, so a table split across pages has them on
                    // each page, but the closing lines appear only at the table's first and last
                    // row.
                    RowLines frame;
                    frame.add(outline, area.topLeft(), area.bottomLeft());
                    frame.add(outline, area.topRight(), area.bottomRight());
                    if (first) frame.add(outline, area.topLeft(), area.topRight());
                    if (last) frame.add(outline, area.bottomLeft(), area.bottomRight());
                    frame.draw(painter);
                }});
        }
    }

    // With more than one column the whole section becomes a single unit, which moves to the next
    // page as a block and is not split.
    void appendSection(QList<Unit> &out, const Section &section, qreal width) const
    {
        // The column takes the full width here, whatever share was given for it.
        if (section.columns.size() == 1) {
            // One column flows like the content itself, across pages.
            for (const Column::Item &item : section.columns.constFirst().items())
                append(out, item, width);
            return;
        }
        const qreal gap = dev(kSectionGap);
        // The gaps come off before the shares are applied: three columns in 2000 units have two
        // gaps of about 41.7, which leaves about 1916.7.
        const qreal usable = width - gap * std::max<qsizetype>(0, section.columns.size() - 1);
        QList<qreal> widths;
        QList<QList<Unit>> stacks;
        qreal tallest = 0;
        for (qsizetype i = 0; i < section.columns.size(); ++i) {
            // A share is a fraction of the usable width and is not scaled to a total, unlike a
            // table's weights: 0.3 and 0.7 of 1000 give 300 and 700. Columns without a share get
            // an equal part.
            const qreal share
                = i < section.widths.size() ? section.widths.at(i) : 1.0 / section.columns.size();
            widths.append(usable * share);
            stacks.append(units(section.columns.at(i), widths.last()));
            tallest = std::max(tallest, stackHeight(stacks.last()));
        }
        // The inner units are drawn from the top of the section, so shorter columns leave their
        // space at the bottom. A page break inside a column has no height or draw function here
        // and so has no effect.
        out.append({tallest, false,
            [stacks, widths, gap](QPainter &painter, const QRectF &area, int page, int count) {
                qreal x = area.left();
                for (qsizetype i = 0; i < stacks.size(); ++i) {
                    qreal y = area.top();
                    for (const Unit &unit : stacks.at(i)) {
                        if (unit.draw)
                            unit.draw(painter, QRectF(x, y, widths.at(i), unit.height), page, count);
                        y += unit.height;
                    }
                    x += widths.at(i) + gap;
                }
            }});
    }

    // Appends the units of one item. Heights and pictures are worked out now, while drawing waits
    // in a function that holds copies of what it needs.
    void append(QList<Unit> &out, const Column::Item &item, qreal width) const
    {
        if (const auto *space = std::get_if<Column::Space>(&item)) {
            out.append({dev(space->points), false, {}});
        } else if (const auto *text = std::get_if<Column::Text>(&item)) {
            const Column::Text copy = *text;
            out.append({textHeight(text->text, text->style, width), false,
                [this, copy](QPainter &painter, const QRectF &area, int, int) {
                    drawText(painter, area, copy.text, copy.style);
                }});
        } else if (const auto *image = std::get_if<Column::Image>(&item)) {
            const Column::Image copy = *image;
            const QImage ready = preparedFor(image->picture, width);
            out.append({pictureHeight(image->picture, width), false,
                [this, copy, ready](QPainter &painter, const QRectF &area, int, int) {
                    drawPicture(painter, copy.picture, ready, area, copy.alignment);
                }});
        } else if (const auto *row = std::get_if<Column::ImageRow>(&item)) {
            const qsizetype n = row->pictures.size();
            // Also keeps the division for the slot width away from zero.
            if (n == 0) return;
            const qreal gap = dev(row->spacing);
            // All pictures get slots of the same width: in 2000 units with gaps of 25, three
            // pictures have (2000 - 50) / 3 = 650 each.
            const qreal slot = (width - gap * (n - 1)) / n;
            qreal tallest = 0;
            for (const Picture &picture : row->pictures)
                tallest = std::max(tallest, pictureHeight(picture, slot));
            const Column::ImageRow copy = *row;
            QList<QImage> ready;
            for (const Picture &picture : row->pictures)
                ready.append(preparedFor(picture, slot));
            out.append({tallest, false,
                [this, copy, ready, slot, gap](QPainter &painter, const QRectF &area, int, int) {
                    qreal x = area.left();
                    for (qsizetype i = 0; i < copy.pictures.size(); ++i) {
                        drawPicture(painter, copy.pictures.at(i), ready.at(i),
                            QRectF(x, area.top(), slot, area.height()), Qt::AlignHCenter);
                        x += slot + gap;
                    }
                }});
        } else if (const auto *separator = std::get_if<Column::Separator>(&item)) {
            const LineStyle line = separator->line;
            // The line runs through the middle of this height, which is never less than the line
            // is thick.
            const qreal height = std::max(dev(separator->height), dev(line.width));
            out.append({height, false, [line](QPainter &painter, const QRectF &area, int, int) {
                            const qreal y = area.center().y();
                            drawLine(painter, line, QPointF(area.left(), y), QPointF(area.right(), y));
                        }});
        } else if (const auto *table = std::get_if<Table>(&item)) {
            appendTable(out, *table, width);
        } else if (const auto *bullets = std::get_if<Column::Bullets>(&item)) {
            // The width of the dot is read from the painter's current font, so the bullets' font
            // is set first.
            m_painter.setFont(font(bullets->style));
            const QString dot = QStringLiteral("\u2022");
            // Text starts behind the space before, the dot and the space after. It is measured and
            // drawn with this indent, so wrapped lines hang under the first one and not under the
            // dot.
            const qreal indent
                = dev(bullets->before) + m_painter.fontMetrics().horizontalAdvance(dot) + dev(bullets->after);
            for (const QString &line : bullets->lines) {
                const Column::Bullets copy = *bullets;
                const qreal before = dev(bullets->before);
                // One unit per line of the list lets a page break fall between two entries.
                out.append({textHeight(line, bullets->style, std::max<qreal>(1, width - indent)), false,
                    [this, copy, line, dot, before, indent](QPainter &painter, const QRectF &area, int, int) {
                        TextStyle left = copy.style;
                        // Dot and text stay together only when both start from the left, so
                        // another alignment in the style is overridden.
                        left.alignment = Qt::AlignLeft;
                        drawText(painter, area.adjusted(before, 0, 0, 0), dot, left);
                        drawText(painter, area.adjusted(indent, 0, 0, 0), line, left);
                    }});
            }
        } else if (const auto *section = std::get_if<std::shared_ptr<Section>>(&item)) {
            // The section is read only now, so columns filled after addSection returned it are
            // included.
            if (*section) appendSection(out, **section, width);
        } else if (std::holds_alternative<Column::PageBreak>(item)) {
            out.append({0, true, {}});
        } else if (const auto *numbers = std::get_if<Column::PageNumbers>(&item)) {
            const Column::PageNumbers copy = *numbers;
            // The real numbers are not known while measuring, so two digits stand in for each of
            // them.
            out.append({textHeight(numbers->format.arg(88).arg(88), numbers->style, width), false,
                [this, copy](QPainter &painter, const QRectF &area, int page, int count) {
                    // Outside the range nothing is drawn, but the height stays reserved, which
                    // keeps the body the same on every page.
                    if (page < copy.first || page > copy.last) return;
                    // The lowest placeholder is replaced first: "%1 / %2" on page 3 of 12 becomes
                    // "3 / 12".
                    drawText(painter, area, copy.format.arg(page).arg(count), copy.style);
                }});
        }
    }

    QPainter &m_painter;
    // Held by reference, so the caller's function must outlive the layout. It may be empty and is
    // tested before each call.
    const std::function<bool()> &m_stop;
    mutable bool m_stopped = false;
    // The height inside the page margins, with header and footer still included; pictureSize
    // allows half of it.
    qreal m_pageHeight;
    mutable QHash<QString, qreal> m_heights;
    mutable QHash<QString, QImage> m_prepared;
    mutable std::map<std::pair<qreal, bool>, QFont> m_fonts;
};

} // namespace

// The family is settled at the first call and kept for the life of the process, so a font
// installed later is not noticed.
QString cjkFontFamily()
{
    static const QString family = [] {
        const QString wanted = QStringLiteral("Noto Sans CJK SC");
        if (QFontDatabase::families().contains(wanted)) return wanted;
        for (const char *file : {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                 "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"})
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        // The files may be absent, so the list is read again; without the wanted family the
        // application's default font is used.
        return QFontDatabase::families().contains(wanted) ? wanted : QFont().family();
    }();
    return family;
}

QImage defaultLogo()
{
    initLogoResource();
    QSvgRenderer renderer(QStringLiteral(":/pdflayout/defaultlogo.svg"));
    QImage logo(480, 480, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before the drawing is rendered over
    // it.
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    renderer.render(&painter);
    return logo;
}

void Column::addSpace(qreal points)
{
    m_items.append(Space {points});
}

void Column::addText(const QString &text, const TextStyle &style)
{
    m_items.append(Text {text, style});
}

void Column::addPicture(const Picture &picture, Qt::Alignment alignment)
{
    m_items.append(Image {picture, alignment});
}

void Column::addPictureRow(const QList<Picture> &pictures, qreal spacing)
{
    m_items.append(ImageRow {pictures, spacing});
}

void Column::addSeparator(const LineStyle &line)
{
    // With no height of its own the separator takes exactly the thickness of its line.
    m_items.append(Separator {line, 0});
}

void Column::addTable(const Table &table)
{
    m_items.append(table);
}

void Column::addBulletList(
    const QStringList &lines, const TextStyle &style, qreal indentBefore, qreal indentAfter)
{
    m_items.append(Bullets {lines, style, indentBefore, indentAfter});
}

// Makes one column per share. The caller fills them through the returned pointer, which refers to
// the same section the item list holds.
std::shared_ptr<Section> Column::addSection(const QList<qreal> &widths)
{
    auto section = std::make_shared<Section>();
    section->widths = widths;
    section->columns.resize(widths.size());
    m_items.append(section);
    return section;
}

void Column::addPageBreak()
{
    m_items.append(PageBreak {});
}

// The range includes both ends and counts pages from one.
void Column::addPageNumbers(const QString &format, int first, int last, const TextStyle &style)
{
    m_items.append(PageNumbers {format, first, last, style});
}

Document::Document(const QString &title, Frame frame)
    : m_title(title)
{
    // Without a frame the margins and spacings keep their initial values and the footer stays
    // empty.
    if (frame == Frame::none) return;
    const qreal margin = points(15);
    setMargins(margin, margin, margin, margin);
    setSpacing(points(3), points(5));
    // The range has no practical upper end, so the number appears on every page.
    footer(Qt::AlignHCenter)
        .addPageNumbers(
            QStringLiteral("%1 / %2"), 1, INT_MAX, {8, false, QColor(110, 110, 110), Qt::AlignHCenter});
}

void Document::setMargins(qreal top, qreal left, qreal bottom, qreal right)
{
    // The order is top, left, bottom, right, and Document::write reads the array by these
    // positions. The values are points.
    m_margins[0] = top;
    m_margins[1] = left;
    m_margins[2] = bottom;
    m_margins[3] = right;
}

void Document::setSpacing(qreal headerToContent, qreal contentToFooter)
{
    // Each spacing counts only when the header or footer it belongs to has some height.
    m_headerSpacing = headerToContent;
    m_footerSpacing = contentToFooter;
}

// The three columns of a side are laid over each other at full width, so the alignment of the
// items themselves decides where they stand.
Column &Document::header(Qt::Alignment side)
{
    return m_header[sideIndex(side)];
}

Column &Document::footer(Qt::Alignment side)
{
    return m_footer[sideIndex(side)];
}

// Adds to what the header already holds; a second call puts its texts below the first.
void Document::setHeader(const QString &left, const QString &right)
{
    const TextStyle small {8, false, QColor(110, 110, 110), Qt::AlignLeft};
    header(Qt::AlignLeft).addText(left, small);
    // The right column does not move its text to the right, so the style has to ask for it.
    header(Qt::AlignRight).addText(right, {small.pointSize, false, small.color, Qt::AlignRight});
}

void Document::addText(const QString &text, const TextStyle &style)
{
    m_content.addText(text, style);
}

void Document::addSpacing(qreal millimetres)
{
    m_content.addSpace(points(millimetres));
}

void Document::addRule()
{
    // A thin line in the middle of two millimetres of height, which leaves some air above and
    // below it.
    m_content.addItem(Column::Separator {{LineKind::full, QColor(160, 160, 160), points(0.2)}, points(2)});
}

void Document::addPicture(const QImage &picture, qreal heightMillimetres, Qt::Alignment alignment)
{
    // Also keeps the height from being zero in the division below.
    if (picture.isNull() || picture.height() <= 0) return;
    const qreal height = points(heightMillimetres);
    // The box keeps the proportions: an image of 400 by 200 at a height of 10 millimetres is 20
    // wide. The limits in pictureSize still apply.
    m_content.addPicture(
        Picture {picture, {}, QSizeF(height * picture.width() / picture.height(), height), 0, 0}, alignment);
}

void Document::addTable(
    const QList<qreal> &columnWeights, const QList<QStringList> &rows, const TextStyle &style, bool headerRow)
{
    Table table;
    table.widths = columnWeights;
    table.padding = points(1.5);
    const LineStyle none {LineKind::none};
    const LineStyle rowLine {LineKind::full, QColor(200, 200, 200), points(0.15)};
    table.style.content
        = {Qt::transparent, style.color, none, none, none, rowLine, style.pointSize, style.bold};
    // The header starts as a copy, so a change to the content style has to come before this line
    // to reach both.
    table.style.header = table.style.content;
    table.style.header.fill = QColor(235, 235, 235);
    table.style.header.bold = true;
    table.style.headerRows = headerRow ? 1 : 0;
    table.style.outline = none;
    for (const QStringList &row : rows) {
        QList<Cell> cells;
        for (const QString &text : row)
            cells.append(Cell {text, {}});
        table.rows.append(cells);
        // Grows to the longest row: rows of two and four cells end with four alignments, all taken
        // from the style.
        table.alignments.resize(std::max(table.alignments.size(), row.size()), style.alignment);
    }
    m_content.addTable(table);
}

// Returns an error for a cancelled or failed write, and the target file is replaced only by the
// commit at the end. Stop is asked before opening, after measuring, before each unit and once
// after drawing.
Result<void> Document::write(const QString &filePath, const std::function<bool()> &stop)
{
    // An empty function means the write cannot be cancelled.
    const auto stopped = [&stop] { return stop && stop(); };
    const auto cancelled = [&filePath] {
        return Error {ErrorCode::Cancelled, QStringLiteral("the PDF %1 is no longer wanted").arg(filePath)};
    };
    if (stopped()) return cancelled();
    // The file appears under its name only once complete; a write given up leaves nothing behind.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        return Error {
            ErrorCode::Unavailable, QStringLiteral("cannot write %1: %2").arg(filePath, file.errorString())};

    // Drawn into a file of its own first: the fonts' text maps are mended before the file gets the
    // bytes. Not in memory: a busy month's PDF is a hundred megabytes, and growing a buffer that size
    // copies it while the allocator is held, which stalls every other thread that allocates.
    QTemporaryFile drawn(filePath + QStringLiteral(".drawing-XXXXXX"));
    // The temporary file lies beside the target and is removed when it goes out of scope, on every
    // way out of this method.
    if (!drawn.open())
        return Error {
            ErrorCode::Unavailable, QStringLiteral("cannot write %1: %2").arg(filePath, drawn.errorString())};
    QPdfWriter writer(&drawn);
    writer.setTitle(m_title);
    writer.setCreator(QStringLiteral("VemorERP"));
    // Must be set before the painter begins, as the page size and all measuring depend on it.
    writer.setResolution(kDpi);
    // The writer gets no margins of its own, so its width and height cover the full sheet, about
    // 2480 by 3508 units; the document's margins are taken off below.
    writer.setPageLayout(QPageLayout(
        QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer))
        return Error {ErrorCode::Unavailable, QStringLiteral("cannot start the PDF %1").arg(filePath)};

    const QRectF page(0, 0, writer.width(), writer.height());
    const QRectF frame
        = page.adjusted(dev(m_margins[1]), dev(m_margins[0]), -dev(m_margins[3]), -dev(m_margins[2]));
    const Layout layout(painter, frame.height(), stop);

    QList<Unit> headers[3];
    QList<Unit> footers[3];
    qreal headerHeight = 0;
    qreal footerHeight = 0;
    for (int i = 0; i < 3; ++i) {
        headers[i] = layout.units(m_header[i], frame.width());
        footers[i] = layout.units(m_footer[i], frame.width());
        // The tallest of the three columns decides, since they stand side by side on the same
        // band.
        headerHeight = std::max(headerHeight, Layout::stackHeight(headers[i]));
        footerHeight = std::max(footerHeight, Layout::stackHeight(footers[i]));
    }
    // What is left between header and footer. With a frame top of 100, a header of 50 and a
    // spacing of 12 the body starts at 162; without a header it starts at 100.
    const QRectF body(frame.left(),
        frame.top() + headerHeight + (headerHeight > 0 ? dev(m_headerSpacing) : 0), frame.width(),
        frame.height() - headerHeight - footerHeight - (headerHeight > 0 ? dev(m_headerSpacing) : 0)
            - (footerHeight > 0 ? dev(m_footerSpacing) : 0));

    // First pass: where every piece goes.
    const QList<Unit> units = layout.units(m_content, body.width());
    // A stopped layout returns only part of its units, so this has to come before any of them is
    // placed.
    if (layout.stopped() || stopped()) return cancelled();
    // Both lists run parallel to the units, with an entry for page breaks too, so one index serves
    // all three.
    QList<int> pageOf;
    QList<qreal> topOf;
    int pageIndex = 0;
    qreal y = body.top();
    bool breakPending = false; // a page break waits for something to put on the new page
    for (const Unit &unit : units) {
        if (unit.pageBreak) {
            // A break at the top of a page is ignored and repeated breaks count once, so no blank
            // page arises. A break after the last piece adds no page.
            breakPending = breakPending || y > body.top();
        } else {
            // With a body from 100 to 1000, a piece of 150 at 900 would end at 1050 and moves to
            // the next page. A piece taller than the body stays at the top of its page and runs
            // over, since moving it again would not help.
            if ((breakPending || y + unit.height > body.bottom()) && y > body.top()) {
                ++pageIndex;
                y = body.top();
            }
            breakPending = false;
        }
        pageOf.append(pageIndex);
        topOf.append(y);
        y += unit.height;
    }
    // Even a document without content has one page.
    m_pageCount = pageIndex + 1;

    // Second pass: draw, now that the page count is known.
    auto drawFrame = [&](int index) {
        for (int i = 0; i < 3; ++i) {
            qreal top = frame.top();
            for (const Unit &unit : headers[i]) {
                if (unit.draw)
                    unit.draw(painter, QRectF(frame.left(), top, frame.width(), unit.height), index + 1,
                        m_pageCount);
                top += unit.height;
            }
            // The footer is stacked upwards from the bottom margin, so the item added first is the
            // lowest.
            qreal bottom = frame.bottom();
            for (const Unit &unit : footers[i]) {
                bottom -= unit.height;
                if (unit.draw)
                    unit.draw(painter, QRectF(frame.left(), bottom, frame.width(), unit.height), index + 1,
                        m_pageCount);
            }
        }
    };

    int drawnPage = 0;
    // The first page exists as soon as the painter begins, so its frame is drawn without a call to
    // newPage.
    drawFrame(0);
    for (qsizetype i = 0; i < units.size(); ++i) {
        if (stopped()) {
            painter.end();
            return cancelled();
        }
        // The placing pass moves on by at most one page per unit, so a single new page is enough
        // here.
        if (pageOf.at(i) != drawnPage) {
            writer.newPage();
            drawnPage = pageOf.at(i);
            drawFrame(drawnPage);
        }
        const Unit &unit = units.at(i);
        if (unit.draw)
            unit.draw(painter, QRectF(body.left(), topOf.at(i), body.width(), unit.height), drawnPage + 1,
                m_pageCount);
    }
    // Ending the painter writes the rest of the PDF, including the cross-reference table that
    // readXref looks for, so the file is read back only after this.
    if (!painter.end())
        return Error {ErrorCode::Unavailable, QStringLiteral("cannot finish the PDF %1").arg(filePath)};
    if (stopped()) return cancelled();
    // Bytes still in the buffer would be missing from the size and from the mapping.
    if (!drawn.flush())
        return Error {
            ErrorCode::Unavailable, QStringLiteral("cannot write %1: %2").arg(filePath, drawn.errorString())};
    const qint64 size = drawn.size();
    const uchar *mapped = size > 0 ? drawn.map(0, size) : nullptr;
    if (!mapped)
        return Error {ErrorCode::Unavailable,
            QStringLiteral("cannot read back %1: %2").arg(filePath, drawn.errorString())};
    // No bytes are copied: the array points into the mapped file, so it is valid only while that
    // file stays open and mapped.
    const QByteArray drawnPdf = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), size);
    // Without a readable cross-reference table the PDF is written as it was drawn.
    QByteArray pdf = drawnPdf;
    if (const std::optional<Xref> xref = readXref(drawnPdf)) {
        // Every splice is given in positions of the drawn file. They are gathered and applied
        // together, because making one first would shift the bytes the others refer to.
        QList<Splice> edits = textMappingSplices(
            drawnPdf, *xref, {QRawFont::fromFont(fontFor(10, false)), QRawFont::fromFont(fontFor(10, true))});
        // QPdfWriter writes a title but has no subject of its own.
        if (!m_subject.isEmpty())
            if (std::optional<Splice> subject = infoEntry(drawnPdf, *xref, "Subject", m_subject))
                edits.append(*subject);
        pdf = applySplices(drawnPdf, *xref, edits);
    }
    // Commit runs only after all bytes were accepted, and only a successful commit puts the file
    // in place.
    if (file.write(pdf) != pdf.size() || !file.commit())
        return Error {
            ErrorCode::Unavailable, QStringLiteral("cannot write %1: %2").arg(filePath, file.errorString())};
    return {};
}

} // namespace pdflayout
