/*
 * Shows one shipment as a page, with its status and functions on top and the preceding waybills
 * beside the packing list below. The page and its list models work on one shared
 * ShippingDetailState, and that state's change signals lead to refresh methods that redraw the
 * widgets from it. User actions run the other way: buttons and row delegates call the state, or
 * ask the page to open a sheet, popover or menu, with content that the navigator builds. The
 * sheets that can alter the shipment or an order trigger a reload when they close. Unsaved edits
 * are flushed when the page is hidden or destroyed.
 */
#include "shipping/shippingdetailview.h"

#include "model/dates.h"
#include "shipping/data/manifestlistmodel.h"
#include "shipping/data/shippingdetailstate.h"
#include "shipping/data/shippingrules.h"
#include "shipping/manifestrowdelegate.h"
#include "store/navigator.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/helpermodifier.h"
#include "ui/modifiers.h"
#include "ui/popover.h"
#include "ui/smallviews.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Gives the help popovers the summary they take as an argument: just the fiscal month is set, and
// the other fields keep their defaults. The callers pass the session's clock rather than reading
// the system time.
MonthlyFisycalSummary blankFinance(qint64 now)
{
    MonthlyFisycalSummary summary;
    summary.fisycalMonth = fiscalMonthString(now);
    return summary;
}

// A table dressed as a plain list, without headers, grid or frame. The caller passes the stack
// that will hold it as parent, then still has to set the model, the delegate and the column
// sizing.
QTableView *makeListView(QWidget *parent)
{
    auto *view = new QTableView(parent);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setShowGrid(false);
    // Cells can still become current without selection, which is what the edit triggers below
    // depend on; just the highlight is gone.
    view->setSelectionMode(QAbstractItemView::NoSelection);
    // CurrentChanged opens an editable cell's editor as soon as the cell becomes current, so one
    // click or a move by keyboard is enough to start typing.
    view->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked
        | QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // The rows are tall, 80 points for the waybills, so scrolling by whole items would jump a full
    // row at each step.
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setFrameShape(QFrame::NoFrame);
    view->setStyleSheet(QStringLiteral("QTableView { background: palette(base); border-radius: 10px; }"));
    return view;
}

// Made without a parent; the layout it is added to hands it over to the widget that owns the
// layout.
QFrame *verticalLine()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::VLine);
    line->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 40)"));
    return line;
}

// An empty symbol gives a null icon, so the button shows its title alone. The fixed height keeps
// buttons in a row level although their symbol sizes differ.
ui::Button3 *functionButton(const QString &title, const QString &symbol, qreal size, bool normal)
{
    auto *button = new ui::Button3(title, ui::ColorRef::named(QStringLiteral("bg")), 12,
        symbol.isEmpty() ? QIcon() : ui::symbolIcon(symbol), size, normal);
    button->setFixedHeight(40);
    return button;
}

} // namespace

// ---- ShippingInfoPart ------------------------------------------------------------------------------

