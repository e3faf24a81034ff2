/*
 * Builds the quality-control gallery and turns clicks into calls on its QualityControlState. The
 * strip and the grid are list views over two models that share this state; a click in the strip
 * selects a line item by id, and a click in the grid goes through activatePicture. The state's
 * change signals lead back to updateHeader, which shows or hides the selection controls. Help
 * texts and the full-size picture share one popover slot, so opening one closes the other. The
 * state is told to appear when the program shows the widget, not when it is constructed.
 */
#include "shipping/qualitycontrolshippingview.h"

#include "shipping/data/qualitycontrolmodels.h"
#include "shipping/data/qualitycontrolrules.h"
#include "shipping/qualitycontroldelegates.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/modifiers.h"
#include "ui/popover.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/thumbnailview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QResizeEvent>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <QtMath>

using namespace qualitycontrollayout;

namespace {

const QString kRetentionHelp = QStringLiteral(
    "质检图片有时效属性，通常业务的售后时间在7-30天左右，所以质检图片在一段时间后将无用。 "
    "但为您业务可能的其他需要，质检图片将自上传日起，将保留1年（365天），以供您对这些图片的其他用处。"
    "过期后，这些图片将自我销毁。所以，请勿将此模块当作永久相册使用来储存重要单据");
const QString kPictureHelp = QStringLiteral(
    "使用质检图库作为一个临时性的商品状态存储，对高价物品的发货，您可在此上传发货前的质检细节图片，"
    "我们建议行业最佳实践，即1张完整的全部内件图，2张正反面图，1张防盗扣编码图，1张防盗扣位置图，与数张细节"
    "图");

// Four flexible columns: the cells share the width, the tiles keep their size.
class PictureGridView : public QListView {
public:
    using QListView::QListView;

protected:
    // The scroll bars are switched off by configureList, so the viewport's width does not depend
    // on the content and a new grid size cannot set off another resize. With a width of 400 a cell
    // is (400 - 4) / 4 = 99, and four of them take 396. The lower bound of 10 keeps the size valid
    // while the view has almost no width.
    void resizeEvent(QResizeEvent *event) override
    {
        QListView::resizeEvent(event);
        // A little short of a quarter: the list wraps a row whose cells fill the width exactly.
        const int cell = std::max(10, (viewport()->width() - kGridColumns) / kGridColumns);
        // The height must match the delegate's sizeHint, because tileRect takes the row spacing
        // off the cell before it measures the tile.
        setGridSize(QSize(cell, qCeil(kPictureTile) + kGridRowSpacing));
    }
};

// Shared by strip and grid, which differ in flow: with wrapping on, the strip fills a column from
// top to bottom before starting the next, and the grid fills a row from left to right.
void configureList(QListView *list)
{
    list->setFrameShape(QFrame::NoFrame);
    // The views keep no selection of their own. Clicks are still reported, and the look of a
    // selected or marked tile comes from the model's roles.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setUniformItemSizes(true);
    list->setMouseTracking(false);
    list->viewport()->setAutoFillBackground(false);
    list->setAttribute(Qt::WA_TranslucentBackground);
}

// Returned without a parent; the layout of the row it is added to takes ownership.
ui::SymbolView *helpSymbol()
{
    auto *symbol = new ui::SymbolView(
        QStringLiteral("questionmark.circle"), ui::textFont(ui::TextStyle::title3).pixelSize());
    symbol->setCursor(Qt::PointingHandCursor);
    return symbol;
}

// The help's column: a title row with the close mark, the text and room below.
QWidget *helpContent(const QString &title, const QString &text, bool centred)
{
    // The widget has no parent until showPopover hands it to the popover. Its fixed width gives
    // the wrapped text a definite width from which its height follows.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("help"));
    ui::setTextStyle(content, ui::TextStyle::subheadline);
    content->setFixedWidth(300);
    auto *column = new QVBoxLayout(content);
    const int margin = content->style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    column->setContentsMargins(margin, margin, margin, 15);
    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(new ui::SubheaderTitleView(title, ui::textFont(ui::TextStyle::title3)), 1);
    titleRow->addWidget(new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title)));
    // Adding the row to the column makes its widgets children of the content, which is what lets
    // toggleHelp find the close mark with findChild.
    column->addLayout(titleRow);
    auto *body = new QLabel(text);
    body->setObjectName(QStringLiteral("helpText"));
    body->setWordWrap(true);
    body->setAlignment(centred ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(body);
    column->addStretch();
    return content;
}

} // namespace

