/*
 * Builds courier waybills from manifests: it drafts one card per label, lets the user edit and
 * select cards, and places the selected ones. SFWayBillView runs the flow: the first show loads
 * the sender setting, orders and items, fills WaybillDraftModel and asks the courier for verdicts.
 * The model owns the labels and verdicts, and the delegate paints them and tells which field a
 * click hit, so edits go from cardClicked through the model back to a repaint. LabelSettingView
 * edits a copy of the setting and reports changes by signal. Courier calls suspend, so the
 * coroutines check that the view still exists before they go on.
 */
#include "shipping/waybillbuilderview.h"

#include "model/failurereason.h"
#include "shipping/couriersheet.h"
#include "shipping/data/shippingdata.h"
#include "shipping/data/shippingrules.h"
#include "store/localcache.h"
#include "store/session.h"
#include "store/teammodel.h"
#include "ui/buttons.h"
#include "ui/smallviews.h"
#include "ui/style.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// These heights are added up in the same order by cardGeometry, cardHeight and paint. A step
// changed in one place has to change in all three, or the click zones drift away from the painted
// fields.
constexpr int kPad = 8;
constexpr int kHead = 18;
constexpr int kAddress = 34;
constexpr int kItem = 38;
constexpr int kVerdict = 62;

// Identifies a label by its address id and then its item ids: address a1 with items i7 and i9
// gives "a1|i7|i9". Quantity, insurance, speed and payer are not part of the key, so a label
// edited after it was placed still counts as placed.
QString placedKey(const ShippingLabel &label)
{
    QStringList ids {label.shippingAddress.id};
    for (const OrderLineItem &item : label.lineItems)
        ids.append(item.id);
    return ids.join(QLatin1Char('|'));
}

// The editable fields of one card in the coordinates of the card passed in; qty holds one
// rectangle per line item, at the same index.
struct CardGeometry {
    QList<QRect> qty;
    QRect insure;
    QRect speed;
    QRect payParty;
};

// Shared by paint and hitAt, so that a field is clicked where it is drawn. For a card at top 0
// with one item, the quantity row starts at 8 + 18 + 34 + 4 + 18 = 82 with its box at 86, and the
// three service fields start at 144.
CardGeometry cardGeometry(const QRect &card, const ShippingLabel &label)
{
    CardGeometry g;
    const QRect inner = card.adjusted(kPad, kPad, -kPad, -kPad);
    int y = inner.top() + kHead + kAddress + 4 + kHead;
    for (qsizetype i = 0; i < label.lineItems.size(); ++i) {
        g.qty.append(QRect(inner.right() - 44, y + 4, 44, kItem - 8));
        y += kItem;
    }
    y += 4 + kHead;
    // The 8 px taken off are the two 4 px gaps between the fields. An inner width of 184 gives
    // fields 58 px wide, at 0, 62 and 124 from the left.
    const int third = (inner.width() - 8) / 3;
    g.insure = QRect(inner.left(), y + 2, third, 36);
    g.speed = QRect(inner.left() + third + 4, y + 2, third, 36);
    g.payParty = QRect(inner.left() + 2 * (third + 4), y + 2, third, 36);
    return g;
}

// Leaves its own pen and font on the painter, so the caller has to set both again before drawing
// more text.
void drawField(QPainter &painter, const QRect &rect, const QString &caption, const QString &value)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), 6, 6);
    painter.fillPath(path, ui::namedColor(u"bg1"));
    painter.setPen(Qt::gray);
    painter.setFont(ui::textFont(ui::TextStyle::caption));
    painter.drawText(rect.adjusted(0, 2, 0, 0), Qt::AlignHCenter | Qt::AlignTop, caption);
    painter.setPen(ui::namedColor(u"black"));
    painter.setFont(ui::textFont(ui::TextStyle::footnote, true));
    painter.drawText(rect.adjusted(0, 0, 0, -2), Qt::AlignHCenter | Qt::AlignBottom, value);
}

} // namespace

// ---- WaybillDraftModel -----------------------------------------------------------------------------

WaybillDraftModel::WaybillDraftModel(QObject *parent)
    : QAbstractListModel(parent)
    , m_setting(defaultLabelSetting())
{
}

void WaybillDraftModel::setDrafts(const QList<ShippingLabel> &labels)
{
    beginResetModel();
    m_labels = labels;
    // The old verdicts belong to the labels just replaced.
    m_precheck.clear();
    endResetModel();
}