ShippingInfoPart::ShippingInfoPart(
    ShippingDetailState *state, Session &session, Navigator &navigator, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_session(session)
    , m_navigator(navigator)
{
    setObjectName(QStringLiteral("ShippingInfoPart"));
    // Three blocks stand side by side, status, functions and reminders, with equal stretches
    // around the dividers so that spare width is shared out evenly.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);

    auto *statusBlock = new QVBoxLayout;
    statusBlock->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("状态"), ui::textFont(ui::TextStyle::title3)));
    m_status = new QLabel;
    m_status->setFont(ui::textFont(ui::TextStyle::title2));
    m_status->setAlignment(Qt::AlignCenter);
    // The label is wrapped to make it clickable. openStatusPicker hangs its popover on the label's
    // parent widget, so wrapping the label differently also moves the popover.
    auto *chip = new ui::PickerModifier1(m_status);
    chip->setFixedHeight(40);
    chip->setMinimumWidth(120);
    connect(chip, &ui::Tappable::clicked, this, &ShippingInfoPart::openStatusPicker);
    statusBlock->addWidget(chip, 0, Qt::AlignHCenter);
    statusBlock->addStretch();
    m_info = new QLabel;
    m_info->setObjectName(QStringLiteral("shippingInfoLine"));
    m_info->setAlignment(Qt::AlignCenter);
    m_info->setFont(ui::textFont(ui::TextStyle::footnote));
    m_info->setStyleSheet(QStringLiteral("color: gray"));
    statusBlock->addWidget(m_info, 0, Qt::AlignHCenter);
    statusBlock->addStretch();

    auto *functionBlock = new QVBoxLayout;
    functionBlock->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("功能"), ui::textFont(ui::TextStyle::title3)));
    auto *firstRow = new QHBoxLayout;
    auto *waybills = functionButton(QStringLiteral("顺丰发货"), QStringLiteral("sfexpress"), 30, true);
    auto *editing
        = functionButton(QStringLiteral("编辑前序/箱单"), QStringLiteral("square.and.pencil"), 20, false);
    firstRow->addWidget(waybills);
    firstRow->addWidget(editing);
    functionBlock->addLayout(firstRow);
    auto *quality = functionButton(QStringLiteral("质检"), QStringLiteral("checkerboard.shield"), 17, false);
    functionBlock->addWidget(quality, 0, Qt::AlignLeft);
    functionBlock->addStretch();
    // Passed on as a signal because the page owns the sheet and the reload that follows when it
    // closes.
    connect(waybills, &ui::Tappable::clicked, this, &ShippingInfoPart::waybillsRequested);
    // Flips just the flag in the state. The delete columns appear because the page's refresh
    // listens to editingModeChanged.
    connect(editing, &ui::Tappable::clicked, this, [this] {
        if (m_state) m_state->setEditingMode(!m_state->editingMode());
    });
    connect(quality, &ui::Tappable::clicked, this, &ShippingInfoPart::openQualityControl);

    auto *reminderBlock = new QVBoxLayout;
    reminderBlock->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("提醒"), ui::textFont(ui::TextStyle::title3)));
    reminderBlock->addStretch();

    layout->addStretch();
    layout->addLayout(statusBlock);
    layout->addStretch();
    layout->addWidget(verticalLine());
    layout->addStretch();
    layout->addLayout(functionBlock);
    layout->addStretch();
    layout->addWidget(verticalLine());
    layout->addStretch();
    layout->addLayout(reminderBlock);
    layout->addStretch();

    // The signal reports later changes only, so the direct call after it fills the labels with
    // what the state holds now.
    connect(state, &ShippingDetailState::shippingChanged, this, &ShippingInfoPart::refresh);
    refresh();
}

// Reads back the label, so it returns what is on screen, which is the status as of the last
// refresh.
QString ShippingInfoPart::statusText() const
{
    return m_status->text();
}

QString ShippingInfoPart::infoLine() const
{
    return m_info->text();
}

// Rewrites both labels from the state on every change. An unfinished shipment gets two lines, the
// reference with its creation date and then the days elapsed; a completed one gets the first line
// alone, since the time used no longer matters once it has arrived at that status.
void ShippingInfoPart::refresh()
{
    if (!m_state) return;
    const Shipping &shipping = m_state->shipping();
    m_status->setText(shipping.status);
    QString line = QStringLiteral("Ref#:") + shipping.shipmetNumber + QLatin1Char(' ')
        + QStringLiteral("创建: ") + shortDateString(shipping.shippingDate);
    // The days on a line of their own: on one line they ran onto the divider beside the status.
    if (shipping.status != kShippingCompleted)
        line += QStringLiteral("\n已用时：") + daysSinceString(shipping.shippingDate) + QStringLiteral("天");
    m_info->setText(line);
}

