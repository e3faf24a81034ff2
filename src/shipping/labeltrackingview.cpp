/*
 * Shows a parcel's route events in a list and fetches them in a coroutine. The first show event
 * starts the query, which chooses the DHL or the SF request by the courier name; its result passes
 * through showRoutes to the list model, the status label and the stack. An SF query that needs
 * phone digits and finds none ends early and opens a prompt, whose button starts the query afresh.
 * The coroutine may outlive the widget, so after a wait members are touched only once the guard
 * pointer has been tested.
 */
#include "shipping/labeltrackingview.h"

#include "shipping/couriersheet.h"
#include "shipping/data/shippingdata.h"
#include "shipping/data/shippingrules.h"
#include "store/session.h"
#include "ui/buttons.h"
#include "ui/smallviews.h"
#include "ui/style.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QShowEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr int kRouteHeight = 64;

} // namespace

// ---- RouteListModel --------------------------------------------------------------------------------

RouteListModel::RouteListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

// Sorts the events before storing them, so row numbers in the view and in routeAt count from the
// newest event. The reset pair tells the view to drop its indexes; changing m_routes outside it
// would leave stale rows on screen.
void RouteListModel::setRoutes(const QList<LabelTracking> &routes)
{
    beginResetModel();
    m_routes = routesNewestFirst(routes);
    endResetModel();
}

int RouteListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_routes.size());
}

QVariant RouteListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_routes.size()) return {};
    const LabelTracking &route = m_routes.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // A missing place still counts in the join, so the text then starts with a space.
        // copyRoute builds its line the same way.
        return QStringList {route.acceptAddress.value_or(QString()), route.remark, route.acceptTime}.join(
            QLatin1Char(' '));
    case PlaceRole:
        return route.acceptAddress.value_or(QString());
    case RemarkRole:
        return route.remark;
    case TimeRole:
        return route.acceptTime;
    default:
        return {};
    }
}

// ---- RouteRowDelegate ------------------------------------------------------------------------------

QSize RouteRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {0, kRouteHeight};
}

void RouteRowDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    const QRect area = option.rect.adjusted(10, 6, -10, -6);
    const QFont footnote = ui::textFont(ui::TextStyle::footnote);
    painter->setPen(ui::namedColor(u"black"));
    painter->setFont(ui::textFont(ui::TextStyle::footnote, true));
    painter->drawText(area, Qt::AlignLeft | Qt::AlignTop, index.data(RouteListModel::PlaceRole).toString());
    painter->setFont(footnote);
    // The remark and the time start 80 pixels in and one text line plus 2 pixels down, which keeps
    // them below the place. The remark takes the top of this rectangle and the time its bottom.
    const QRect right = area.adjusted(80, QFontMetrics(footnote).height() + 2, 0, 0);
    const QString remark = QFontMetrics(footnote).elidedText(
        index.data(RouteListModel::RemarkRole).toString(), Qt::ElideMiddle, right.width());
    painter->drawText(right, Qt::AlignRight | Qt::AlignTop, remark);
    painter->drawText(
        right, Qt::AlignRight | Qt::AlignBottom, index.data(RouteListModel::TimeRole).toString());
    painter->fillRect(QRect(option.rect.left() + 10, option.rect.bottom(), option.rect.width() - 20, 1),
        ui::namedColor(u"bg1"));
    painter->restore();
}

// ---- LabelTrackingView -----------------------------------------------------------------------------

LabelTrackingView::LabelTrackingView(Session &session, ShippingData &data, QString trackingNo,
    QString trackingType, QString trackingPhone, QString courier, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_trackingNo(std::move(trackingNo))
    , m_trackingType(std::move(trackingType))
    , m_trackingPhone(std::move(trackingPhone))
    , m_courier(std::move(courier))
    , m_routes(new RouteListModel(this))
    , m_list(new QListView)
{
    setObjectName(QStringLiteral("LabelTrackingView"));
    setFont(ui::textFont(ui::TextStyle::footnote));
    auto *layout = new QVBoxLayout(this);
    // Any courier other than the exact text DHL is labelled as SF, the same split that loadRoutes
    // makes for the request.
    auto *logo
        = new QLabel(m_courier == QLatin1String("DHL") ? QStringLiteral("DHL") : QStringLiteral("顺丰"));
    logo->setStyleSheet(m_courier == QLatin1String("DHL") ? QStringLiteral("color: #d40511")
                                                          : QStringLiteral("color: black"));
    auto *number = new ui::Button3(m_trackingNo, ui::ColorRef::named(QStringLiteral("bg4")));
    number->setObjectName(QStringLiteral("trackingNo"));
    number->setFixedHeight(30);
    auto *close = couriersheet::addHeader(layout, logo, QStringLiteral("物流追踪"), number);
    auto *statusRow = new QHBoxLayout;
    auto *routeTitle = new QLabel(QStringLiteral("路由"));
    routeTitle->setFont(ui::textFont(ui::TextStyle::title3, true));
    m_status = new QLabel;
    m_status->setFont(ui::textFont(ui::TextStyle::subheadline));
    statusRow->addWidget(routeTitle);
    statusRow->addWidget(m_status);
    statusRow->addStretch();
    layout->addLayout(statusRow);

    m_list->setModel(m_routes);
    m_list->setItemDelegate(new RouteRowDelegate(m_list));
    m_stack = couriersheet::listOrNotice(m_list, QStringLiteral("追踪轨迹"));
    layout->addLayout(m_stack, 1);

    connect(close, &ui::Tappable::clicked, this, &LabelTrackingView::finished);
    connect(number, &ui::Tappable::clicked, this, &LabelTrackingView::copyTrackingNo);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { copyRoute(index.row()); });
    // Has to come after the lines above: it writes to m_status and m_stack, which are unset until
    // they are created there.
    showRoutes({});
}