void WaybillDraftModel::setPrecheck(const QList<PreCheckShippingLabelResult> &results)
{
    m_precheck = results;
    // An empty model has no valid index to report, hence the test.
    if (!m_labels.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_labels.size()) - 1));
}

// Changes how cards are drawn, through the description level. Labels already drafted keep their
// own speed and payer; these come from the setting when the labels are built.
void WaybillDraftModel::setSetting(const LabelSetting &setting)
{
    m_setting = setting;
    if (!m_labels.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_labels.size()) - 1));
}

// The verdict is looked up by label and not by row, so the results need not be in the order of the
// cards. The row itself must be valid.
std::optional<PreCheckShippingLabelResult> WaybillDraftModel::precheckAt(int row) const
{
    return precheckFor(m_labels.at(row), m_precheck);
}

void WaybillDraftModel::changed(int row)
{
    Q_EMIT dataChanged(index(row), index(row));
}

void WaybillDraftModel::toggleSelected(int row)
{
    // The range tests stand first because precheckAt needs a valid row. A rejected label cannot be
    // toggled.
    if (row < 0 || row >= m_labels.size() || precheckRejects(precheckAt(row))) return;
    m_labels[row].selected = !m_labels[row].selected;
    changed(row);
}

// Switches between 1 and 2, and a value that is neither becomes 1. The row is not tested here, so
// the caller has to pass a current one, as cardClicked does.
void WaybillDraftModel::flipSpeed(int row)
{
    m_labels[row].speed = m_labels[row].speed == 1 ? 2 : 1;
    changed(row);
}

void WaybillDraftModel::flipPayParty(int row)
{
    m_labels[row].payParty = m_labels[row].payParty == 1 ? 2 : 1;
    changed(row);
}

void WaybillDraftModel::setInsure(int row, qint64 insure)
{
    // The value comes from a dialog that stays open while the drafts may be reloaded, so the row
    // may no longer exist by now.
    if (row < 0 || row >= m_labels.size()) return;
    m_labels[row].insure = insure;
    changed(row);
}

void WaybillDraftModel::setQty(int row, int item, qint64 qty)
{
    // Both indexes are tested for the same reason, and the row goes first because the item test
    // reads that label. Zero is accepted as a quantity; the card then turns the item's text red.
    if (row < 0 || row >= m_labels.size() || item < 0 || item >= m_labels[row].lineItems.size()) return;
    m_labels[row].lineItems[item].qty = qty;
    changed(row);
}

int WaybillDraftModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_labels.size());
}

// The delegate reads labels and verdicts straight from the model's own methods, so the one role
// served here is the address as plain text.
QVariant WaybillDraftModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_labels.size()) return {};
    if (role == Qt::DisplayRole) return labelAddressText(m_labels.at(index.row()).shippingAddress);
    return {};
}

// ---- WaybillDraftDelegate --------------------------------------------------------------------------

WaybillDraftDelegate::WaybillDraftDelegate(WaybillDraftModel &model, QListView &view)
    : QStyledItemDelegate(&view)
    , m_model(model)
    , m_view(view)
{
}

// Aims at two cards per line. A viewport of 500 with spacing 4 gives (500 - 16) / 2 - 1 = 241, and
// two such cards with their spacing take 498. The floor of 150 keeps the fields usable in a narrow
// view.
int WaybillDraftDelegate::cardWidth() const
{
    // Each item takes its spacing on both sides.
    return std::max(150, (m_view.viewport()->width() - 4 * m_view.spacing()) / 2 - 1);
}

// Adds the same steps as cardGeometry, plus both paddings and 40 px for the service fields or the
// refusal text. One item gives 190, and each further item adds 38.
int WaybillDraftDelegate::cardHeight(const ShippingLabel &label)
{
    return 2 * kPad + kHead + kAddress + 4 + kHead + int(label.lineItems.size()) * kItem + 4 + kHead + 40;
}

QSize WaybillDraftDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    return {cardWidth(), cardHeight(m_model.labelAt(index.row()))};
}

// Quantities are tested first and stay editable on a rejected label, as they are painted there
// too. The three service fields give way to the refusal text on such a card, so a click at their
// place must not hit them. The index -1 means that no line item is involved.
WaybillDraftDelegate::Hit WaybillDraftDelegate::hitAt(const QRect &card, int row, const QPoint &point) const
{
    const ShippingLabel &label = m_model.labelAt(row);
    const CardGeometry g = cardGeometry(card, label);
    for (int i = 0; i < g.qty.size(); ++i)
        if (g.qty.at(i).contains(point)) return {Zone::qty, i};
    if (!precheckRejects(m_model.precheckAt(row))) {
        if (g.insure.contains(point)) return {Zone::insure, -1};
        if (g.speed.contains(point)) return {Zone::speed, -1};
        if (g.payParty.contains(point)) return {Zone::payParty, -1};
    }
    return {};
}

void WaybillDraftDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ShippingLabel &label = m_model.labelAt(index.row());
    const std::optional<PreCheckShippingLabelResult> verdict = m_model.precheckAt(index.row());
    // The 1 px inset keeps the outline inside the item. cardClicked applies the same inset before
    // it asks hitAt.
    const QRect card = option.rect.adjusted(1, 1, -1, -1);
    const CardGeometry g = cardGeometry(card, label);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(card), 5, 5);
    painter->fillPath(outline, label.selected ? ui::namedColor(u"green") : ui::namedColor(u"bg"));
    painter->setPen(QPen(ui::namedColor(u"black"), 1));
    painter->drawPath(outline);

    const QRect inner = card.adjusted(kPad, kPad, -kPad, -kPad);
    const QFont headline = ui::textFont(ui::TextStyle::headline);
    const QFont footnote = ui::textFont(ui::TextStyle::footnote);
    const QFont caption = ui::textFont(ui::TextStyle::caption);
    const QColor ink = ui::namedColor(u"black");
    const QColor rule = ui::namedColor(u"bg4");
    int y = inner.top();
    painter->setPen(ink);
    painter->setFont(headline);
    painter->drawText(QRect(inner.left(), y, inner.width(), kHead), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("地址"));
    y += kHead;
    painter->setFont(footnote);
    painter->drawText(QRect(inner.left(), y, inner.width(), kAddress),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        label.shippingAddress.address.isEmpty() ? QStringLiteral("未选择地址")
                                                : labelAddressText(label.shippingAddress));
    y += kAddress;
    painter->fillRect(QRect(inner.left(), y + 1, inner.width(), 1), rule);
    y += 4;
    painter->setFont(headline);
    painter->drawText(QRect(inner.left(), y, inner.width(), kHead), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("内件"));
    y += kHead;
    // Level 0 gives the left half of each row to brand and description; otherwise category and
    // size take the whole row.
    const bool detailed = m_model.setting().descriptionLevel == 0;
    for (qsizetype i = 0; i < label.lineItems.size(); ++i) {
        const OrderLineItem &item = label.lineItems.at(i);
        // The 50 px left free on the right hold the 44 px quantity box and a small gap.
        const QRect row(inner.left(), y, inner.width() - 50, kItem);
        // Red marks an item with nothing to ship; the colour covers all the texts of its row.
        painter->setPen(item.qty <= 0 ? ui::namedColor(u"red") : ink);
        painter->setFont(caption);
        int x = row.left();
        if (detailed) {
            const int width = row.width() / 2;
            const QFontMetrics metrics(caption);
            painter->drawText(QRect(x, y + 2, width, kItem / 2), Qt::AlignLeft | Qt::AlignVCenter,
                metrics.elidedText(item.brand, Qt::ElideRight, width - 4));
            painter->drawText(QRect(x, y + kItem / 2, width, kItem / 2 - 2), Qt::AlignLeft | Qt::AlignVCenter,
                metrics.elidedText(item.description, Qt::ElideRight, width - 4));
            x += width;
        }
        painter->fillRect(QRect(x, y + 6, 1, kItem - 12), rule);
        x += 6;
        // A long category ("包包与配饰") in a narrow line ends with "…" rather than at the line's edge.
        const QFontMetrics kind(caption);
        // What is left after the optional left half and the rule. On a 241 px wide item the row is
        // 173 wide, so category and size get 80 px in the detailed form and 166 px otherwise.
        const int room = row.right() - x;
        painter->drawText(QRect(x, y + 2, room, kItem / 2), Qt::AlignLeft | Qt::AlignVCenter,
            kind.elidedText(
                item.sizeType.isEmpty() ? QStringLiteral("物品") : item.sizeType, Qt::ElideRight, room));
        painter->drawText(QRect(x, y + kItem / 2, room, kItem / 2 - 2), Qt::AlignLeft | Qt::AlignVCenter,
            kind.elidedText(firstSizePiece(item.size), Qt::ElideRight, room));
        drawField(*painter, g.qty.at(int(i)), QStringLiteral("数量"), QString::number(item.qty));
        y += kItem;
    }
    painter->fillRect(QRect(inner.left(), y + 1, inner.width(), 1), rule);
    y += 4;
    // A rejected label shows the courier's remark where the service fields would be. The verdict
    // is dereferenced in this branch, so precheckRejects has to be false for an empty one.
    if (precheckRejects(verdict)) {
        painter->setPen(ink);
        painter->setFont(headline);
        painter->drawText(QRect(inner.left(), y, inner.width(), kHead), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("顺丰无法配送该地址"));
        painter->setPen(ui::namedColor(u"red"));
        painter->setFont(footnote);
        painter->drawText(QRect(inner.left(), y + kHead, inner.width(), 40), Qt::AlignLeft | Qt::TextWordWrap,
            verdict->remark.value_or(QStringLiteral("请检查您的寄件地址或收件地址师傅正确")));
    } else {
        painter->setPen(ink);
        painter->setFont(headline);
        painter->drawText(QRect(inner.left(), y, inner.width(), kHead), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("服务&付费"));
        // A selected card is filled green, so green text would vanish on it.
        painter->setPen(label.selected ? ui::namedColor(u"white") : ui::namedColor(u"green"));
        painter->setFont(footnote);
        painter->drawText(QRect(inner.left(), y, inner.width(), kHead), Qt::AlignRight | Qt::AlignVCenter,
            QStringLiteral("可发货"));
        drawField(*painter, g.insure, QStringLiteral("保价"), QString::number(label.insure));
        drawField(*painter, g.speed, QStringLiteral("速度"),
            label.speed == 1 ? QStringLiteral("特快") : QStringLiteral("标快"));
        // The caption asks whether the receiver pays: payer 1 reads as no, which matches the
        // sender-pays title in LabelSettingView::refreshChips.
        drawField(*painter, g.payParty, QStringLiteral("到付"),
            label.payParty == 1 ? QStringLiteral("否") : QStringLiteral("是"));
    }
    Q_UNUSED(kVerdict)
    painter->restore();
}