// Works as a toggle: a click while the list is open closes it and stops there. The popover deletes
// itself on close and nothing here resets m_statusPicker, so the test counts on a guarded pointer
// that turns null by itself.
void ShippingInfoPart::openStatusPicker()
{
    if (!m_state) return;
    if (m_statusPicker) {
        m_statusPicker->close();
        return;
    }
    // The choices come from the team's preferences, so their number and wording differ between
    // teams. Apart from kShippingCompleted, the text has no special meaning in this class.
    const QStringList statuses = m_session.team()->team().preference.shippingStatus;
    auto *list = new QListWidget;
    list->addItems(statuses);
    // Every status in view: no frame or scroll bar takes the rows' room.
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height must match the rows exactly because the scroll bars are off: 6 statuses give 6 *
    // 38 = 228. Change 38 here and in the size hint below together, or the last rows are cut off.
    list->setFixedSize(200, 38 * int(statuses.size()));
    for (int row = 0; row < list->count(); ++row) {
        list->item(row)->setTextAlignment(Qt::AlignCenter);
        list->item(row)->setSizeHint(QSize(200, 38));
    }
    auto *popover = new ui::Popover(m_status->parentWidget());
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setContent(list);
    m_statusPicker = popover;
    // The popover is the connection's context, so the handler goes away with it. The label is not
    // touched here; it changes when refresh runs on shippingChanged.
    connect(list, &QListWidget::itemClicked, popover, [this, popover](QListWidgetItem *item) {
        if (m_state) m_state->setStatus(item->text());
        popover->close();
    });
    popover->showAnchored();
}