QString LabelTrackingView::statusText() const
{
    return m_status->text();
}

void LabelTrackingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loadedOnce) return;
    // The coroutine runs on after its task object is dropped here, so nothing waits for the
    // result; routesLoaded tells when the rows are in.
    auto task = loadRoutes();
    Q_UNUSED(task)
}

QCoro::Task<void> LabelTrackingView::loadRoutes()
{
    // Set before the first wait, so hiding and showing the view during a query does not start a
    // second one.
    m_loadedOnce = true;
    // Becomes null if the view is destroyed while a request is pending. Test it after each
    // co_await before reading a member.
    QPointer<LabelTrackingView> self(this);
    CourierRequests &courier = m_data.couriers();
    if (courier.refuseWithoutBackend()) co_return;
    QList<LabelTracking> routes;
    if (m_courier == QLatin1String("DHL")) {
        routes = co_await courier.trackDHLWayBill(m_trackingNo);
    } else {
        // Only type 3 without digits needs the lookup. With nothing remembered, the query ends
        // here and the prompt's button calls loadRoutes again with m_trackingPhone filled; an
        // empty entry leads back to the prompt.
        if (m_trackingType == QLatin1String("3") && m_trackingPhone.isEmpty()) {
            const QString remembered = courier.rememberedDigits(m_trackingNo);
            if (remembered.isEmpty()) {
                m_trySave = true;
                askForDigits();
                co_return;
            }
            m_trackingPhone = remembered;
        }
        // A copy, since another query may change m_trackingPhone during the wait; the digits
        // remembered below must be the ones that were sent.
        const QString phone = m_trackingPhone;
        routes = co_await courier.trackSFWayBill(m_trackingNo, m_trackingType, phone);
        if (!self) co_return;
        // m_trySave is set only when the prompt was needed, and digits that brought no routes are
        // not stored.
        if (m_trySave && !routes.isEmpty()) courier.rememberDigits(m_trackingNo, phone);
    }
    if (!self) co_return;
    for (LabelTracking &route : routes)
        route.id = QUuid::createUuid();
    showRoutes(routes);
    // Emitted for an empty result too, but not when the query was refused or ended at the prompt.
    Q_EMIT routesLoaded();
}

void LabelTrackingView::showRoutes(QList<LabelTracking> routes)
{
    m_routes->setRoutes(routes);
    // Every row of a parcel's short history is on screen at once.
    for (const LabelTracking &route : std::as_const(routes))
        if (routeSaysDelivered(route)) m_delivered = true;
    m_status->setText(routes.isEmpty() ? QString()
            : m_delivered              ? QStringLiteral("已签收")
                                       : QStringLiteral("运输中"));
    m_stack->setCurrentIndex(routes.isEmpty() ? 0 : 1);
}

QCoro::Task<void> LabelTrackingView::queryWithDigits(QString digits)
{
    if (m_prompt) m_prompt->close();
    // The courier checks the phone number's last four digits; a whole number typed keeps only those.
    m_trackingPhone = phoneTail(digits.trimmed());
    co_await loadRoutes();
}

void LabelTrackingView::askForDigits()
{
    auto *prompt = new QDialog(this);
    prompt->setObjectName(QStringLiteral("digitsPrompt"));
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->setFixedSize(400, 200);
    prompt->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(ui::namedColor(u"bg1").name()));
    auto *column = new QVBoxLayout(prompt);
    column->addWidget(new QLabel(QStringLiteral("顺丰需收寄任一方手机尾号验证")), 0, Qt::AlignHCenter);
    auto *field = new QLineEdit(m_trackingPhone);
    field->setPlaceholderText(QStringLiteral("手机尾号后4位"));
    column->addWidget(field);
    auto *query = new ui::Button3(QStringLiteral("查询"), ui::ColorRef::named(QStringLiteral("black")));
    query->setFixedSize(300, 60);
    column->addWidget(query, 0, Qt::AlignHCenter);
    connect(query, &ui::Tappable::clicked, this, [this, field] {
        auto task = queryWithDigits(field->text());
        Q_UNUSED(task)
    });
    // open() returns at once, so the answer arrives through the button. m_prompt is a QPointer and
    // turns null when the closed dialog deletes itself.
    m_prompt = prompt;
    prompt->open();
}

void LabelTrackingView::copyTrackingNo()
{
    QGuiApplication::clipboard()->setText(m_trackingNo);
    m_session.presentToast(ToastState::ok, QStringLiteral("复制成功"), m_trackingNo);
}

void LabelTrackingView::copyRoute(int row)
{
    // routeAt needs a row in range, and this method is public, so the caller's row is checked
    // first.
    if (row < 0 || row >= m_routes->rowCount()) return;
    const LabelTracking &route = m_routes->routeAt(row);
    const QString line
        = QStringList {route.acceptAddress.value_or(QString()), route.remark, route.acceptTime}.join(
            QLatin1Char(' '));
    m_session.presentToast(ToastState::ok, QStringLiteral("复制成功"), line);
    QGuiApplication::clipboard()->setText(m_trackingNo + QLatin1Char(' ') + line);
}

#include "moc_labeltrackingview.cpp"