// The state is created first because both models are built on it, so the member order in the class
// matters. The title row, strip, picture header and grid are then stacked from top to bottom, and
// the header is brought up to date at the end, once its labels and buttons exist.
QualityControlShippingView::QualityControlShippingView(
    ShippingData &data, QList<OrderLineItem> lineItems, imagecache::ImageCache *images, QWidget *parent)
    : QWidget(parent)
    , m_state(new QualityControlState(data, std::move(lineItems), this))
    , m_images(images)
    , m_lineItemModel(new QualityControlLineItemModel(m_state, this))
    , m_pictureModel(new QualityControlPictureModel(m_state, this))
{
    setObjectName(QStringLiteral("QualityControlShippingView"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(buildTitleRow());
    layout->addWidget(new ui::Divider(ui::ColorRef::system(ui::SystemColor::gray)));

    m_strip = new QListView;
    m_strip->setObjectName(QStringLiteral("lineItemStrip"));
    configureList(m_strip);
    m_strip->setFlow(QListView::TopToBottom);
    m_strip->setGridSize(QSize(kLineItemTileWidth + kStripSpacing, kStripRowHeight));
    m_strip->setModel(m_lineItemModel);
    auto *tiles = new QualityControlLineItemDelegate(images, m_strip);
    // A view does not take ownership of its delegate, hence the view is also given as the
    // delegate's parent.
    m_strip->setItemDelegate(tiles);
    // Items are drawn on the viewport, so that is the widget to update; updating the list itself
    // would not repaint the tiles.
    connect(tiles, &QualityControlLineItemDelegate::pictureArrived, m_strip->viewport(),
        qOverload<>(&QWidget::update));
    // The id is passed on rather than the row, so the state does not depend on the order of the
    // strip.
    connect(m_strip, &QListView::clicked, this, [this](const QModelIndex &index) {
        m_state->setSelectedLineitem(index.data(QualityControlLineItemModel::IdRole).toString());
    });
    updateStripHeight();
    layout->addWidget(m_strip);

    layout->addWidget(buildPictureHeader());

    m_grid = new PictureGridView;
    m_grid->setObjectName(QStringLiteral("pictureGrid"));
    configureList(m_grid);
    m_grid->setFlow(QListView::LeftToRight);
    m_grid->setModel(m_pictureModel);
    auto *pictures = new QualityControlPictureDelegate(images, m_grid);
    m_grid->setItemDelegate(pictures);
    connect(pictures, &QualityControlPictureDelegate::pictureArrived, m_grid->viewport(),
        qOverload<>(&QWidget::update));
    connect(m_grid, &QListView::clicked, this,
        [this](const QModelIndex &index) { activatePicture(index.row()); });
    layout->addWidget(m_grid, 1);

    connect(m_state, &QualityControlState::documentsChanged, this, &QualityControlShippingView::updateHeader);
    connect(m_state, &QualityControlState::deletionChanged, this, &QualityControlShippingView::updateHeader);
    // The signals report later changes, so the first appearance has to be set here.
    updateHeader();
}

QWidget *QualityControlShippingView::buildTitleRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("质检中心"), ui::textFont(ui::TextStyle::title3)), 1);
    m_help = helpSymbol();
    m_help->setObjectName(QStringLiteral("retentionHelp"));
    connect(m_help, &ui::Tappable::clicked, this, &QualityControlShippingView::showRetentionHelp);
    layout->addWidget(m_help, 0, Qt::AlignVCenter);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    close->setObjectName(QStringLiteral("close"));
    close->setFixedWidth(20);
    connect(close, &ui::Tappable::clicked, this, &QualityControlShippingView::finished);
    layout->addWidget(close, 0, Qt::AlignVCenter);
    return row;
}

QWidget *QualityControlShippingView::buildPictureHeader()
{
    auto *row = new QWidget;
    ui::setTextStyle(row, ui::TextStyle::subheadline);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("图片"), ui::textFont(ui::TextStyle::title3)), 1);
    m_selectionCount = new QLabel;
    m_selectionCount->setObjectName(QStringLiteral("selectionCount"));
    layout->addWidget(m_selectionCount, 0, Qt::AlignVCenter);
    m_deleteButton
        = new ui::Button3(QStringLiteral("删除选中"), ui::ColorRef::named(QStringLiteral("red")), 6);
    m_deleteButton->setObjectName(QStringLiteral("deleteSelected"));
    m_deleteButton->setLabelColor(ui::ColorRef::system(ui::SystemColor::white));
    m_deleteButton->setFixedHeight(26);
    connect(m_deleteButton, &ui::Tappable::clicked, m_state, &QualityControlState::deleteSelectedPictures);
    layout->addWidget(m_deleteButton, 0, Qt::AlignVCenter);
    m_modeButton = new ui::Button3(QStringLiteral("批量选择"), ui::ColorRef::named(QStringLiteral("bg")), 6);
    m_modeButton->setObjectName(QStringLiteral("deleteMode"));
    m_modeButton->setFixedHeight(26);
    connect(m_modeButton, &ui::Tappable::clicked, m_state, &QualityControlState::toggleDeleteMode);
    layout->addWidget(m_modeButton, 0, Qt::AlignVCenter);
    m_pictureHelp = helpSymbol();
    m_pictureHelp->setObjectName(QStringLiteral("pictureHelp"));
    connect(m_pictureHelp, &ui::Tappable::clicked, this, &QualityControlShippingView::showPictureHelp);
    layout->addWidget(m_pictureHelp, 0, Qt::AlignVCenter);
    return row;
}