// Opens the quality check for the line items the shipment holds at this moment, in a sheet of its
// own that frees itself when closed.
void ShippingInfoPart::openQualityControl()
{
    if (!m_state) return;
    auto *sheet = new QDialog(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(sheet);
    QWidget *content = m_navigator.qualityControl(m_state->shipping().lineItemsData, sheet);
    layout->addWidget(content);
    // The navigator returns a bare QWidget, so whether it has a finished signal can only be asked
    // at run time. Connecting by name to a signal that does not exist would fail with a warning;
    // without the signal, the sheet is closed by its window controls.
    if (content->metaObject()->indexOfSignal("finished()") >= 0)
        connect(content, SIGNAL(finished()), sheet, SLOT(accept()));
    sheet->setFixedSize(450, 600);
    // open() returns at once, unlike exec(), which is why the dialog lives on the heap and deletes
    // itself on close.
    sheet->open();
}

// ---- ShippingDetailView ----------------------------------------------------------------------------

ShippingDetailView::ShippingDetailView(Session &session, ShippingData &data, Navigator &navigator,
    const QString &currentShippingId, imagecache::ImageCache *images, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_navigator(navigator)
    , m_state(new ShippingDetailState(data, this))
{
    setObjectName(QStringLiteral("ShippingDetailView"));
    setWindowTitle(QStringLiteral("运单"));
    ui::setTextStyle(this, ui::TextStyle::footnote);
    m_stack = new QStackedWidget;
    // Page 0 is the loading view and the page added below becomes page 1. refresh picks them by
    // number, so the order of the two addWidget calls matters.
    m_stack->addWidget(new ui::LoadingView(QStringLiteral("订单")));

    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    auto *toolbar = new QHBoxLayout;
    toolbar->addStretch();
    auto *trash = new ui::SymbolView(QStringLiteral("trash.slash"), 20);
    trash->setObjectName(QStringLiteral("deleteShipping"));
    trash->setToolTip(QStringLiteral("运单操作"));
    connect(trash, &ui::Tappable::clicked, this, &ShippingDetailView::confirmDeletion);
    toolbar->addWidget(trash);
    column->addLayout(toolbar);
    // The info part shares this page's state instead of loading its own, so a status chosen there
    // and the lists below cannot drift apart.
    m_info = new ShippingInfoPart(m_state, session, navigator);
    m_info->setFixedHeight(150);
    connect(m_info, &ShippingInfoPart::waybillsRequested, this, &ShippingDetailView::openWaybills);
    column->addWidget(m_info);
    column->addWidget(new ui::Divider(ui::ColorRef::system(ui::SystemColor::gray)));
    auto *sections = new QHBoxLayout;
    sections->setAlignment(Qt::AlignTop);
    // The sections split the width by their stretch, not by their tables' size hints.
    QWidget *tracking = buildTrackingSection();
    QWidget *packing = buildPackingSection(images);
    for (QWidget *section : {tracking, packing})
        section->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // With their size hints ignored, the sections divide the width 4 to 7: of 1100 points, 400 go
    // to the waybills and 700 to the packing list. The minimum width that refresh sets on the
    // packing list overrides this when space is short.
    sections->addWidget(tracking, 4);
    sections->addWidget(verticalLine());
    sections->addWidget(packing, 7);
    column->addLayout(sections, 1);
    m_stack->addWidget(page);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(m_stack);

    // Three signals share one refresh, which rebuilds everything from the state and therefore does
    // not need to know what changed.
    connect(m_state, &ShippingDetailState::shippingChanged, this, &ShippingDetailView::refresh);
    connect(m_state, &ShippingDetailState::undestributedCostChanged, this, &ShippingDetailView::refresh);
    connect(m_state, &ShippingDetailState::editingModeChanged, this, &ShippingDetailView::refresh);
    // Puts the page into a defined look before any shipment is set. The id comes last, after the
    // connections, so that signals raised by setting it reach this page.
    refresh();
    m_state->setCurrentShippingId(currentShippingId);
}

// The state is a child of this widget and is destroyed after this body has run, so it can still
// save here. hideEvent alone is not enough: once the base class destructor runs, this class's
// override is no longer called.
ShippingDetailView::~ShippingDetailView()
{
    m_state->savePendingShipping();
}

// Lets one page be reused for another shipment. Nothing is redrawn here; the widgets follow the
// state's signals.
void ShippingDetailView::setCurrentShippingId(const QString &shippingId)
{
    m_state->setCurrentShippingId(shippingId);
}

// Builds the left section: a header with an add button over a stack of two pages, the explanation
// for an empty list and the table. Adding and removing go straight to the state, with no sheet in
// between.
QWidget *ShippingDetailView::buildTrackingSection()
{
    auto *section = new QWidget;
    auto *layout = new QVBoxLayout(section);
    auto *header = new QHBoxLayout;
    auto *title = new ui::SubheaderTitleView(QStringLiteral("前序运单"), ui::textFont(ui::TextStyle::title3));
    new ui::HelperModifier(title, Helptype::preshipping, blankFinance(m_session.now()));
    header->addWidget(title);
    header->addStretch();
    auto *add = new ui::CircleButton(QStringLiteral("plus"));
    add->setObjectName(QStringLiteral("addTracking"));
    add->setFixedSize(30, 30);
    connect(add, &ui::Tappable::clicked, m_state, &ShippingDetailState::addTracking);
    header->addWidget(add);
    layout->addLayout(header);

    m_trackingModel = new TrackingListModel(m_state, this);
    // Made inside its stack: moving a styled table there afterwards costs more than making it.
    m_trackingStack = new QStackedWidget;
    m_trackingView = makeListView(m_trackingStack);
    m_trackingView->setModel(m_trackingModel);
    auto *delegate = new TrackingRowDelegate(m_trackingView);
    m_trackingView->setItemDelegate(delegate);
    m_trackingView->verticalHeader()->setDefaultSectionSize(80);
    // Order matters in these lines. The header has no sections to address before the model is set,
    // and this call applies to all columns, so the fixed mode of the delete column has to follow
    // it.
    m_trackingView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_trackingView->horizontalHeader()->setSectionResizeMode(
        TrackingListModel::DeleteColumn, QHeaderView::Fixed);
    m_trackingView->setColumnWidth(TrackingListModel::DeleteColumn, 44);
    connect(delegate, &TrackingRowDelegate::removeRequested, m_state, &ShippingDetailState::removeTracking);

    auto *empty = new ui::EmptyListView(
        QStringLiteral("前序运单,"
                       "如箱内物品全为现货可直接发给客户，便仅需记录右侧终程运单即可。如非现货，如现订现买、"
                       "集货分发，就会有前序运单。前序运单帮您追踪至终程运单前的所有运单轨迹，并记录费用。如"
                       "箱内三件物品，从前序运单（巴黎->香港->国内）->终程运单（给客户交货的运单）。"),
        true, m_session.team()->team().id);
    auto *emptyPage = new QWidget;
    auto *emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->setContentsMargins(0, 100, 0, 0);
    emptyLayout->addWidget(empty);
    emptyLayout->addStretch();
    // Becomes page 0 and the table page 1, as refresh expects. The table is already a child of the
    // stack, but it is a page only once it has been added.
    m_trackingStack->addWidget(emptyPage);
    m_trackingStack->addWidget(m_trackingView);
    layout->addWidget(m_trackingStack, 1);
    return section;
}

// Builds the right section: a header with the freight balance and an add button over a stack of
// spinner and table. The balance mark and text stay empty here and are filled by refresh.
QWidget *ShippingDetailView::buildPackingSection(imagecache::ImageCache *images)
{
    auto *section = new QWidget;
    // Kept so that refresh can give the whole section a minimum width that depends on the editing
    // mode.
    m_packing = section;
    auto *layout = new QVBoxLayout(section);
    auto *header = new QHBoxLayout;
    auto *title = new ui::SubheaderTitleView(QStringLiteral("箱单"), ui::textFont(ui::TextStyle::title3));
    new ui::HelperModifier(title, Helptype::preshipping, blankFinance(m_session.now()));
    header->addWidget(title);
    header->addStretch();
    auto *balance = new QWidget;
    auto *balanceRow = new QHBoxLayout(balance);
    balanceRow->setContentsMargins(0, 0, 0, 0);
    m_balanceMark = new ui::SymbolView(QStringLiteral("checkmark.seal"), 15);
    m_balance = new QLabel;
    m_balance->setObjectName(QStringLiteral("freightBalance"));
    m_balance->setFont(ui::textFont(ui::TextStyle::subheadline));
    balanceRow->addWidget(m_balanceMark);
    balanceRow->addWidget(m_balance);
    new ui::HelperModifier(balance, Helptype::sharefees, blankFinance(m_session.now()));
    header->addWidget(balance);
    auto *add = new ui::CircleButton(QStringLiteral("plus"));
    add->setObjectName(QStringLiteral("addManifests"));
    add->setFixedSize(30, 30);
    connect(add, &ui::Tappable::clicked, this, &ShippingDetailView::addManifests);
    header->addWidget(add);
    layout->addLayout(header);

    m_manifestModel = new ManifestListModel(m_state, this);
    m_manifestStack = new QStackedWidget;
    m_manifestView = makeListView(m_manifestStack);
    m_manifestView->setModel(m_manifestModel);
    auto *delegate = new ManifestRowDelegate(m_manifestModel, images, m_manifestView);
    m_manifestView->setItemDelegate(delegate);
    m_manifestView->verticalHeader()->setDefaultSectionSize(ManifestRowDelegate::kRowHeight);
    // Neither the user nor the header resizes these columns; fitManifestColumns alone sets their
    // widths. The zero minimum below takes away the header's own lower bound, so narrow columns
    // get the width asked for.
    m_manifestView->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_manifestView->horizontalHeader()->setMinimumSectionSize(0);
    m_manifestView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The columns follow the list's width, so the item never squeezes below readable.
    m_manifestView->viewport()->installEventFilter(this);
    // The delegate paints from an image cache, so a picture that arrives late needs a repaint. The
    // whole viewport is updated, and qOverload picks the version of update without arguments.
    connect(delegate, &ManifestRowDelegate::pictureArrived, m_manifestView->viewport(),
        qOverload<>(&QWidget::update));
    // The delegate reports just a row number for these three; each handler looks the row up in the
    // model when the signal comes.
    connect(delegate, &ManifestRowDelegate::orderPageRequested, this, &ShippingDetailView::openOrderPage);
    connect(delegate, &ManifestRowDelegate::copyMenuRequested, this, &ShippingDetailView::showCopyMenu);
    connect(delegate, &ManifestRowDelegate::noticeRequested, this, &ShippingDetailView::openNotice);
    connect(delegate, &ManifestRowDelegate::removeRequested, m_state, &ShippingDetailState::removeManifest);

    auto *filling = new QProgressBar;
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
    filling->setRange(0, 0);
    filling->setMaximumWidth(120);
    auto *fillingPage = new QWidget;
    auto *fillingLayout = new QVBoxLayout(fillingPage);
    fillingLayout->addWidget(filling, 0, Qt::AlignHCenter | Qt::AlignTop);
    // The spinner is page 0 and the table page 1, matching the choice made in refresh.
    m_manifestStack->addWidget(fillingPage);
    m_manifestStack->addWidget(m_manifestView);
    layout->addWidget(m_manifestStack, 1);
    return section;
}

QString ShippingDetailView::balanceText() const
{
    return m_balance->text();
}

// Watches the viewport and not the table, because a vertical scroll bar that appears or goes
// changes the viewport's width while the table keeps its size. The event is passed on, so the
// resize itself still takes place.
bool ShippingDetailView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_manifestView->viewport() && event->type() == QEvent::Resize) fitManifestColumns();
    return QWidget::eventFilter(watched, event);
}