// ---- LabelSettingView ------------------------------------------------------------------------------

LabelSettingView::LabelSettingView(LabelSetting initial, QWidget *parent)
    : QWidget(parent)
    , m_setting(std::move(initial))
{
    setObjectName(QStringLiteral("LabelSettingView"));
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("发货地址"));
    title->setFont(ui::textFont(ui::TextStyle::title3, true));
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    top->addWidget(title);
    top->addStretch();
    top->addWidget(close);
    layout->addLayout(top);
    // The placeholder disappears as soon as the field has text, so the tooltip repeats the caption
    // for filled fields.
    const auto field = [](const QString &caption, const QString &text) {
        auto *edit = new QLineEdit(text);
        edit->setPlaceholderText(caption);
        edit->setToolTip(caption);
        return edit;
    };
    const ClientAddress &pickup = m_setting.pickupAddress;
    m_name = field(QStringLiteral("姓名"), pickup.name);
    m_phone = field(QStringLiteral("电话"), pickup.phone);
    m_province = field(QStringLiteral("省份"), pickup.province);
    m_city = field(QStringLiteral("城市"), pickup.city);
    m_address = field(QStringLiteral("地址"), pickup.address);
    auto *form = new QGridLayout;
    form->addWidget(m_name, 0, 0);
    form->addWidget(m_phone, 0, 1);
    form->addWidget(m_province, 1, 0);
    form->addWidget(m_city, 1, 1);
    form->addWidget(m_address, 2, 0, 1, 2);
    layout->addLayout(form);
    auto *defaults = new QLabel(QStringLiteral("默认设置"));
    defaults->setFont(ui::textFont(ui::TextStyle::title3, true));
    layout->addWidget(defaults);
    auto *chips = new QHBoxLayout;
    const auto chip = [](const QString &name) {
        auto *button = new ui::Button3(QString(), ui::ColorRef::named(QStringLiteral("bg")));
        button->setObjectName(name);
        button->setFixedSize(84, 44);
        return button;
    };
    m_payParty = chip(QStringLiteral("payParty"));
    m_description = chip(QStringLiteral("descriptionLevel"));
    m_description->setFixedWidth(118);
    m_speed = chip(QStringLiteral("speed"));
    auto *save = new ui::Button3(QStringLiteral("保存"), ui::ColorRef::named(QStringLiteral("black")));
    save->setObjectName(QStringLiteral("save"));
    save->setFixedSize(60, 44);
    chips->addWidget(m_payParty);
    chips->addWidget(m_description);
    chips->addWidget(m_speed);
    chips->addStretch();
    chips->addWidget(save);
    layout->addLayout(chips);
    // The three chips were made without titles and get them here, so this has to follow their
    // creation.
    refreshChips();

    // textEdited reports the user's typing and not text set by code. Each keystroke sends the
    // whole setting, with the chip values included.
    for (QLineEdit *edit : {m_name, m_phone, m_province, m_city, m_address})
        connect(edit, &QLineEdit::textEdited, this, [this] { Q_EMIT changed(setting()); });
    connect(m_payParty, &ui::Tappable::clicked, this, &LabelSettingView::flipPayParty);
    connect(m_description, &ui::Tappable::clicked, this, &LabelSettingView::flipDescriptionLevel);
    connect(m_speed, &ui::Tappable::clicked, this, &LabelSettingView::flipSpeed);
    // Closing asks for no save, but changes already sent through changed stay in effect in the
    // view that opened the sheet.
    connect(close, &ui::Tappable::clicked, this, &LabelSettingView::finished);
    // The save request goes out before finished, because finished closes the sheet that holds this
    // widget.
    connect(save, &ui::Tappable::clicked, this, [this] {
        Q_EMIT saveRequested(setting());
        Q_EMIT finished();
    });
}

