#include "platform/pdflayout/pdflayout.h"

#include <QFile>
#include <QFontDatabase>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgRenderer>

// Outside the namespace: the resource's initialiser is a global function.
static void initLogoResource()
{
    Q_INIT_RESOURCE(pdflayout);
}

namespace pdflayout {

namespace {

constexpr int kDpi = 300;
constexpr qreal kMarginMm = 15;
constexpr qreal kHeaderMm = 8;
constexpr qreal kFooterMm = 10;
constexpr qreal kCellPaddingMm = 1.5;

qreal mm(qreal millimetres)
{
    return millimetres * kDpi / 25.4;
}

QFont fontFor(const TextStyle &style)
{
    QFont font(cjkFontFamily());
    font.setPointSizeF(style.pointSize);
    font.setBold(style.bold);
    return font;
}

} // namespace

QString cjkFontFamily()
{
    static const QString family = [] {
        const QString wanted = QStringLiteral("Noto Sans CJK SC");
        if (QFontDatabase::families().contains(wanted)) return wanted;
        for (const char *file : {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                 "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"})
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        return QFontDatabase::families().contains(wanted) ? wanted : QFont().family();
    }();
    return family;
}

QImage defaultLogo()
{
    initLogoResource();
    QSvgRenderer renderer(QStringLiteral(":/pdflayout/defaultlogo.svg"));
    QImage logo(480, 480, QImage::Format_ARGB32_Premultiplied);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    renderer.render(&painter);
    return logo;
}

Document::Document(const QString &title)
    : m_title(title)
{
}

void Document::setHeader(const QString &left, const QString &right)
{
    m_headerLeft = left;
    m_headerRight = right;
}

void Document::addText(const QString &text, const TextStyle &style)
{
    m_blocks.append(Text {text, style});
}

void Document::addSpacing(qreal millimetres)
{
    m_blocks.append(Spacing {millimetres});
}

void Document::addRule()
{
    m_blocks.append(Rule {});
}

void Document::addPicture(const QImage &picture, qreal heightMillimetres, Qt::Alignment alignment)
{
    if (picture.isNull() || picture.height() <= 0) return;
    m_blocks.append(Picture {picture, heightMillimetres, alignment});
}

void Document::addTable(
    const QList<qreal> &columnWeights, const QList<QStringList> &rows, const TextStyle &style, bool headerRow)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        TextStyle rowStyle = style;
        const bool header = headerRow && i == 0;
        if (header) rowStyle.bold = true;
        m_blocks.append(TableRow {columnWeights, rows.at(i), rowStyle, header});
    }
}