// Applies the widths computed for the current viewport and editing mode, entry 0 to column 0 and
// so on, so the list must keep the model's column order. Columns that already fit are skipped,
// which saves needless layout work.
void ShippingDetailView::fitManifestColumns()
{
    // The width the rows have now, beside a vertical scroll bar when there is one.
    const QList<int> widths
        = manifestColumnWidths(m_manifestView->viewport()->width(), m_state->editingMode());
    for (int column = 0; column < widths.size(); ++column)
        if (m_manifestView->columnWidth(column) != widths.at(column))
            m_manifestView->setColumnWidth(column, widths.at(column));
}

// Brings the whole page in line with the state and can be called at any time, also before a
// shipment is loaded.
void ShippingDetailView::refresh()
{
    const Shipping &shipping = m_state->shipping();
    // An empty id means that no shipment is loaded yet, so the loading view stays up. In the
    // packing list, 3 bound line items with no manifests yet mean the spinner, while no bound
    // items and no manifests mean an empty table.
    m_stack->setCurrentIndex(shipping.id.isEmpty() ? 0 : 1);
    m_trackingStack->setCurrentIndex(shipping.tracking.isEmpty() ? 0 : 1);
    // Manifests still being read show a spinner, not an empty list.
    m_manifestStack->setCurrentIndex(
        shipping.manifest.isEmpty() && !shipping.bindLineItems.isEmpty() ? 0 : 1);
    const bool editing = m_state->editingMode();
    m_trackingView->setColumnHidden(TrackingListModel::DeleteColumn, !editing);
    m_manifestView->setColumnHidden(ManifestListModel::DeleteColumn, !editing);
    // The packing list is never narrower than its columns need (and a scroll bar beside them): the
    // preceding waybills give way, so its rows never scroll sideways.
    const QMargins margins = m_packing->layout()->contentsMargins();
    // Adds up what the rows need. For example, a least width of 600, margins of 9 on each side and
    // a scroll bar of 16 give 634. The scroll bar is counted even when none is showing, so its
    // appearance cannot squeeze the columns.
    m_packing->setMinimumWidth(manifestLeastWidth(editing) + margins.left() + margins.right()
        + m_manifestView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_manifestView));
    // Switching the editing mode changes the columns without necessarily resizing the viewport, so
    // the event filter alone would miss it.
    fitManifestColumns();

    const Decimal &rest = m_state->undestributedCost();
    // The mark and label keep whatever the previous case left on them, so each case resets all it
    // shows. Going from too much to complete, for instance, has to clear the red from both.
    switch (freightBalance(rest)) {
    case FreightBalance::complete:
        m_balanceMark->setVisible(true);
        m_balanceMark->setSymbol(QStringLiteral("checkmark.seal"));
        m_balanceMark->setColor(std::nullopt);
        m_balance->setText(QStringLiteral("运费分配完成"));
        m_balance->setStyleSheet(QString());
        break;
    case FreightBalance::overApportioned:
        m_balanceMark->setVisible(true);
        m_balanceMark->setSymbol(QStringLiteral("exclamationmark.triangle"));
        m_balanceMark->setColor(ui::ColorRef::system(ui::SystemColor::red));
        m_balance->setText(QStringLiteral("错误，超额前序运费分摊，请修改"));
        m_balance->setStyleSheet(QStringLiteral("color: red"));
        break;
    // Freight is still left to share out: the team's currency symbol and the remaining amount are
    // shown in gray. The symbol and color of the hidden mark do not matter here.
    case FreightBalance::open:
        m_balanceMark->setVisible(false);
        m_balance->setText(QStringLiteral("未分摊前序运费：")
            + m_session.team()->team().preference.CurrencySymbol.balance + rest.toString());
        m_balance->setStyleSheet(QStringLiteral("color: gray"));
        break;
    }
}

