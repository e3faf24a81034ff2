/*
 * Draws a payment card and the page that shows it, and saves the card as a JPEG. The page holds
 * the expiry, amount, code image and theme state; content() joins them with the current minutes
 * and the team's name, and both the visible card and the saved one are built from that bundle. A
 * changed theme or a new showing pushes a fresh bundle into the visible card. Saving builds a
 * separate card, encodes its snapshot, asks for a path and writes the bytes; a successful write
 * asks for dismissal just as the close button does.
 */
#include "payments/qrcodedisplayview.h"

#include "payments/data/paymentrules.h"
#include "payments/providermark.h"
#include "store/desktoppanels.h"
#include "store/imageutils.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/buttons.h"
#include "ui/style.h"

#include <QDebug>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr int kCardWidth = 350;
// The gap between the card's edge and its outline. Together with kInnerPadding it makes the layout
// margin of 18, which leaves the square code label 350 - 36 = 314 points a side.
constexpr int kOutlinePadding = 8;
constexpr int kInnerPadding = 10;

QLabel *cardText(const QString &text, const QFont &font, const QString &color)
{
    auto *label = new QLabel(text);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent").arg(color));
    return label;
}

} // namespace

// ---- QRPayCard -------------------------------------------------------------------------------------

QRPayCard::QRPayCard(const Content &content, QWidget *parent)
    : QWidget(parent)
    , m_code(new QLabel)
    , m_amount(
          cardText({}, ui::textFont(ui::TextStyle::largeTitle, true), ui::namedColor(u"pureBlack").name()))
    , m_minutes(cardText({}, ui::textFont(ui::TextStyle::title2, true), QStringLiteral("black")))
    , m_team(cardText(
          {}, ui::textFont(ui::TextStyle::title2, true), ui::systemColor(ui::SystemColor::teal).name()))
{
    setObjectName(QStringLiteral("QRPayCard"));
    setFixedWidth(kCardWidth);
    const int margin = kOutlinePadding + kInnerPadding;
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    // Title-3 rather than title: the four parts of the header fit the card's width.
    const QFont title = ui::textFont(ui::TextStyle::title3, true);
    header->addWidget(payments::providerMarkLabel(30));
    header->addWidget(cardText(QStringLiteral(" 支付宝"), title, QStringLiteral("black")));
    header->addStretch();
    header->addWidget(cardText(QStringLiteral("收款码"), title, QStringLiteral("black")));
    header->addStretch();
    header->addWidget(cardText(QStringLiteral("有效期2小时"), title, QStringLiteral("gray")));
    column->addLayout(header);

    m_code->setObjectName(QStringLiteral("qrCode"));
    m_code->setAlignment(Qt::AlignCenter);
    m_code->setFixedSize(kCardWidth - 2 * margin, kCardWidth - 2 * margin);
    m_code->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 51); border-radius: 10px"));
    column->addWidget(m_code, 0, Qt::AlignHCenter);
    m_amount->setObjectName(QStringLiteral("amount"));
    column->addWidget(m_amount, 0, Qt::AlignHCenter);
    column->addSpacing(12);
    column->addWidget(cardText(
        QStringLiteral("支付宝扫一扫"), ui::textFont(ui::TextStyle::title2, true), QStringLiteral("black")));
    m_minutes->setObjectName(QStringLiteral("minutesLeft"));
    column->addWidget(m_minutes);
    m_team->setObjectName(QStringLiteral("teamName"));
    column->addWidget(m_team);
    column->addStretch();
    // Has to come last: setContent fills the labels and scales the code to m_code's fixed size.
    setContent(content);
}

void QRPayCard::setContent(const Content &content)
{
    m_content = content;
    // Leaves 4 points free on each side: the 314-point label gets a code of at most 306 x 306, its
    // proportions kept.
    const QSize side = m_code->size() - QSize(8, 8);
    m_code->setPixmap(content.img.isNull()
            ? QPixmap()
            : QPixmap::fromImage(content.img.scaled(side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    m_amount->setText(payments::yuanText(content.amount));
    m_minutes->setText(QStringLiteral("请在 %1 分钟内支付").arg(content.minutesLeft));
    m_team->setText(content.teamName);
    // The labels repaint on their own, but the card's ground depends on tellState and is drawn in
    // paintEvent, so the card must ask for its own repaint.
    update();
}

void QRPayCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), ui::namedColor(payments::themeColorName(m_content.tellState)));
    QPainterPath outline;
    // Half of the 3-point pen falls outside the path; the extra 1.5 puts the stroke's outer edge
    // exactly 8 points inside the card.
    const qreal inset = kOutlinePadding + 1.5;
    outline.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 5, 5);
    painter.setPen(QPen(Qt::black, 3));
    painter.drawPath(outline);
}

