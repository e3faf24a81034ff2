#include "ui/toastoverlay.h"

#include "ui/activityindicator.h"
#include "ui/symbols.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ui {

namespace {
constexpr int kIconSize = 44;
constexpr int kGap = 12;
} // namespace

ToastOverlay::ToastOverlay(QWidget *parent)
    : Tappable(parent)
    , m_icon(new SymbolView(QStringLiteral("checkmark.circle.fill"), kIconSize))
    , m_spinner(new ActivityIndicator(kIconSize))
    , m_title(new QLabel)
    , m_subtitle(new QLabel)
{
    setAttribute(Qt::WA_NoSystemBackground);
    m_icon->setColor(ColorRef::named(QStringLiteral("black")));
    m_title->setFont(textFont(TextStyle::title3, true));
    m_subtitle->setFont(textFont(TextStyle::subheadline));
    for (QLabel *label : {m_title, m_subtitle}) {
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        label->setMaximumWidth(260);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);
    layout->addWidget(m_icon, 0, Qt::AlignHCenter);
    layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    layout->addWidget(m_title);
    layout->addWidget(m_subtitle);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 70));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 2);
    setGraphicsEffect(shadow);
    setCursor(Qt::PointingHandCursor);
    connect(this, &Tappable::clicked, this, [this] {
        hide();
        Q_EMIT visibilityChanged(false);
        Q_EMIT dismissed();
    });
    hide();
}

QString ToastOverlay::symbolFor(ToastState type)
{
    switch (type) {
    case ToastState::ok:
        return QStringLiteral("checkmark.circle.fill");
    case ToastState::faild:
        return QStringLiteral("xmark.circle.fill");
    case ToastState::alert:
        return QStringLiteral("figure.wave");
    case ToastState::loading:
        return {};
    }
    return {};
}

void ToastOverlay::setToast(const Toast &toast)
{
    const bool wasVisible = !isHidden();
    m_toast = toast;
    const bool loading = toast.type == ToastState::loading;
    m_icon->setVisible(!loading);
    m_spinner->setVisible(loading);
    if (!loading) m_icon->setSymbol(symbolFor(toast.type));
    for (auto [label, text] : {std::pair {m_title, toast.title}, std::pair {m_subtitle, toast.subtitle}}) {
        label->setText(text);
        label->setVisible(!text.isEmpty());
        // One line while it fits; longer texts wrap at the box's width.
        const int natural = QFontMetrics(label->font()).horizontalAdvance(text) + 2;
        label->setMinimumWidth(qMin(natural, label->maximumWidth()));
    }
    setVisible(toast.show);
    if (toast.show) {
        adjustSize();
        raise();
    }
    if (wasVisible != toast.show) Q_EMIT visibilityChanged(toast.show);
}

void ToastOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    QColor fill = namedColor(u"bg5");
    fill.setAlphaF(0.97);
    painter.fillPath(box, fill);
    painter.setPen(QPen(namedColor(u"bg1"), 1));
    painter.drawPath(box);
}

alertToastModifier::alertToastModifier(QWidget *host)
    : QObject(host)
    , m_host(host)
    , m_store(new ToastOverlay(host))
    , m_client(new ToastOverlay(host))
{
    host->installEventFilter(this);
    connect(m_store, &ToastOverlay::dismissed, this, &alertToastModifier::storeToastDismissed);
    connect(m_client, &ToastOverlay::dismissed, this, &alertToastModifier::clientToastDismissed);
    connect(m_store, &ToastOverlay::visibilityChanged, this, &alertToastModifier::relayout);
    connect(m_client, &ToastOverlay::visibilityChanged, this, &alertToastModifier::relayout);
}

void alertToastModifier::setStoreToast(const Toast &toast)
{
    m_store->setToast(toast);
    relayout();
}

void alertToastModifier::setClientToast(const Toast &toast)
{
    m_client->setToast(toast);
    relayout();
}

bool alertToastModifier::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        relayout();
    else if (watched == m_host && event->type() == QEvent::ChildAdded) {
        // Stay above content that the host adds later.
        if (!m_store->isHidden()) m_store->raise();
        if (!m_client->isHidden()) m_client->raise();
    }
    return false;
}

void alertToastModifier::relayout()
{
    if (!m_host) return;
    QList<ToastOverlay *> shown;
    for (ToastOverlay *overlay : {m_store, m_client}) {
        if (!overlay->isHidden()) {
            overlay->adjustSize();
            shown.append(overlay);
        }
    }
    int total = 0;
    for (ToastOverlay *overlay : shown)
        total += overlay->height();
    total += kGap * qMax(0, int(shown.size()) - 1);
    int y = (m_host->height() - total) / 2;
    for (ToastOverlay *overlay : shown) {
        overlay->move((m_host->width() - overlay->width()) / 2, y);
        overlay->raise();
        y += overlay->height() + kGap;
    }
}

} // namespace ui