// Leaving the page counts as the end of editing, so changes not yet saved are written now. The
// destructor may ask for the same again shortly after.
void ShippingDetailView::hideEvent(QHideEvent *event)
{
    m_state->savePendingShipping();
    QWidget::hideEvent(event);
}

// Puts any content into a modal sheet and runs closed once it is gone; closed may be empty. The
// content tells it is done through whichever of three signals it has. SIGNAL(finished()) expands
// to "2finished()": connect needs the leading digit, indexOfSignal must not see it, hence done +
// 1.
void ShippingDetailView::showSheet(QWidget *content, QSize size, std::function<void()> closed)
{
    auto *sheet = new QDialog(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The QDialog selector keeps the background off the content's own widgets, which a bare rule
    // would color as well.
    sheet->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(ui::namedColor(u"bg").name()));
    auto *layout = new QVBoxLayout(sheet);
    layout->addWidget(content);
    // The shipping sheets say `finished`; other areas' pages may say they are done otherwise.
    for (const char *done : {SIGNAL(finished()), SIGNAL(dismissRequested()), SIGNAL(closeRequested())})
        if (content->metaObject()->indexOfSignal(done + 1) >= 0)
            connect(content, done, sheet, SLOT(accept()));
    sheet->setFixedSize(size);
    // QDialog emits finished whether the sheet was accepted, rejected or closed by its window, so
    // the callback runs in each of these cases. With the page as context, it is dropped if the
    // page is destroyed first.
    connect(sheet, &QDialog::finished, this, [closed](int) {
        if (closed) closed();
    });
    // Remembered so that openOrderPage can connect its own close button to the sheet just opened.
    m_sheet = sheet;
    sheet->open();
}