// Lays the text fields over a copy of the stored setting. Typed text lives in the fields alone and
// m_setting keeps the initial address, so callers inside this class have to emit setting() and not
// m_setting.
LabelSetting LabelSettingView::setting() const
{
    LabelSetting current = m_setting;
    current.pickupAddress.name = m_name->text();
    current.pickupAddress.phone = m_phone->text();
    current.pickupAddress.province = m_province->text();
    current.pickupAddress.city = m_city->text();
    current.pickupAddress.address = m_address->text();
    return current;
}

void LabelSettingView::flipPayParty()
{
    m_setting.payParty = m_setting.payParty == 1 ? 2 : 1;
    refreshChips();
    Q_EMIT changed(setting());
}

// Switches between 0 and 1, unlike payer and speed, which switch between 1 and 2. A value other
// than 0 becomes 0, the detailed form.
void LabelSettingView::flipDescriptionLevel()
{
    m_setting.descriptionLevel = m_setting.descriptionLevel == 0 ? 1 : 0;
    refreshChips();
    Q_EMIT changed(setting());
}

void LabelSettingView::flipSpeed()
{
    m_setting.speed = m_setting.speed == 1 ? 2 : 1;
    refreshChips();
    Q_EMIT changed(setting());
}

void LabelSettingView::refreshChips()
{
    m_payParty->setTitle(QStringLiteral("默认运费\n")
        + (m_setting.payParty == 1 ? QStringLiteral("寄付") : QStringLiteral("到付")));
    m_description->setTitle(QStringLiteral("包裹描述\n")
        + (m_setting.descriptionLevel == 0 ? QStringLiteral("明细") : QStringLiteral("品类与尺码")));
    m_speed->setTitle(
        QStringLiteral("速度\n") + (m_setting.speed == 1 ? QStringLiteral("特快") : QStringLiteral("标快")));
}

// ---- SFWayBillView ---------------------------------------------------------------------------------