Result<void> Document::write(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Error {
            ErrorCode::Unavailable, QStringLiteral("cannot write %1: %2").arg(filePath, file.errorString())};

    QPdfWriter writer(&file);
    writer.setTitle(m_title);
    writer.setCreator(QStringLiteral("VemorERP"));
    writer.setResolution(kDpi);
    writer.setPageLayout(QPageLayout(
        QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer))
        return Error {ErrorCode::Unavailable, QStringLiteral("cannot start the PDF %1").arg(filePath)};

    const QRectF page(0, 0, writer.width(), writer.height());
    const QRectF body
        = page.adjusted(mm(kMarginMm), mm(kMarginMm + kHeaderMm), -mm(kMarginMm), -mm(kMarginMm + kFooterMm));

    auto columnRects = [&](const TableRow &row, qreal top, qreal height) {
        QList<QRectF> rects;
        qreal total = 0;
        for (const qreal w : row.weights)
            total += w;
        qreal x = body.left();
        for (qsizetype i = 0; i < row.cells.size(); ++i) {
            const qreal w = i < row.weights.size() && total > 0 ? row.weights.at(i) / total * body.width()
                                                                : body.width() / qreal(row.cells.size());
            rects.append(QRectF(x, top, w, height));
            x += w;
        }
        return rects;
    };

    auto heightOf = [&](const Block &block) -> qreal {
        if (const auto *text = std::get_if<Text>(&block)) {
            painter.setFont(fontFor(text->style));
            return painter.boundingRect(body, int(text->style.alignment) | Qt::TextWordWrap, text->text)
                .height();
        }
        if (const auto *space = std::get_if<Spacing>(&block)) return mm(space->millimetres);
        if (std::holds_alternative<Rule>(block)) return mm(2);
        if (const auto *picture = std::get_if<Picture>(&block)) return mm(picture->millimetres);
        const auto &row = std::get<TableRow>(block);
        painter.setFont(fontFor(row.style));
        qreal tallest = 0;
        const QList<QRectF> cells = columnRects(row, 0, body.height());
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const QRectF inner = cells.at(i).adjusted(mm(kCellPaddingMm), 0, -mm(kCellPaddingMm), 0);
            tallest
                = std::max(tallest, painter.boundingRect(inner, Qt::TextWordWrap, row.cells.at(i)).height());
        }
        return tallest + 2 * mm(kCellPaddingMm);
    };

    // First pass: where every block goes.
    QList<int> pageOf;
    QList<qreal> topOf;
    QList<qreal> heights;
    int pageIndex = 0;
    qreal y = body.top();
    for (const Block &block : m_blocks) {
        const qreal h = heightOf(block);
        if (y + h > body.bottom() && y > body.top()) {
            ++pageIndex;
            y = body.top();
        }
        pageOf.append(pageIndex);
        topOf.append(y);
        heights.append(h);
        y += h;
    }
    m_pageCount = pageIndex + 1;

    // Second pass: draw, now that "n / N" is known.
    const TextStyle small {8, false, QColor(110, 110, 110), Qt::AlignLeft};
    auto drawFrame = [&](int index) {
        painter.setFont(fontFor(small));
        painter.setPen(small.color);
        const QRectF header(body.left(), mm(kMarginMm), body.width(), mm(kHeaderMm));
        painter.drawText(header, Qt::AlignLeft | Qt::AlignTop, m_headerLeft);
        painter.drawText(header, Qt::AlignRight | Qt::AlignTop, m_headerRight);
        const QRectF footer(body.left(), body.bottom() + mm(kFooterMm / 2), body.width(), mm(kFooterMm / 2));
        painter.drawText(footer, Qt::AlignHCenter | Qt::AlignBottom,
            QStringLiteral("%1 / %2").arg(index + 1).arg(m_pageCount));
    };

    int drawnPage = 0;
    drawFrame(0);
    for (qsizetype i = 0; i < m_blocks.size(); ++i) {
        if (pageOf.at(i) != drawnPage) {
            writer.newPage();
            drawnPage = pageOf.at(i);
            drawFrame(drawnPage);
        }
        const Block &block = m_blocks.at(i);
        const QRectF area(body.left(), topOf.at(i), body.width(), heights.at(i));
        if (const auto *text = std::get_if<Text>(&block)) {
            painter.setFont(fontFor(text->style));
            painter.setPen(text->style.color);
            painter.drawText(area, int(text->style.alignment) | Qt::TextWordWrap, text->text);
        } else if (std::holds_alternative<Rule>(block)) {
            painter.setPen(QPen(QColor(160, 160, 160), mm(0.2)));
            painter.drawLine(
                QPointF(area.left(), area.center().y()), QPointF(area.right(), area.center().y()));
        } else if (const auto *picture = std::get_if<Picture>(&block)) {
            QSizeF size(area.height() * picture->image.width() / picture->image.height(), area.height());
            if (size.width() > area.width()) size.scale(area.width(), area.height(), Qt::KeepAspectRatio);
            qreal left = area.left();
            if (picture->alignment & Qt::AlignHCenter) left = area.center().x() - size.width() / 2;
            if (picture->alignment & Qt::AlignRight) left = area.right() - size.width();
            painter.drawImage(QRectF(QPointF(left, area.top()), size), picture->image);
        } else if (const auto *row = std::get_if<TableRow>(&block)) {
            if (row->header) painter.fillRect(area, QColor(235, 235, 235));
            painter.setFont(fontFor(row->style));
            painter.setPen(row->style.color);
            const QList<QRectF> cells = columnRects(*row, area.top(), area.height());
            for (qsizetype c = 0; c < cells.size(); ++c) {
                const QRectF inner = cells.at(c).adjusted(
                    mm(kCellPaddingMm), mm(kCellPaddingMm), -mm(kCellPaddingMm), -mm(kCellPaddingMm));
                painter.drawText(inner, int(row->style.alignment) | Qt::TextWordWrap, row->cells.at(c));
            }
            painter.setPen(QPen(QColor(200, 200, 200), mm(0.15)));
            painter.drawLine(area.bottomLeft(), area.bottomRight());
        }
    }
    if (!painter.end())
        return Error {ErrorCode::Unavailable, QStringLiteral("cannot finish the PDF %1").arg(filePath)};
    return {};
}

} // namespace pdflayout
