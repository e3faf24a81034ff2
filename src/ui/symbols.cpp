/*
 * Draws named symbols as tinted icons. symbolTable maps a name to an SVG resource; symbolIcon,
 * symbolPixmap and SymbolView all end in paintSymbol, which reuses a finished image from
 * drawnSymbols or renders one through rendererFor, and draws a placeholder when the name is
 * unknown or the SVG is not valid. The table and both caches are function-local statics filled on
 * demand. The caches have no lock, so painting must stay on the GUI thread, while the set of names
 * already logged is guarded by a mutex.
 */
#include "ui/symbols.h"

#include <QCache>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QSvgRenderer>
#include <QtMath>

// Outside any namespace: the resource lives in a static library, so it must be pulled in by name.
static void initSymbolResource()
{
    Q_INIT_RESOURCE(vemor_symbols);
}

namespace ui {

namespace {

struct SymbolEntry {
    QStringView name;
    QStringView file;
};

constexpr SymbolEntry kSymbols[] = {
#include "symboltable.inc"
};

const QHash<QString, QString> &symbolTable()
{
    // Built once, on first use. Registering the resource here means it is in place before anyone
    // can get a path, since paths come only from this table.
    static const QHash<QString, QString> table = [] {
        initSymbolResource();
        QHash<QString, QString> t;
        // An entry whose file is "bag-fill" becomes ":/symbols/bag-fill.svg". If a name occurs
        // twice, the later entry replaces the earlier one.
        for (const auto &entry : kSymbols)
            t.insert(entry.name.toString(), QStringLiteral(":/symbols/%1.svg").arg(entry.file));
        return t;
    }();
    return table;
}

QMutex s_warnMutex;

// Constructors and painting both call this, so without the set each repaint of a missing symbol
// would log again.
void warnMissingOnce(const QString &name)
{
    static QSet<QString> warned;
    QMutexLocker lock(&s_warnMutex);
    if (warned.contains(name)) return;
    warned.insert(name);
    qWarning("No icon for symbol \"%s\"; showing a placeholder", qPrintable(name));
}

void paintPlaceholder(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, qMax<qreal>(1.0, rect.width() / 14.0), Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A stroke reaches half its width beyond the path, so insetting by the full width keeps it
    // inside the rect: at 28 pixels wide the pen and the inset are both 2.
    const qreal inset = pen.widthF();
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), rect.width() / 6, rect.width() / 6);
    QFont font = painter.font();
    font.setPixelSize(qMax(6, int(rect.height() * 0.6)));
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(rect, Qt::AlignCenter, QStringLiteral("?"));
    painter.restore();
}

QSvgRenderer *rendererFor(const QString &path)
{
    // Renderers are cached per icon file; painting happens on the GUI thread only.
    static QHash<QString, QSvgRenderer *> cache;
    auto it = cache.find(path);
    // The application object owns the renderers, and entries are never removed, so the returned
    // pointer stays usable while the application lives. A file that fails to load is cached as
    // well and is not read again at each paint.
    if (it == cache.end()) it = cache.insert(path, new QSvgRenderer(path, qApp));
    return it.value();
}

// Symbols drawn, by file, pixel size, colour and pixel ratio; cost in KiB. GUI thread only, as the
// renderers.
QCache<QString, QImage> &drawnSymbols()
{
    // The limit of 4096 is 4 MiB at one unit per KiB; beyond it the least recently used images are
    // deleted.
    static QCache<QString, QImage> drawn(4096);
    return drawn;
}

