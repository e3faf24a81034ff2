#include "ui/ratepicker.h"

#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/style.h"
#include "ui/symbols.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>

namespace ui {

namespace {

constexpr int kRateRole = Qt::UserRole + 2;

// A grid of chips or quote rows that wraps at the view's width into `columns` columns.
QListView *gridList(QStandardItemModel *model, int rowHeight, const QString &name)
{
    auto *view = new QListView;
    view->setObjectName(name);
    view->setModel(model);
    view->setViewMode(QListView::IconMode);
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(true);
    view->setResizeMode(QListView::Adjust);
    view->setMovement(QListView::Static);
    view->setSpacing(4);
    view->setUniformItemSizes(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setMinimumHeight(rowHeight + 8);
    return view;
}

// Fits the grid's height to its rows, so the outer scroll area scrolls them all.
void fitHeight(QListView *view, int columns, int rowHeight)
{
    const int rows = (view->model()->rowCount() + columns - 1) / columns;
    view->setFixedHeight(std::max(1, rows) * (rowHeight + 8) + 4);
}

// Chips of a chosen column count: the width of one column of the view.
void sizeChips(QListView *view, QStandardItemModel *model, int columns, int height)
{
    const int width = std::max(40, (view->viewport()->width() - 10 * columns) / columns);
    for (int row = 0; row < model->rowCount(); ++row)
        model->item(row)->setSizeHint(QSize(width, height));
}

class ChipDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(namedColor(u"bg"));
        painter->drawRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), 12, 12);
        painter->setPen(namedColor(u"black"));
        painter->setFont(textFont(TextStyle::subheadline));
        painter->drawText(option.rect, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

} // namespace

QString providerName(const QString &sourceCode)
{
    if (sourceCode == u"UnionPay") return QStringLiteral("银联国际");
    if (sourceCode == u"ALZFB") return QStringLiteral("支付宝跨境");
    if (sourceCode == u"BOC") return QStringLiteral("中国银行");
    return sourceCode;
}

QString providerIconName(const QString &sourceCode)
{
    if (sourceCode == u"UnionPay") return QStringLiteral("unionpay");
    if (sourceCode == u"ALZFB") return QStringLiteral("alipay");
    if (sourceCode == u"BOC") return QStringLiteral("boc");
    return {};
}

QString rateText(const Decimal &rate)
{
    return rate.toString();
}

QString quoteRateText(const CurrencyRate &quote)
{
    return rateText(quote.hui_sell.rounded(2));
}

QString presetChipText(const Decimal &preset)
{
    return rateText(preset.rounded(3));
}

QString quoteDateText(const QList<CurrencyRate> &quotes)
{
    if (quotes.isEmpty()) return {};
    return quotes.constFirst().date.left(10) + QStringLiteral(" ");
}

CurrencyProviderRowView::CurrencyProviderRowView(bool showrate, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_showrate(showrate)
{
}

void CurrencyProviderRowView::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const CurrencyRate quote = index.data(QuoteRole).value<CurrencyRate>();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paintFrameBackground(*painter, QRectF(option.rect).adjusted(1, 1, -1, -1), FrameStyle::standardPicker());
    const QRect inner = option.rect.adjusted(8, 8, -8, -8);
    const QColor ink = namedColor(u"black");
    const QString icon = providerIconName(quote.source_code);
    if (!icon.isEmpty() && hasSymbol(icon)) {
        const QPixmap picture = symbolPixmap(icon, 25, ink, painter->device()->devicePixelRatioF());
        painter->drawPixmap(QRect(inner.left(), inner.center().y() - 12, 25, 25), picture);
    }
    painter->setPen(ink);
    QFont font = textFont(TextStyle::subheadline);
    painter->setFont(font);
    const QFontMetrics metrics(font);
    const QString name = providerName(quote.source_code);
    const QString rate = m_showrate ? quoteRateText(quote) : QString();
    QFont bold = font;
    bold.setBold(true);
    const int width = std::max(metrics.horizontalAdvance(name), QFontMetrics(bold).horizontalAdvance(rate));
    QRect text(inner.right() - width, inner.top(), width, inner.height());
    if (rate.isEmpty()) {
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, name);
    } else {
        painter->drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignBottom, name);
        painter->setFont(bold);
        painter->drawText(text.adjusted(0, text.height() / 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, rate);
    }
    painter->restore();
}

QSize CurrencyProviderRowView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const QSize given = index.data(Qt::SizeHintRole).toSize();
    return given.isValid() ? given : QSize(160, 50);
}

