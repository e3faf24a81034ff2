#pragma once

#include "model/result.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <variant>

/// A4 documents written with QPdfWriter. Items are stacked in containers: the content flows down the
/// page and onto new pages, header containers repeat at the top of every page and footer containers
/// at the bottom (stacked upward). Text is set in the CJK font (Noto Sans CJK), which the PDF embeds.
/// Lengths are PDF points unless a name says millimetres.
namespace pdflayout {

struct TextStyle {
    qreal pointSize = 10;
    bool bold = false;
    QColor color = Qt::black;
    Qt::Alignment alignment = Qt::AlignLeft;
};

enum class LineKind { none, full, dashed, dotted };

struct LineStyle {
    LineKind kind = LineKind::full;
    QColor color = Qt::black;
    qreal width = 1;
};

struct CellStyle {
    QColor fill = Qt::transparent;
    QColor textColor = Qt::black;
    LineStyle left;
    LineStyle top;
    LineStyle right;
    LineStyle bottom;
    qreal pointSize = 10;
    bool bold = false;
};

/// Header rows (at the top) and header columns (at the left) take the header cell style.
struct TableStyle {
    int headerRows = 0;
    int headerColumns = 0;
    CellStyle header;
    CellStyle content;
    LineStyle outline {LineKind::full, Qt::black, 0.25};
};

/// A cell holds a text, or a picture when one is set.
struct Cell {
    QString text;
    QImage picture;
};

/// Columns share the width by `widths`; rows never split across pages.
struct Table {
    QList<QList<Cell>> rows;
    QList<qreal> widths;
    QList<Qt::Alignment> alignments;
    qreal padding = 5;
    TableStyle style;
};

struct Picture {
    QImage image;
    QString caption;
    /// The box the picture fits in, proportions kept; empty: its own size (a pixel a point) within
    /// the available width and the page.
    QSizeF box;
    qreal cornerRadius = 0;
    /// Above 0: stored as JPEG of this quality (0 to 1), transparency laid on white.
    qreal jpegQuality = 0;
};

/// The family name of the CJK font; registered from fonts-noto-cjk on first use.
QString cjkFontFamily();

/// The program's own logo, for the documents of a team that has set none.
QImage defaultLogo();

struct Section;

/// A stack of items: one container of the page or one column of a section. Each item is placed by
/// its alignment (left, centre or right part of the container's width).
class Column {
public:
    /// A gap in the stacking direction; a negative one moves the next item back.
    void addSpace(qreal points);
    /// Wrapped to the width; placed by the style's alignment.
    void addText(const QString &text, const TextStyle &style);
    /// A picture placed by \a alignment, its caption under it. A null picture adds only its caption.
    void addPicture(const Picture &picture, Qt::Alignment alignment = Qt::AlignLeft);
    /// Pictures side by side sharing the width, \a spacing between them, each with its caption.
    void addPictureRow(const QList<Picture> &pictures, qreal spacing);
    /// A horizontal line across the container.
    void addSeparator(const LineStyle &line);
    void addTable(const Table &table);
    /// One line per entry, each behind a dot; \a indentBefore and \a indentAfter the dot.
    void addBulletList(
        const QStringList &lines, const TextStyle &style, qreal indentBefore, qreal indentAfter);
    /// Columns side by side by \a widths (fractions summing to 1), 10 points apart; fill them through
    /// the returned section, which the column keeps.
    std::shared_ptr<Section> addSection(const QList<qreal> &widths);
    /// Content only: what follows starts on a new page.
    void addPageBreak();
    /// Footer or header only: "page / count" by \a format ("%1" the page, "%2" the count) on pages
    /// \a first to \a last (from 1).
    void addPageNumbers(const QString &format, int first, int last, const TextStyle &style);