// Draws `name` tinted into `rect` of `painter`.
void paintSymbol(QPainter &painter, const QString &name, const QRectF &rect, const QColor &color)
{
    const QString path = symbolResourcePath(name);
    if (path.isEmpty()) {
        warnMissingOnce(name);
        paintPlaceholder(painter, rect, color);
        return;
    }
    QSvgRenderer *renderer = rendererFor(path);
    if (!renderer->isValid()) {
        paintPlaceholder(painter, rect, color);
        return;
    }
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // In device pixels: a side of 17 at a ratio of 1.5 gives 25.5, rounded to 26. The minimum of
    // 1x1 keeps the image from being null, which could not be painted on.
    const QSize pixelSize = (rect.size() * dpr).toSize().expandedTo(QSize(1, 1));
    // A screen paints the same few symbols again and again: each drawn once per size and colour.
    const QString key = path + u'|' + QString::number(pixelSize.width()) + u'x'
        + QString::number(pixelSize.height()) + u'|' + QString::number(color.rgba(), 16) + u'|'
        + QString::number(dpr);
    // The ratio has to be in the key: 20 pixels at ratio 1 and 10 at ratio 2 both need a 20-pixel
    // image, but the stored ratio makes them draw at different sizes.
    if (const QImage *drawn = drawnSymbols().object(key)) {
        painter.drawImage(rect.topLeft(), *drawn);
        return;
    }
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is drawn and moved below.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QSizeF box = renderer->defaultSize();
        // A 16x8 drawing in a 32x32 image becomes 32x16 and is centred with 8 pixels above and
        // below.
        box.scale(QSizeF(pixelSize), Qt::KeepAspectRatio);
        const QRectF target((pixelSize.width() - box.width()) / 2, (pixelSize.height() - box.height()) / 2,
            box.width(), box.height());
        renderer->render(&p, target);
        // SourceIn keeps the coverage already drawn and replaces its colour, so the colours inside
        // the SVG file do not show.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    // Set only after rendering, because the target above is measured in raw pixels.
    image.setDevicePixelRatio(dpr);
    painter.drawImage(rect.topLeft(), image);
    // 40x40 pixels take 6400 bytes, which costs 6 + 1 = 7. The extra one keeps tiny images from
    // counting as free.
    const int cost = int(image.sizeInBytes() / 1024) + 1;
    // Must come after drawing: the image is moved away here, and the cache owns the copy and may
    // delete it at once if it exceeds the limit.
    drawnSymbols().insert(key, new QImage(std::move(image)), cost);
}

// Holds only the name and the optional colour, and resolves the colour at each paint. Both pixmap
// functions go through paint, so the rules for colour and centring live there alone.
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(const QString &name, std::optional<ColorRef> color)
        : m_name(name)
        , m_color(std::move(color))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = m_color ? m_color->resolve() : QGuiApplication::palette().color(QPalette::WindowText);
        // Disabled wins even over a colour given explicitly.
        if (mode == QIcon::Disabled)
            color = QGuiApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
        const int side = qMin(rect.width(), rect.height());
        const QRectF square(
            rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0, side, side);
        paintSymbol(*painter, m_name, square, color);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The pixmap has size times scale pixels but is painted in logical units; paintSymbol
        // reads the ratio back from the device and renders at full resolution.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine *clone() const override { return new SymbolIconEngine(m_name, m_color); }
    QString key() const override { return QStringLiteral("VemorSymbol"); }
    QString iconName() override { return m_name; }
    bool isNull() override { return false; }

private:
    QString m_name;
    std::optional<ColorRef> m_color;
};

} // namespace

bool hasSymbol(const QString &name)
{
    return symbolTable().contains(name);
}

QStringList symbolNames()
{
    QStringList names = symbolTable().keys();
    // Hash keys come in no fixed order, so sorting makes the result repeatable.
    names.sort();
    return names;
}

QString symbolResourcePath(const QString &name)
{
    return symbolTable().value(name);
}

QIcon symbolIcon(const QString &name, std::optional<ColorRef> color)
{
    // An unknown name still yields a usable icon, which paints the placeholder.
    if (!hasSymbol(name)) warnMissingOnce(name);
    return QIcon(new SymbolIconEngine(name, std::move(color)));
}

QPixmap symbolPixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintSymbol(painter, name, QRectF(0, 0, size, size), color);
    return pixmap;
}

SymbolView::SymbolView(const QString &name, qreal size, QWidget *parent)
    : Tappable(parent)
    , m_name(name)
    , m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (!hasSymbol(name)) warnMissingOnce(name);
}

void SymbolView::setSymbol(const QString &name)
{
    if (m_name == name) return;
    m_name = name;
    // The size hint does not depend on the name, so a repaint is enough. An unknown name is logged
    // when it is painted.
    update();
}

void SymbolView::setSymbolSize(qreal size)
{
    if (qFuzzyCompare(m_size, size)) return;
    m_size = size;
    // sizeHint follows m_size, so the layout has to be told as well.
    updateGeometry();
    update();
}

void SymbolView::setColor(std::optional<ColorRef> color)
{
    // The window's tab strip sets its colours again at every change of the store's state.
    if (m_color == color) return;
    m_color = std::move(color);
    update();
}

QSize SymbolView::sizeHint() const
{
    const int side = qCeil(m_size);
    return QSize(side, side);
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor color = m_color ? m_color->resolve() : palette().color(QPalette::WindowText);
    // The symbol shrinks in a widget that is too small but does not grow in a larger one: size 17
    // in 40x30 stays 17, centred at 11.5, 6.5.
    const qreal side = qMin<qreal>(qMin(width(), height()), m_size);
    const QRectF square((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    paintSymbol(painter, m_name, square,
        isEnabled() ? color : palette().color(QPalette::Disabled, QPalette::WindowText));
}

} // namespace ui

#include "moc_symbols.cpp"