// Opens the sheet for adding goods to this shipment. The state is read again however the sheet was
// closed, since the sheet reports no result that would tell whether anything changed.
void ShippingDetailView::addManifests()
{
    // The content has no parent yet; the sheet's layout in showSheet takes it over, and it is
    // deleted with the sheet.
    QWidget *content = m_navigator.createShipping(std::nullopt, m_state->shipping(), nullptr);
    QPointer<ShippingDetailState> state(m_state);
    showSheet(content, QSize(600, 600), [state] {
        if (state) state->reloadShipping();
    });
}

// Like addManifests, reloads the shipment after closing, so that what was done in the waybill list
// shows on this page.
void ShippingDetailView::openWaybills()
{
    QWidget *content = m_navigator.waybillList(m_state->shipping(), nullptr);
    QPointer<ShippingDetailState> state(m_state);
    showSheet(content, QSize(500, 600), [state] {
        if (state) state->reloadShipping();
    });
}

// Asks before deleting. Only the delete button is connected, so cancelling just closes the box and
// leaves the shipment as it is.
void ShippingDetailView::confirmDeletion()
{
    auto *dialog = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("运单操作"),
        QStringLiteral("运单操作"), QMessageBox::NoButton, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *remove = dialog->addButton(QStringLiteral("删除运单"), QMessageBox::DestructiveRole);
    dialog->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    QPointer<ShippingDetailState> state(m_state);
    connect(remove, &QPushButton::clicked, this, [state] {
        if (state) state->deleteCurrentShipping();
    });
    m_sheet = nullptr;
    dialog->open();
}

