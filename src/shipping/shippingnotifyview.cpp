/*
 * Lays out a notice for one line item as a card and saves that card as a JPEG. The saved picture
 * is a grab of the widget on screen, so a change to the card's layout changes the file too. The
 * save button asks for a path and hands it to writeNoticeImage. Once the file is written, the
 * receiver's address goes to the clipboard and finished is emitted; after a failure the view stays
 * open for another try.
 */
#include "shipping/shippingnotifyview.h"

#include "model/dates.h"
#include "shipping/data/shippingrules.h"
#include "store/desktoppanels.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/buttons.h"
#include "ui/style.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {

// The frame of the card: a black rounded outline.
class NoticeCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 3));
        painter.drawRoundedRect(QRectF(rect()).adjusted(6, 6, -6, -6), 5, 5);
    }
};

// Wraps long text, so a label grows in height instead of widening the card. The colour goes into a
// style sheet and has to be in a form that one accepts.
QLabel *text(const QString &content, const QFont &font, const QString &color = QStringLiteral("black"))
{
    auto *label = new QLabel(content);
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent").arg(color));
    return label;
}

} // namespace

ShippingNotifyView::ShippingNotifyView(Session &session, OrderLineItem lineitem, ClientAddress address,
    QImage img, QString note, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_lineitem(std::move(lineitem))
    , m_address(std::move(address))
    , m_img(std::move(img))
    , m_note(std::move(note))
{
    setObjectName(QStringLiteral("ShippingNotifyView"));
    // The card draws no background of its own and its text is black by default, so the view paints
    // itself white whatever the system theme.
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto *row = new QHBoxLayout(this);
    // buildCard reads the members once, so they have to be set by now, and a later change to them
    // would not reach the card.
    m_card = buildCard();
    row->addWidget(m_card);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    row->addWidget(divider);
    auto *buttons = new QVBoxLayout;
    auto *close = new ui::Button3(QStringLiteral("关闭"), ui::ColorRef::named(QStringLiteral("bg")));
    close->setFixedSize(200, 50);
    auto *save = new ui::Button3(QStringLiteral("保存预报图片"), ui::ColorRef::named(QStringLiteral("bg")));
    save->setObjectName(QStringLiteral("saveNotice"));
    save->setFixedSize(200, 50);
    buttons->addStretch();
    buttons->addWidget(close);
    buttons->addWidget(save);
    buttons->addStretch();
    row->addLayout(buttons);
    // Closing is left to whoever listens to finished; the view doesn't close itself.
    connect(close, &ui::Tappable::clicked, this, &ShippingNotifyView::finished);
    connect(save, &ui::Tappable::clicked, this, &ShippingNotifyView::saveNoticeImage);
}

// Builds the card from top to bottom. The picture and the note are left out when there is none, so
// no empty frame or lone heading remains.
QWidget *ShippingNotifyView::buildCard()
{
    auto *card = new NoticeCard;
    card->setMaximumSize(450, 1300);
    card->setMinimumWidth(360);
    const QFont body = ui::textFont(ui::TextStyle::title2, true);
    const QFont heading = ui::textFont(ui::TextStyle::title, true);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(22, 22, 22, 22);
    auto *header = new QVBoxLayout;
    const QFont title3 = ui::textFont(ui::TextStyle::title3, true);
    // The day is the session's time when the card is built, not when it is saved.
    auto *day
        = text(QStringLiteral("预报日") + shortDateString(m_session.now()), title3, QStringLiteral("gray"));
    auto *team = text(m_session.team()->team().teamName, title3, QStringLiteral("gray"));
    day->setAlignment(Qt::AlignRight);
    team->setAlignment(Qt::AlignRight);
    header->addWidget(day);
    header->addWidget(team);
    column->addLayout(header);
    column->addWidget(text(QStringLiteral("货物"), heading));
    auto *goods = new QHBoxLayout;
    goods->addWidget(text(m_lineitem.brand, body));
    goods->addWidget(text(m_lineitem.sizeType, body));
    goods->addWidget(text(QStringLiteral(" %1件").arg(m_lineitem.qty), body));
    goods->addStretch();
    column->addLayout(goods);
    column->addWidget(text(m_lineitem.size, body));
    column->addWidget(text(m_lineitem.description, body));
    if (!m_img.isNull()) {
        auto *picture = new QLabel;
        picture->setAlignment(Qt::AlignCenter);
        // Fits the picture into a square of 380 without distorting it: 760 by 1520 becomes 190 by
        // 380. That stays inside the 450 - 2 * 22 = 406 pixels the widest card leaves between its
        // margins.
        picture->setPixmap(
            QPixmap::fromImage(m_img.scaled(380, 380, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        column->addWidget(picture);
    }
    column->addWidget(text(QStringLiteral("地址"), heading));
    column->addWidget(text(m_address.name + QLatin1Char(',') + m_address.phone, body));
    column->addWidget(text(
        m_address.province + QLatin1Char(',') + m_address.city + QLatin1Char(',') + m_address.address, body));
    if (!m_note.isEmpty()) {
        auto *divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        column->addWidget(divider);
        column->addWidget(text(QStringLiteral("备注"), heading));
        column->addWidget(text(m_note, body, QStringLiteral("darkcyan")));
    }
    column->addStretch();
    return card;
}

// Renders the card at its preferred size, whatever size the window has given it.
QImage ShippingNotifyView::noticeImage() const
{
    m_card->adjustSize();
    const QPixmap shot = m_card->grab();
    if (shot.isNull()) return {};
    // JPEG has no transparency: the card stands on white.
    QImage image(shot.size(), QImage::Format_RGB32);
    // The shot's size is in device pixels. At a ratio of 2, a card of 400 by 900 gives 800 by 1800
    // pixels; without the same ratio on the image, the shot would be drawn into its top left
    // quarter.
    image.setDevicePixelRatio(shot.devicePixelRatio());
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, shot);
    return image;
}

void ShippingNotifyView::saveNoticeImage()
{
    const std::optional<QString> path = m_session.panels().chooseSaveURL(
        noticeFileName(m_address, m_lineitem) + QStringLiteral(".jpg"), SaveFileType::jpeg);
    // No path means the user chose none, so nothing is written and the view stays open.
    if (!path) return;
    writeNoticeImage(*path);
}

bool ShippingNotifyView::writeNoticeImage(const QString &path)
{
    const QImage image = noticeImage();
    if (image.isNull()) return false;
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed save
    // leaves an older file of that name as it was. The three steps stop at the first that fails.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "JPEG") || !file.commit()) {
        qWarning().noquote() << "saveNoticeImage: cannot write" << path;
        m_session.presentToast(
            ToastState::faild, QStringLiteral("保存失败"), QStringLiteral("无法写入所选位置"));
        return false;
    }
    // Reached after the commit alone, so a failed save leaves the clipboard untouched.
    QGuiApplication::clipboard()->setText(noticeAddressText(m_address));
    Q_EMIT finished();
    m_session.presentToast(
        ToastState::ok, QStringLiteral("成功"), QStringLiteral("已保存预报图并复制了收货地址"));
    return true;
}

#include "moc_shippingnotifyview.cpp"