// Works everything out afresh from the state, so it can run after any change and in any order. The
// count's text is set even while its label is hidden.
void QualityControlShippingView::updateHeader()
{
    // Both conditions are needed. With three pictures marked in the deletion mode the count reads
    // "已选3" and the delete button shows; with none marked both stay hidden, though the mode button
    // already offers to cancel.
    const bool selecting = m_state->deleteMode() && !m_state->deleDocs().isEmpty();
    m_selectionCount->setText(QStringLiteral("已选") + QString::number(m_state->deleDocs().size()));
    m_selectionCount->setVisible(selecting);
    m_deleteButton->setVisible(selecting);
    // Offered when any line item of the gallery has pictures, not only the selected one.
    m_modeButton->setVisible(!m_state->documents().isEmpty());
    m_modeButton->setTitle(m_state->deleteMode() ? QStringLiteral("取消") : QStringLiteral("批量选择"));
}

// The height follows from the number of line items the view was opened with: two rows give 2 * 80
// + 2 = 162. It needs the strip to exist.
void QualityControlShippingView::updateStripHeight()
{
    // The slack keeps the list from wrapping a column whose cells fill the height exactly.
    m_strip->setFixedHeight(lineItemStripRows(m_state->lineItems().size()) * kStripRowHeight + 2);
}

void QualityControlShippingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored, and must not count as a new appearance. Hiding and showing the widget from the
    // program does call appear() again.
    if (!event->spontaneous()) m_state->appear();
}

ui::Popover *QualityControlShippingView::openPopover() const
{
    return m_popover;
}

void QualityControlShippingView::activatePicture(int row)
{
    // The method is public and may be called with a row that does not exist; such a row is
    // ignored.
    if (row < 0 || row >= m_pictureModel->rowCount()) return;
    const Document *picture = m_pictureModel->pictureAt(row);
    // A null picture stands for the add tile. The call returns at once without waiting for the
    // task's result.
    if (!picture) {
        auto task = m_state->addPictures();
        Q_UNUSED(task)
        return;
    }
    if (m_state->deleteMode()) {
        // The pointer is not read again after this call, which may change the state behind the
        // model.
        m_state->toggleDeletion(*picture);
        return;
    }
    auto *full = new ui::ThumbnailView(m_images, picture->url, 450, 600, false, 0, false, false);
    full->setObjectName(QStringLiteral("fullPicture"));
    // Pictures share the viewport as anchor and do not go through toggleHelp, so a click on
    // another picture replaces the open one.
    showPopover(m_grid->viewport(), full);
}

void QualityControlShippingView::showRetentionHelp()
{
    toggleHelp(m_help, QStringLiteral("存档时效"), kRetentionHelp, false);
}

void QualityControlShippingView::showPictureHelp()
{
    toggleHelp(m_pictureHelp, QStringLiteral("质检中心"), kPictureHelp, true);
}

// The anchor tells which help is open: the same symbol closes it, while another symbol or an open
// picture is replaced through showPopover.
void QualityControlShippingView::toggleHelp(
    QWidget *anchor, const QString &title, const QString &text, bool centred)
{
    if (m_popover && m_popoverAnchor == anchor) {
        m_popover->close();
        return;
    }
    QWidget *content = helpContent(title, text, centred);
    auto *close = content->findChild<ui::ClosebuttonView *>();
    showPopover(anchor, content);
    // This must follow showPopover, which sets m_popover to the new popover. Connected earlier,
    // the close mark would act on the previous one or on null.
    connect(close, &ui::Tappable::clicked, m_popover.data(), &QWidget::close);
}

void QualityControlShippingView::showPopover(QWidget *anchor, QWidget *content)
{
    // The old popover is closed before the pointer is overwritten, since afterwards nothing here
    // would refer to it. Closing deletes it, and the QPointer then becomes null by itself.
    if (m_popover) m_popover->close();
    auto *popover = new ui::Popover(anchor);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setContent(content);
    m_popover = popover;
    m_popoverAnchor = anchor;
    popover->showAnchored();
}

#include "moc_qualitycontrolshippingview.cpp"