SFWayBillView::SFWayBillView(Session &session, ShippingData &data, QList<Manifest> manifests, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
    , m_manifests(std::move(manifests))
    , m_model(new WaybillDraftModel(this))
    , m_list(new QListView)
{
    setObjectName(QStringLiteral("SFWayBillView"));
    setFont(ui::textFont(ui::TextStyle::footnote));
    auto *layout = new QVBoxLayout(this);
    auto *close
        = couriersheet::addHeader(layout, new QLabel(QStringLiteral("SF")), QStringLiteral("构建顺丰面单"));
    auto *pickupTitle = new QLabel(QStringLiteral("取件地址"));
    pickupTitle->setFont(ui::textFont(ui::TextStyle::title3, true));
    layout->addWidget(pickupTitle);
    auto *pickupBox = new ui::Button3(QString(), ui::ColorRef::named(QStringLiteral("bg")), 5);
    pickupBox->setObjectName(QStringLiteral("pickupBox"));
    pickupBox->setFixedHeight(56);
    m_pickup = new QLabel;
    m_pickup->setAlignment(Qt::AlignCenter);
    m_pickup->setFont(ui::textFont(ui::TextStyle::footnote, true));
    // The label covers the button, so it must let mouse events through for the box to be
    // clickable.
    m_pickup->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *pickupLayout = new QHBoxLayout(pickupBox);
    pickupLayout->addWidget(m_pickup);
    layout->addWidget(pickupBox);
    auto *chooseRow = new QHBoxLayout;
    auto *chooseTitle = new QLabel(QStringLiteral("选择&构建面单"));
    chooseTitle->setFont(ui::textFont(ui::TextStyle::title3, true));
    auto *chooseHint = new QLabel(QStringLiteral("仅显示含收货地址的订单"));
    chooseHint->setFont(ui::textFont(ui::TextStyle::caption));
    auto *gear = new ui::CircleButton(QStringLiteral("gearshape.fill"));
    gear->setObjectName(QStringLiteral("labelSettingButton"));
    gear->setFixedSize(26, 26);
    chooseRow->addWidget(chooseTitle);
    chooseRow->addWidget(chooseHint);
    chooseRow->addStretch();
    chooseRow->addWidget(gear);
    layout->addLayout(chooseRow);

    m_list->setModel(m_model);
    m_delegate = new WaybillDraftDelegate(*m_model, *m_list);
    m_list->setItemDelegate(m_delegate);
    // Left-to-right flow with wrapping turns the list into a grid, and Adjust lays it out again on
    // resize, so cardWidth can follow the viewport. cardWidth also reads the spacing set below.
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(true);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setSpacing(4);
    m_list->setFrameShape(QFrame::NoFrame);
    // Selection is the label's own flag, switched through cardClicked. The view's selection would
    // be a second state beside it.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *empty = new QWidget;
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->addSpacing(50);
    emptyColumn->addWidget(new ui::EmptyListView(QStringLiteral("符合条件的地址"), true));
    emptyColumn->addSpacing(50);
    m_stack = new QStackedLayout;
    // loadLabels switches by position: 0 is the empty page and 1 the list. The first one added is
    // current until the labels arrive.
    m_stack->addWidget(empty);
    m_stack->addWidget(m_list);
    layout->addLayout(m_stack, 1);
    auto *create
        = new ui::Button3(QStringLiteral("创建选择的面单"), ui::ColorRef::named(QStringLiteral("black")));
    create->setObjectName(QStringLiteral("createLabels"));
    create->setFixedHeight(50);
    layout->addWidget(create);
    // Needs the model and the pickup label, so it comes after both. It gives the view a usable
    // setting until loadLabels finds a stored one.
    setSetting(defaultLabelSetting());

    connect(close, &ui::Tappable::clicked, this, &SFWayBillView::finished);
    connect(pickupBox, &ui::Tappable::clicked, this, [this] { openLabelSetting(); });
    connect(gear, &ui::Tappable::clicked, this, [this] { openLabelSetting(); });
    connect(create, &ui::Tappable::clicked, this, [this] {
        // A QCoro task starts running at the call and goes on after the task object is gone, so
        // the handler need not keep it.
        auto task = createSelectedLabels();
        Q_UNUSED(task)
    });
    // clicked passes just the index, so the position is taken from the cursor. It is mapped to the
    // viewport because visualRect uses those coordinates too.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        cardClicked(index, m_list->viewport()->mapFromGlobal(QCursor::pos()));
    });
}

QString SFWayBillView::pickupText() const
{
    return m_pickup->text();
}

// Keeps the model's setting and the pickup text in step, so a setting should be changed through
// here and not on the model alone.
void SFWayBillView::setSetting(const LabelSetting &setting)
{
    m_model->setSetting(setting);
    m_pickup->setText(pickupAddressText(setting));
}

// The id is percent-encoded so that it stays one segment of the key: a team id "a/b" becomes
// "a%2Fb".
QString SFWayBillView::settingCacheKey() const
{
    // One copy per team: a device signed in to another team never ships with this one's sender.
    return QStringLiteral("LabelSetting/")
        + QString::fromLatin1(QUrl::toPercentEncoding(m_session.team()->team().id));
}

// A widget can be shown many times, but the first show alone loads. Later loads come from
// saveLabelSetting.
void SFWayBillView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loadedOnce) return;
    auto task = loadLabels();
    Q_UNUSED(task)
}