    struct Space {
        qreal points = 0;
    };
    struct Text {
        QString text;
        TextStyle style;
    };
    struct Image {
        Picture picture;
        Qt::Alignment alignment;
    };
    struct ImageRow {
        QList<Picture> pictures;
        qreal spacing = 0;
    };
    struct Separator {
        LineStyle line;
        qreal height = 0;
    };
    struct Bullets {
        QStringList lines;
        TextStyle style;
        qreal before = 0;
        qreal after = 0;
    };
    struct PageBreak { };
    struct PageNumbers {
        QString format;
        int first = 1;
        int last = 1;
        TextStyle style;
    };
    using Item = std::variant<Space, Text, Image, ImageRow, Separator, Table, Bullets,
        std::shared_ptr<Section>, PageBreak, PageNumbers>;

    const QList<Item> &items() const { return m_items; }
    void addItem(Item item) { m_items.append(std::move(item)); }

private:
    QList<Item> m_items;
};

struct Section {
    QList<qreal> widths;
    QList<Column> columns;
    Column &column(int index) { return columns[index]; }
};

/// What a document's frame holds before anything is added: `standard` puts 15 mm margins, a line of
/// small grey text at the top (setHeader) and "n / N" at the bottom of every page; `none` only 30
/// point margins.
enum class Frame { standard, none };

class Document {
public:
    explicit Document(const QString &title, Frame frame = Frame::standard);

    /// The subject of the file's document information, beside the title; none when empty.
    void setSubject(const QString &subject) { m_subject = subject; }

    void setMargins(qreal top, qreal left, qreal bottom, qreal right);
    /// Between the header and the content, and between the content and the footer.
    void setSpacing(qreal headerToContent, qreal contentToFooter);

    /// The header container of that side (left, centre or right), stacked downward from the top
    /// margin; its items repeat on every page.
    Column &header(Qt::Alignment side);
    /// The footer container of that side, stacked upward from the bottom margin: the first item sits
    /// lowest.
    Column &footer(Qt::Alignment side);
    Column &content() { return m_content; }

    // The standard frame's shorthands.
    /// A line of small grey text at the top of every page: \a left at the left edge, \a right at
    /// the right edge.
    void setHeader(const QString &left, const QString &right);
    /// A paragraph, wrapped to the page width.
    void addText(const QString &text, const TextStyle &style = {});
    void addSpacing(qreal millimetres);
    /// A thin grey line across the page.
    void addRule();
    /// A picture \a heightMillimetres high (narrowed to the page width if need be), placed by
    /// \a alignment. A null picture adds nothing.
    void addPicture(const QImage &picture, qreal heightMillimetres, Qt::Alignment alignment = Qt::AlignLeft);
    /// A table: columns share the width by \a columnWeights; with \a headerRow the first row is bold
    /// on a grey band. Rows never split across pages.
    void addTable(const QList<qreal> &columnWeights, const QList<QStringList> &rows, const TextStyle &style,
        bool headerRow);

    /**
     * Lays the items out (first pass: page breaks and the page count) and writes the PDF (second
     * pass), replacing the file only once the whole document is written. Fails with Unavailable when
     * the file cannot be written.
     *
     * Uses no widget or pixmap, so it may run on any thread (one thread per document). \a stop is
     * asked between the pieces of the work on that thread; when it answers true the write ends with
     * Cancelled and leaves no file, neither the new one nor a part of it.
     */
    Result<void> write(const QString &filePath, const std::function<bool()> &stop = {});
    /// Pages of the last write.
    int pageCount() const { return m_pageCount; }

private:
    QString m_title;
    QString m_subject;
    qreal m_margins[4] = {30, 30, 30, 30}; // top, left, bottom, right
    qreal m_headerSpacing = 0;
    qreal m_footerSpacing = 0;
    Column m_header[3];
    Column m_footer[3];
    Column m_content;
    int m_pageCount = 0;
};

/// Millimetres in points.
constexpr qreal points(qreal millimetres)
{
    return millimetres * 72 / 25.4;
}

} // namespace pdflayout