// Opens the order behind a packing list row. A row without a line item has nothing to open and is
// ignored.
void ShippingDetailView::openOrderPage(int row)
{
    const ManifestListModel::Row shown = m_manifestModel->rowAt(row);
    if (!shown.lineItem) return;
    // The close button over the order's page.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("closeOrder"));
    column->addWidget(close);
    column->addWidget(m_navigator.orderPage(shown.order.id, nullptr), 1);
    QPointer<ManifestListModel> model(m_manifestModel);
    // Refreshes through the model, for this row, instead of reloading the whole shipment as the
    // other sheets do.
    showSheet(content, QSize(1000, 600), [model, row] {
        if (model) model->reloadAfterOrderPage(row);
    });
    // Has to come after showSheet, which sets m_sheet. Closing the sheet this way also ends in
    // QDialog::finished, so the model is still refreshed.
    if (QWidget *sheet = m_sheet) connect(close, &ui::Tappable::clicked, sheet, &QWidget::close);
}

// Shows the shipping notice for a row in a popover, built from its line item, delivery address and
// manifest note.
void ShippingDetailView::openNotice(int row, const QRect &cell)
{
    const ManifestListModel::Row shown = m_manifestModel->rowAt(row);
    if (!shown.lineItem) return;
    auto *anchor = m_manifestView->viewport();
    auto *popover = new ui::Popover(anchor);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setContent(m_navigator.shippingNotice(
        *shown.lineItem, shown.order.shippingAddress, QImage(), shown.manifest.note, nullptr));
    // The content is asked for its signal as in the sheets, but a popover has no accept, so it is
    // closed directly.
    if (popover->content()->metaObject()->indexOfSignal("finished()") >= 0)
        connect(popover->content(), SIGNAL(finished()), popover, SLOT(close()));
    Q_UNUSED(cell)
    popover->showAnchored();
}

// Offers three texts for the clipboard: the final tracking number, the notice to the client and
// the client's address. The row is copied into each action, so what gets copied is what the row
// held when the menu opened, even if the list has changed since.
void ShippingDetailView::showCopyMenu(int row, const QPoint &globalPos)
{
    const ManifestListModel::Row shown = m_manifestModel->rowAt(row);
    if (!shown.lineItem) return;
    const auto copy = [this](const QString &text) {
        QGuiApplication::clipboard()->setText(text);
        m_session.presentToast(ToastState::ok, QStringLiteral("复制成功"), text);
    };
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(
        QStringLiteral("终程运单号"), this, [copy, shown] { copy(shown.manifest.trackingNumber); });
    menu->addAction(QStringLiteral("通知发货"), this, [this, copy, shown] {
        // The line item can be dereferenced because rows without one returned before the menu was
        // built.
        copy(arrivalNoticeText(*shown.lineItem, shown.manifest, m_session.team()->team().teamName));
    });
    menu->addAction(QStringLiteral("客户地址"), this,
        [copy, shown] { copy(clientAddressText(shown.order.shippingAddress)); });
    // popup returns while the menu is still open, so the actions run after this method has ended;
    // that is why they capture by value and the menu deletes itself.
    menu->popup(globalPos);
}

#include "moc_shippingdetailview.cpp"