CurrencySelectionVIew::CurrencySelectionVIew(QWidget *parent)
    : QDialog(parent)
    , m_date(new QLabel)
    , m_quoteModel(new QStandardItemModel(this))
    , m_presetModel(new QStandardItemModel(this))
    , m_quoteList(gridList(m_quoteModel, 50, QStringLiteral("quoteList")))
    , m_presetList(gridList(m_presetModel, 40, QStringLiteral("presetList")))
    , m_lastUsedBox(new QVBoxLayout)
    , m_lastUsedTitle(new SubheaderTitleView(QStringLiteral("上次使用"), textFont(TextStyle::title3)))
{
    setObjectName(QStringLiteral("CurrencySelectionVIew"));
    setWindowTitle(QStringLiteral("选择汇率"));
    resize(400, 500);
    auto *column = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    header->addWidget(new SubheaderTitleView(QStringLiteral("选择汇率"), textFont(TextStyle::title3)));
    header->addStretch();
    auto *close = new ClosebuttonView(textFont(TextStyle::title));
    close->setObjectName(QStringLiteral("close"));
    header->addWidget(close);
    column->addLayout(header);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto *content = new QWidget;
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(0, 0, 0, 0);
    auto *today = new QHBoxLayout;
    auto *todayTitle = new SubheaderTitleView(QStringLiteral("当日"), textFont(TextStyle::title3));
    todayTitle->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    today->addWidget(todayTitle);
    m_date->setObjectName(QStringLiteral("quoteDate"));
    // Without today's quotes the heading stands over an empty grid.
    m_quoteList->setProperty("blankWhenEmpty", true);
    m_date->setFont(textFont(TextStyle::title3, true));
    m_date->setStyleSheet(QStringLiteral("color: grey"));
    today->addWidget(m_date, 1);
    sections->addLayout(today);
    m_quoteList->setItemDelegate(new CurrencyProviderRowView(true, m_quoteList));
    sections->addWidget(m_quoteList);
    sections->addLayout(m_lastUsedBox);
    m_lastUsedBox->addWidget(m_lastUsedTitle);
    sections->addWidget(new SubheaderTitleView(QStringLiteral("自设"), textFont(TextStyle::title3)));
    m_presetList->setItemDelegate(new ChipDelegate(m_presetList));
    sections->addWidget(m_presetList);
    sections->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    m_quoteList->viewport()->installEventFilter(this);
    m_presetList->viewport()->installEventFilter(this);
    connect(close, &ClosebuttonView::clicked, this, &QDialog::reject);
    connect(m_quoteList, &QListView::clicked, this, [this](const QModelIndex &index) {
        choose(quoteRateText(index.data(CurrencyProviderRowView::QuoteRole).value<CurrencyRate>()));
    });
    connect(m_presetList, &QListView::clicked, this,
        [this](const QModelIndex &index) { choose(index.data(kRateRole).toString()); });
    setQuotes({});
    setPreference({});
}

void CurrencySelectionVIew::setQuotes(const QList<CurrencyRate> &quotes)
{
    m_quotes = quotes;
    m_date->setText(quoteDateText(quotes));
    m_quoteModel->clear();
    for (const CurrencyRate &quote : quotes) {
        auto *item = new QStandardItem(providerName(quote.source_code));
        item->setData(QVariant::fromValue(quote), CurrencyProviderRowView::QuoteRole);
        item->setEditable(false);
        m_quoteModel->appendRow(item);
    }
    layOutGrids();
}

void CurrencySelectionVIew::setPreference(const TeamPreference &preference)
{
    m_preference = preference;
    m_presetModel->clear();
    for (const Decimal &preset : preference.rates) {
        auto *item = new QStandardItem(presetChipText(preset));
        item->setData(rateText(preset), kRateRole);
        item->setEditable(false);
        m_presetModel->appendRow(item);
    }
    layOutGrids();
    rebuildLastUsed();
}

void CurrencySelectionVIew::layOutGrids()
{
    sizeChips(m_quoteList, m_quoteModel, 2, 50);
    fitHeight(m_quoteList, 2, 50);
    sizeChips(m_presetList, m_presetModel, 3, 40);
    fitHeight(m_presetList, 3, 40);
}

bool CurrencySelectionVIew::eventFilter(QObject *watched, QEvent *event)
{
    // The columns follow the grids' own width once the layout has given it.
    if (event->type() == QEvent::Resize) layOutGrids();
    return QDialog::eventFilter(watched, event);
}

QString CurrencySelectionVIew::dateText() const
{
    return m_date->text();
}

void CurrencySelectionVIew::rebuildLastUsed()
{
    delete m_lastUsed;
    m_lastUsed = nullptr;
    const bool set = m_preference.lastUsedRate.has_value();
    m_lastUsedTitle->setVisible(set);
    if (!set) return;
    m_lastUsed = new Button3(*m_preference.lastUsedRate, ColorRef::named(QStringLiteral("bg")), 12);
    m_lastUsed->setObjectName(QStringLiteral("lastUsedRate"));
    m_lastUsed->setFixedHeight(40);
    m_lastUsedBox->addWidget(m_lastUsed);
    // The value read when tapped: a rate cleared meanwhile chooses nothing.
    connect(m_lastUsed, &Button3::clicked, this, [this] {
        if (m_preference.lastUsedRate) choose(*m_preference.lastUsedRate);
    });
}

void CurrencySelectionVIew::choose(const QString &rate)
{
    Q_EMIT rateChosen(rate);
    accept();
}

} // namespace ui

#include "moc_ratepicker.cpp"