// Loads in a fixed order, since each step needs the one before: setting, orders and items, drafts,
// then verdicts. It replaces all drafts, so edits and selections on the cards are lost when it
// runs again. loaded is emitted with or without a backend, but not when the view is gone.
QCoro::Task<void> SFWayBillView::loadLabels()
{
    // Set before the first wait, so that a show event in the meantime does not start a second
    // load.
    m_loadedOnce = true;
    QPointer<SFWayBillView> self(this);
    ShippingOperations &operations = m_data.operations();
    // The team's document wins, so a setting changed on another device reaches this one.
    LabelSetting setting = m_model->setting();
    const Result<std::optional<LabelSetting>> stored = operations.fetchLabelSetting();
    // A failed read and a missing document are treated alike: the cached copy is used, and without
    // one the setting already in the model stays.
    if (stored && *stored) {
        setting = **stored;
        m_session.cache().setCodable(settingCacheKey(), setting);
    } else if (const std::optional<LabelSetting> copy
        = m_session.cache().getCodable<LabelSetting>(settingCacheKey())) {
        setting = *copy;
    }
    setSetting(setting);

    QStringList orderIds;
    // Several manifests may belong to one order, and each order is fetched once, in the order of
    // first appearance.
    for (const Manifest &manifest : std::as_const(m_manifests))
        if (!orderIds.contains(manifest.bindOrderId)) orderIds.append(manifest.bindOrderId);
    QList<Order> orders;
    for (const QString &id : std::as_const(orderIds)) {
        const Order order = operations.getParentOrder(id);
        // An empty id means that the order was not found; it is left out and loading goes on.
        // Items are handled the same way below.
        if (!order.id.isEmpty()) orders.append(order);
    }
    QHash<QString, OrderLineItem> items;
    for (const Manifest &manifest : std::as_const(m_manifests)) {
        const OrderLineItem item = operations.getLineItemById(manifest.bindLineItemId);
        if (!item.id.isEmpty()) items.insert(item.id, item);
    }
    const QList<ShippingLabel> labels = buildWaybillLabels(
        m_manifests, orders, items, setting, m_session.team()->team().id, m_session.now());
    m_model->setDrafts(labels);
    m_stack->setCurrentIndex(labels.isEmpty() ? 0 : 1);
    // The labels can be looked at, but nothing is checked or placed without a backend: said at once.
    if (m_data.couriers().refuseWithoutBackend()) {
        Q_EMIT loaded();
        co_return;
    }
    // With no labels there is nothing to ask the courier.
    if (!labels.isEmpty()) {
        CourierRequests &courier = m_data.couriers();
        const QList<PreCheckShippingLabelResult> verdicts = co_await courier.precheckSFWayBills(labels);
        // The view may have been closed and deleted during the request, so no member may be
        // touched before this test.
        if (!self) co_return;
        m_model->setPrecheck(verdicts);
    }
    Q_EMIT loaded();
}

// Sends the selected labels one after another and remembers those that went through. If the second
// of three fails, the other two are recorded, the view stays open, and the next tap sends the
// second alone as long as the selection is unchanged.
QCoro::Task<void> SFWayBillView::createSelectedLabels()
{
    // Stops a second tap while requests are still running. The flag is set after the early returns
    // below, so they need not clear it.
    if (m_placing) co_return;
    // Without a backend nothing can be placed, whatever is selected: that is said first.
    CourierRequests &courier = m_data.couriers();
    if (courier.refuseWithoutBackend()) co_return;
    QList<ShippingLabel> toPlace = labelsToPlace(m_model->labels());
    // Drops labels that were placed earlier from this view, so a retry does not order them twice.
    // m_placedIds outlives a reload of the drafts.
    toPlace.removeIf([this](const ShippingLabel &label) { return m_placedIds.contains(placedKey(label)); });
    if (toPlace.isEmpty()) {
        m_session.presentToast(
            ToastState::alert, QStringLiteral("无可创建的面单"), QStringLiteral("请修改后重试"));
        co_return;
    }
    QPointer<SFWayBillView> self(this);
    // The session is watched separately from the view, because the toasts after each wait need it
    // too.
    QPointer<Session> session(&m_session);
    m_placing = true;
    bool allPlaced = true;
    // The list is a copy, so edits made on the cards during a wait do not change what is sent.
    for (const ShippingLabel &label : std::as_const(toPlace)) {
        session->presentToast(
            ToastState::loading, QStringLiteral("请稍等"), QStringLiteral("与顺丰通讯下单中.."));
        const bool ok = co_await courier.placeSFWayBill(label);
        if (!self || !session) co_return;
        if (ok) {
            m_placedIds.insert(placedKey(label));
            session->hideToast();
        } else {
            // One failure does not stop the loop; the remaining labels are still tried.
            allPlaced = false;
            session->presentToast(
                ToastState::alert, QStringLiteral("错误"), QStringLiteral("可能是网络错误，请重试"));
        }
    }
    m_placing = false;
    // Emitted even when some labels failed, whereas finished needs all of them placed, so a
    // partial failure leaves the view open for a retry.
    Q_EMIT placed();
    if (allPlaced) Q_EMIT finished();
}

