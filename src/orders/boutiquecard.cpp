/*
 * Shows one line item as a fixed-size card beside two buttons and exports that card as a JPEG. The
 * view holds the item, the picture and the request state; the card reads them through its owner
 * pointer each time it paints. A swipe or setTellState() therefore only changes the state and
 * schedules a repaint. Saving grabs the card through the same painting code, encodes it, asks for
 * a path, writes the bytes and closes the view.
 */
#include "orders/boutiquecard.h"

#include "model/dates.h"
#include "model/moneyformat.h"
#include "orders/data/orderdetailrules.h"
#include "store/desktoppanels.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/colors.h"
#include "ui/style.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

// The card as painted: header, picture with stamp, request line, framed on the kind's colour.
class BoutiqueCard : public QWidget {
public:
    explicit BoutiqueCard(BoutiqueSingleOrderView *owner)
        : m_owner(owner)
    {
        // The painting below derives its layout from this size, so the exported picture keeps the
        // same proportions however large the window is.
        setFixedSize(450, 620);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const OrderLineItem &item = m_owner->m_lineItem;
        // Looked up on every paint, so background, stamp and request line change together with the
        // state.
        const BoutiqueKind kind = boutiqueKind(m_owner->m_tellState);
        const QColor state = ui::namedColor(kind.colour);
        p.fillRect(rect(), state);
        const QRectF frame = QRectF(rect()).adjusted(10, 10, -10, -10);
        p.setPen(QPen(Qt::black, 3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.drawRoundedRect(frame, 5, 5);
        const QRectF inner = frame.adjusted(14, 14, -14, -14);

        const AppTeam &team = m_owner->m_session.team()->team();
        const AppCurrency &currency = team.preference.CurrencySymbol;
        QFont title = ui::textFont(ui::TextStyle::title, true);
        QFont title2 = ui::textFont(ui::TextStyle::title2, true);
        p.setPen(Qt::black);
        p.setFont(title);
        // The larger title font sets the row height for all header rows, including those drawn in
        // title2, so left and right texts share the same tops.
        const qreal line = QFontMetricsF(title).height() + 4;
        p.drawText(QRectF(inner.left(), inner.top(), inner.width(), line), Qt::AlignLeft, item.brand);
        p.setFont(title2);
        p.setPen(Qt::gray);
        p.drawText(QRectF(inner.left(), inner.top(), inner.width(), line), Qt::AlignRight,
            shortDateString(item.timeStamp));
        p.setFont(title);
        p.setPen(Qt::black);
        const QString cost = purchaseText(currency, item.unitCost);
        p.drawText(QRectF(inner.left(), inner.top() + line, inner.width(), line), Qt::AlignLeft,
            cost + QStringLiteral("  ") + item.size);
        p.setFont(title2);
        p.setPen(Qt::gray);
        p.drawText(QRectF(inner.left(), inner.top() + 2 * line, inner.width(), line), Qt::AlignLeft,
            item.purchaseReference);

        // Three rows are kept free above the picture and three below, with gaps of 8. With a row
        // height of 30, inner runs from 24 to 596, the picture from 122 to 498 and the request
        // area from 506 to 596.
        const QRectF pictureArea(
            inner.left(), inner.top() + 3 * line + 8, inner.width(), inner.height() - 6 * line - 16);
        QPainterPath clip;
        clip.addRoundedRect(pictureArea, 10, 10);
        p.fillPath(clip, QColor(255, 255, 255, 51));
        if (!m_owner->m_img.isNull()) {
            // Fits the whole picture without distortion and centres it: 800 by 400 in an area 402
            // wide and 376 high becomes 402 by 201.
            const QSizeF fitted
                = QSizeF(m_owner->m_img.size()).scaled(pictureArea.size(), Qt::KeepAspectRatio);
            const QRectF target(
                pictureArea.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
            // The clip rounds the picture's corners. Without the restore it would stay active and
            // cut away the request line below the picture.
            p.save();
            p.setClipPath(clip);
            p.drawImage(target, m_owner->m_img);
            p.restore();
        }
        if (!kind.stamp.isEmpty()) {
            p.save();
            // Moving the origin to the picture's centre first makes the stamp turn about that
            // point. Its text rectangle is symmetric around the origin, so the word stays centred,
            // and twice the picture's width leaves room for a long one.
            p.translate(pictureArea.center());
            p.rotate(30);
            QFont stamp = ui::systemFont(60, QFont::Bold);
            p.setFont(stamp);
            QColor ink = state;
            // At 30 percent opacity the background colour tints the picture and leaves it visible
            // under the stamp.
            ink.setAlphaF(0.3);
            p.setPen(ink);
            p.drawText(
                QRectF(-pictureArea.width(), -50, 2 * pictureArea.width(), 100), Qt::AlignCenter, kind.stamp);
            p.restore();
        }
        const QRectF request(
            inner.left(), pictureArea.bottom() + 8, inner.width(), inner.bottom() - pictureArea.bottom() - 8);
        p.setFont(ui::textFont(ui::TextStyle::title3, true));
        p.setPen(Qt::black);
        p.drawText(request, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, kind.request);
        p.setPen(QColor(0, 128, 128));
        // Shares the rectangle of the request text: that one starts at the top, the team's name
        // sits at the bottom.
        p.drawText(request, Qt::AlignLeft | Qt::AlignBottom, team.teamName);
    }

private:
    // Not owned; the view is the card's parent and outlives it.
    BoutiqueSingleOrderView *m_owner;
};

// The item and picture are kept as the view's own members, but the session is held by reference
// and must outlive the view.
BoutiqueSingleOrderView::BoutiqueSingleOrderView(
    Session &session, const OrderLineItem &lineItem, const QImage &img, int tellState, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_lineItem(lineItem)
    , m_img(img)
    , m_tellState(tellState)
    , m_card(new BoutiqueCard(this))
{
    setObjectName(QStringLiteral("BoutiqueSingleOrderView"));
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
    auto *row = new QHBoxLayout(this);
    // The card was created without a Qt parent; the layout makes it a child of the view, which
    // then deletes it.
    row->addWidget(m_card);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    row->addWidget(line);
    auto *buttons = new QVBoxLayout;
    auto *close = new QPushButton(QStringLiteral("关闭"));
    close->setObjectName(QStringLiteral("close"));
    close->setFixedSize(200, 50);
    auto *save = new QPushButton(QStringLiteral("保存预报图片"));
    save->setObjectName(QStringLiteral("saveCard"));
    save->setFixedSize(200, 50);
    buttons->addStretch(1);
    buttons->addWidget(close);
    buttons->addWidget(save);
    buttons->addStretch(1);
    row->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // The lambda drops the button's checked flag and calls save() without a chooser, so the
    // session's panel asks for the path.
    connect(save, &QPushButton::clicked, this, [this] { (void)this->save(); });
}

void BoutiqueSingleOrderView::setTellState(int state)
{
    m_tellState = state;
    m_card->update();
}

void BoutiqueSingleOrderView::swipe(qreal dx)
{
    // A drag of -60 moves to the next kind and 60 to the previous one. Exactly 50 either way, or a
    // plain click, changes nothing.
    if (dx < -50)
        setTellState(nextBoutiqueKind(m_tellState, true));
    else if (dx > 50)
        setTellState(nextBoutiqueKind(m_tellState, false));
}

void BoutiqueSingleOrderView::mousePressEvent(QMouseEvent *event)
{
    // Presses on the card arrive here too, since it leaves mouse events unhandled and Qt passes
    // them to the parent.
    m_pressed = event->position().toPoint();
}

void BoutiqueSingleOrderView::mouseReleaseEvent(QMouseEvent *event)
{
    swipe(event->position().x() - m_pressed.x());
}

QImage BoutiqueSingleOrderView::cardImage() const
{
    return m_card->grab().toImage();
}

QString BoutiqueSingleOrderView::proposedFileName() const
{
    return cleanFileName(QStringLiteral("ERP-ERP-Order--") + shortDateString(m_lineItem.timeStamp)
        + m_lineItem.brand + m_lineItem.description + m_lineItem.size);
}

bool BoutiqueSingleOrderView::save(const PathChooser &choose)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    // Encoding comes before the question for a path, so the user is asked only once there are
    // bytes to write.
    const std::optional<QByteArray> bytes
        = buffer.open(QIODevice::WriteOnly) && cardImage().save(&buffer, "JPEG") ? std::optional(jpeg)
                                                                                 : std::nullopt;
    bool written = false;
    if (bytes) {
        if (const std::optional<QString> path = choose
                ? choose(proposedFileName())
                : m_session.panels().chooseSaveURL(proposedFileName(), SaveFileType::jpeg)) {
            QFile file(*path);
            // A short write counts as a failure, just like a file that can't be opened.
            written = file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                && file.write(*bytes) == bytes->size();
            if (!written) {
                qWarning().noquote() << "save boutique card:" << file.errorString();
                m_session.presentToast(
                    ToastState::faild, QStringLiteral("保存失败"), QStringLiteral("无法写入所选位置"));
            }
        }
    }
    // Closes after a cancelled choice as well, which shows no toast and returns false.
    close();
    if (written)
        m_session.presentToast(ToastState::ok, QStringLiteral("成功"), QStringLiteral("图片保存成功"));
    return written;
}

#include "moc_boutiquecard.cpp"