// ---- QRCodeDisplayView -----------------------------------------------------------------------------

QRCodeDisplayView::QRCodeDisplayView(
    Session &session, qint64 expire, const Decimal &amount, const QImage &img, int tellState, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_expire(expire)
    , m_amount(amount)
    , m_img(img)
    , m_tellState(tellState)
    , m_card(nullptr)
{
    setObjectName(QStringLiteral("QRCodeDisplayView"));
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, Qt::white);
    setPalette(face);
    setFont(ui::textFont(ui::TextStyle::footnote));
    // content() reads only members that the initialiser list has already set. The card has no
    // parent yet; adding it to the row below makes the page its owner.
    m_card = new QRPayCard(content());

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_card);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setStyleSheet(QStringLiteral("color: #d0d0d0"));
    row->addWidget(divider);
    auto *side = new QWidget;
    side->setFixedWidth(250);
    auto *column = new QVBoxLayout(side);
    auto *close = new ui::Button3(QStringLiteral("关闭"), ui::ColorRef::named(QStringLiteral("bg")), 12);
    close->setObjectName(QStringLiteral("close"));
    close->setFixedSize(200, 50);
    auto *saveButton
        = new ui::Button3(QStringLiteral("保存收款二维码"), ui::ColorRef::named(QStringLiteral("bg")), 12);
    saveButton->setObjectName(QStringLiteral("saveCard"));
    saveButton->setFixedSize(200, 50);
    column->addStretch();
    column->addWidget(close, 0, Qt::AlignHCenter);
    column->addWidget(saveButton, 0, Qt::AlignHCenter);
    column->addStretch();
    row->addWidget(side);

    connect(close, &ui::Tappable::clicked, this, &QRCodeDisplayView::dismissRequested);
    connect(saveButton, &ui::Tappable::clicked, this, [this] { save(); });
}

// Reads the clock at each call, so a card built for saving carries the minutes of that moment,
// which may differ from those still on the visible card.
QRPayCard::Content QRCodeDisplayView::content() const
{
    return {m_img, m_amount, payments::minutesLeft(m_expire, m_session.now()),
        m_session.team()->team().teamName, m_tellState};
}

void QRCodeDisplayView::setTellState(int state)
{
    // An unchanged state also leaves the minutes as last drawn.
    if (m_tellState == state) return;
    m_tellState = state;
    m_card->setContent(content());
}

// dx is signed, negative for a drag to the left. A plain click arrives here too, with dx near 0;
// when the theme comes back unchanged, setTellState does nothing.
void QRCodeDisplayView::drag(qreal dx)
{
    setTellState(payments::themeAfterDrag(m_tellState, dx));
}

void QRCodeDisplayView::showEvent(QShowEvent *event)
{
    // The minutes are as of the last drawing; opening the page draws them anew.
    m_card->setContent(content());
    QWidget::showEvent(event);
}

void QRCodeDisplayView::mousePressEvent(QMouseEvent *event)
{
    // The base handler is not called, because it would ignore the press and pass it on to the
    // parent.
    m_pressed = event->position();
}

void QRCodeDisplayView::mouseReleaseEvent(QMouseEvent *event)
{
    drag(event->position().x() - m_pressed.x());
}

std::optional<QImage> QRCodeDisplayView::cardImage() const
{
    // This card is never shown and sits in no layout, so adjustSize has to give it its size: 350
    // wide and as high as its contents need.
    QRPayCard card(content());
    card.adjustSize();
    return snapshotImage(&card);
}

// Snapshot and encoding come before the panel, so the user is not asked for a path when there is
// nothing to write. Those failures and a cancelled choice return false without a toast from here;
// a failed open or write presents one.
bool QRCodeDisplayView::save()
{
    const std::optional<QImage> image = cardImage();
    if (!image) return false;
    const std::optional<QByteArray> bytes = jpegData(*image);
    if (!bytes) return false;
    const QString name = payments::qrCardFileName(m_expire);
    const std::optional<QString> path
        = m_choose ? m_choose(name) : m_session.panels().chooseSaveURL(name, SaveFileType::jpeg);
    if (!path) return false;
    QFile file(*path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(*bytes) != bytes->size()) {
        qWarning().noquote() << "save QR card:" << file.errorString();
        m_session.presentToast(
            ToastState::faild, QStringLiteral("保存失败"), QStringLiteral("无法写入所选位置"));
        return false;
    }
    file.close();
    m_session.presentToast(ToastState::ok, QStringLiteral("成功"), QStringLiteral("已保存图片"));
    // The page does not close itself; its holder acts on the signal, as QRpayView does by closing
    // the dialog around it.
    Q_EMIT dismissRequested();
    return true;
}

#include "moc_qrcodedisplayview.cpp"