// Opens the sheet on the current setting and returns at once, without waiting for it to close. The
// layout makes the content a child of the dialog, which deletes itself on close.
QDialog *SFWayBillView::openLabelSetting()
{
    auto *content = new LabelSettingView(m_model->setting());
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("labelSettingSheet"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(ui::namedColor(u"bg1").name()));
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(content);
    dialog->setFixedSize(440, 300);
    // Edits show at once in the pickup text and on the cards, before anything is saved.
    connect(content, &LabelSettingView::changed, this, &SFWayBillView::setSetting);
    connect(content, &LabelSettingView::finished, dialog, &QDialog::accept);
    connect(content, &LabelSettingView::saveRequested, this, [this](const LabelSetting &setting) {
        auto task = saveLabelSetting(setting);
        Q_UNUSED(task)
    });
    dialog->open();
    return dialog;
}

// The setting is taken by value so that the coroutine owns its copy; the sheet that sent it may be
// gone before this ends.
QCoro::Task<void> SFWayBillView::saveLabelSetting(LabelSetting setting)
{
    // For this team nothing is cached, stored or reloaded.
    if (m_session.team()->team().id == QLatin1String("demo")) {
        m_session.presentToast(
            ToastState::alert, QStringLiteral("演示账户"), QStringLiteral("演示数据不可保存"));
        co_return;
    }
    // The local copy is written before the team's document, so a failed save still leaves the
    // setting on this device for the reload to fall back on.
    m_session.cache().setCodable(settingCacheKey(), setting);
    setSetting(setting);
    if (const Result<void> saved = m_data.operations().saveLabelSetting(setting); !saved)
        m_session.presentToast(ToastState::faild, QStringLiteral("保存失败"), failureReason(saved.error()));
    // The drafts are rebuilt because their speed and payer come from the setting. The reload reads
    // the team's document again, and that wins over the cached copy.
    co_await loadLabels();
}

// Finds the field under the point and either flips it at once or opens a number dialog. The
// rectangle gets the same 1 px inset as in paint, otherwise the zones would be off by a pixel.
void SFWayBillView::cardClicked(const QModelIndex &index, const QPoint &point)
{
    const int row = index.row();
    const WaybillDraftDelegate::Hit hit
        = m_delegate->hitAt(m_list->visualRect(index).adjusted(1, 1, -1, -1), row, point);
    switch (hit.zone) {
    case WaybillDraftDelegate::Zone::card:
        m_model->toggleSelected(row);
        break;
    case WaybillDraftDelegate::Zone::speed:
        m_model->flipSpeed(row);
        break;
    case WaybillDraftDelegate::Zone::payParty:
        m_model->flipPayParty(row);
        break;
    case WaybillDraftDelegate::Zone::insure:
        // The lambda keeps the row number and not a reference to the label, since the drafts may
        // be replaced while the dialog is open. setInsure tests the row again.
        editNumber(QStringLiteral("保价"), m_model->labelAt(row).insure,
            [this, row](qint64 value) { m_model->setInsure(row, value); });
        break;
    case WaybillDraftDelegate::Zone::qty:
        editNumber(QStringLiteral("数量"), m_model->labelAt(row).lineItems.at(hit.item).qty,
            [this, row, item = hit.item](qint64 value) { m_model->setQty(row, item, value); });
        break;
    }
}

// Returns while the dialog is still open; apply runs later, when a value is accepted, and not at
// all on cancel. The range bounds the result to 0 to 1000000, so apply does not get a negative
// number.
void SFWayBillView::editNumber(const QString &title, qint64 value, std::function<void(qint64)> apply)
{
    auto *dialog = new QInputDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setInputMode(QInputDialog::IntInput);
    dialog->setLabelText(title);
    dialog->setIntRange(0, 1000000);
    dialog->setIntValue(int(value));
    connect(dialog, &QInputDialog::intValueSelected, this, [apply](int chosen) { apply(chosen); });
    dialog->open();
}

#include "moc_waybillbuilderview.cpp"
