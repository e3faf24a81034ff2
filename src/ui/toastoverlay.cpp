#include "ui/toastoverlay.h"

#include "ui/activityindicator.h"
#include "ui/symbols.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWindow>

namespace ui {

namespace {
constexpr int kIconSize = 44;
constexpr int kGap = 12;
constexpr qreal kRadius = 12;

QPainterPath boxShape(const QRectF &rect)
{
    QPainterPath box;
    box.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    return box;
}

bool belongsTo(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget())
        if (parent == window) return true;
    return false;
}

const char *const kQuestionProperty = "vemorQuestion";

// Small and all buttons: a toast in its middle would hide the answers it waits for.
bool isQuestion(const QWidget *window)
{
    return qobject_cast<const QMessageBox *>(window) || qobject_cast<const QInputDialog *>(window)
        || window->property(kQuestionProperty).toBool();
}
} // namespace

void markAsQuestion(QWidget *dialog)
{
    dialog->setProperty(kQuestionProperty, true);
}

ToastOverlay::ToastOverlay(QWidget *parent)
    : Tappable(parent)
    , m_home(parent)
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
        // Down at once, whatever the owner does with the hidden toast.
        m_toast.show = false;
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

void ToastOverlay::floatOver(QWidget *window)
{
    const bool floating = window != nullptr;
    if (isFloating() == floating && (!floating || parentWidget() == window)) return;
    const bool shown = !isHidden();
    // A tooltip window stays above the window it belongs to and takes no focus from it.
    setParent(floating ? window : m_home.data(),
        floating ? Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus : Qt::Widget);
    // A shadow outside the box would be cut off by the window's edge.
    if (QGraphicsEffect *shadow = graphicsEffect()) shadow->setEnabled(!floating);
    if (floating)
        setMask(roundedRegion(size(), kRadius));
    else
        clearMask();
    if (shown) show();
}

void ToastOverlay::resizeEvent(QResizeEvent *event)
{
    Tappable::resizeEvent(event);
    // Rounded corners without relying on a compositor, which would otherwise draw them black.
    if (isFloating()) setMask(roundedRegion(size(), kRadius));
}

void ToastOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath box = boxShape(QRectF(rect()));
    QColor fill = namedColor(u"bg5");
    // A window of its own has nothing behind it to shine through.
    fill.setAlphaF(isFloating() ? 1.0 : 0.97);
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
    // A sheet that opens or closes moves the toast in front of whatever the user now looks at.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &alertToastModifier::relayout);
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

void alertToastModifier::watch(QWidget *window)
{
    if (m_watched == window) return;
    if (m_watched) m_watched->removeEventFilter(this);
    m_watched = window;
    if (window) window->installEventFilter(this);
}

bool alertToastModifier::eventFilter(QObject *watched, QEvent *event)
{
    // A covering window that goes away hands its toasts back at once, before it may be deleted.
    if (watched == m_watched && event->type() == QEvent::Hide) {
        relayout();
        return false;
    }
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        relayout();
    else if (watched == m_host && event->type() == QEvent::ChildAdded) {
        // Stay above content that the host adds later.
        if (!m_store->isHidden()) m_store->raise();
        if (!m_client->isHidden()) m_client->raise();
    }
    return false;
}

QWidget *alertToastModifier::coveringWindow() const
{
    const QWidget *own = m_host->window();
    for (QWidget *candidate : {QApplication::activeModalWidget(), QApplication::activePopupWidget(),
             QApplication::activeWindow()}) {
        if (candidate && candidate != own && candidate->isVisible() && belongsTo(candidate, own))
            return candidate;
    }
    return nullptr;
}

void alertToastModifier::relayout()
{
    if (!m_host) return;
    QWidget *covering = coveringWindow();
    // The toast belongs in the middle of a sheet or dialog; a popup is too small, so over one the
    // toast stays in the middle of the host's window.
    QRect area = m_host->rect();
    if (covering) {
        const QWidget *centre = covering->windowType() == Qt::Popup ? m_host->window() : covering;
        area = QRect(centre->mapToGlobal(QPoint(0, 0)), centre->size());
    }
    watch(covering);
    // One of them, never both: a question keeps its answers in view.
    const bool waitsForAnswer = covering && isQuestion(covering);
    QList<ToastOverlay *> shown;
    for (ToastOverlay *overlay : {m_store, m_client}) {
        const bool wanted = overlay->toast().show && !waitsForAnswer;
        if (!wanted) overlay->hide();
        overlay->floatOver(covering && wanted ? covering : nullptr);
        if (wanted) overlay->show();
        if (!overlay->isHidden()) {
            overlay->adjustSize();
            shown.append(overlay);
        }
    }
    int total = 0;
    for (ToastOverlay *overlay : shown)
        total += overlay->height();
    total += kGap * qMax(0, int(shown.size()) - 1);
    int y = area.top() + (area.height() - total) / 2;
    for (ToastOverlay *overlay : shown) {
        overlay->move(area.left() + (area.width() - overlay->width()) / 2, y);
        overlay->raise();
        y += overlay->height() + kGap;
    }
}

} // namespace ui

#include "moc_toastoverlay.cpp"
