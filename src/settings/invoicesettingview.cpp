/*
 * Lists the template's fields by name and edits the clicked one in a sheet. The name is the thread
 * through the code: a row carries it, openSetting receives it, and editorFor compares it with its
 * branches to build the matching inputs. Text typed there goes through edit, which replaces the
 * session's team with a changed copy, so the view holds no template of its own and reads the
 * current one back from the team model. Storing is a separate step, tied to the end of the sheet.
 * The logo takes another path: the picture is handed to the settings data, and the thumbnail waits
 * for the team to change.
 */
#include "settings/invoicesettingview.h"

#include "settings/data/settingsdata.h"
#include "store/desktoppanels.h"
#include "store/session.h"
#include "store/storetoasts.h"
#include "store/teammodel.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/pickers.h"
#include "ui/style.h"
#include "ui/symbols.h"
#include "ui/thumbnailview.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// Holds the bare field name, since the row's visible text is indented by four spaces and would
// match no branch of editorFor.
constexpr int kRowRole = Qt::UserRole + 1;

QWidget *help(const QString &text)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ui::SymbolView(QStringLiteral("questionmark.circle"), 15), 0, Qt::AlignTop);
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

InvoiceSettingView::InvoiceSettingView(Session &session, SettingsData &data, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(data)
{
    setObjectName(QStringLiteral("InvoiceSettingView"));
    auto *column = new QVBoxLayout(this);
    column->addWidget(
        new ui::SubheaderTitleView(QStringLiteral("凭证设置"), ui::textFont(ui::TextStyle::title3)));
    m_model = new QStandardItemModel(this);
    const auto section = [this](const QString &header, const QStringList &names) {
        auto *title = new QStandardItem(header);
        title->setFont(ui::textFont(ui::TextStyle::headline, true));
        // Enabled but not selectable. A header can still be clicked, but it has no kRowRole data,
        // so the name read in the click handler is empty and no sheet opens.
        title->setFlags(Qt::ItemIsEnabled);
        m_model->appendRow(title);
        for (const QString &name : names) {
            auto *row = new QStandardItem(QStringLiteral("    ") + name);
            row->setData(name, kRowRole);
            row->setFont(ui::textFont(ui::TextStyle::subheadline));
            row->setFlags(Qt::ItemIsEnabled);
            row->setSizeHint(QSize(200, 32));
            m_model->appendRow(row);
        }
    };
    section(QStringLiteral("通用"), generalField());
    section(QStringLiteral("Invoice"), invoiceField());
    section(QStringLiteral("储值卡"), receiptField());
    m_rows = new QListView;
    m_rows->setObjectName(QStringLiteral("invoiceRows"));
    m_rows->setModel(m_model);
    m_rows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_rows->setStyleSheet(QStringLiteral("QListView { border-radius: 10px; background: white; }"));
    connect(m_rows, &QListView::clicked, this, [this](const QModelIndex &index) {
        const QString name = index.data(kRowRole).toString();
        if (!name.isEmpty()) openSetting(name);
    });
    column->addWidget(m_rows, 1);
}

QStringList InvoiceSettingView::generalField()
{
    return {QStringLiteral("Logo")};
}

// These strings are both the visible rows and the keys compared in editorFor; rename one in both
// places, or its sheet opens without an editor.
QStringList InvoiceSettingView::invoiceField()
{
    return {QStringLiteral("抬头标题"), QStringLiteral("商品单价包含服务"),
        QStringLiteral("订单总价包含服务"), QStringLiteral("客户区域抬头"), QStringLiteral("页脚备注"),
        QStringLiteral("条款规则")};
}

QStringList InvoiceSettingView::receiptField()
{
    return {QStringLiteral("储值条款/活动/规则")};
}

// Looked up afresh on each call, so a caller sees the edits made just before it.
const InvoiceSetting &InvoiceSettingView::invoicesetting() const
{
    return m_session.team()->team().invoiceSetting;
}

// Works on a copy of the whole team and hands it back through setTeam, so the change callback
// touches one field and the rest of the team goes back as it was. It runs for each text change,
// not once per sheet.
void InvoiceSettingView::edit(const std::function<void(InvoiceSetting &)> &change)
{
    AppTeam team = m_session.team()->team();
    change(team.invoiceSetting);
    m_session.team()->setTeam(team);
}

// Builds the sheet around the editor and returns while it is still open, because QDialog::open
// does not block. The name stays in m_setting after the sheet closes. An unknown name gets a sheet
// with just the close button.
QDialog *InvoiceSettingView::openSetting(const QString &setting)
{
    m_setting = setting;
    auto *content = new QWidget;
    content->setFont(ui::textFont(ui::TextStyle::footnote));
    auto *column = new QVBoxLayout(content);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title2));
    column->addWidget(close, 0, Qt::AlignRight);
    column->addStretch();
    if (QWidget *editor = editorFor(setting)) column->addWidget(editor);
    column->addStretch();
    QDialog *sheet
        = makeSheet(m_session, this, content, QSize(600, 560), QStringLiteral("invoiceFieldSheet"));
    connect(close, &ui::Tappable::clicked, sheet, &QDialog::close);
    // However the sheet goes, the whole template is stored.
    connect(sheet, &QDialog::finished, &m_data, [data = &m_data] { (void)data->saveTemplate(); });
    sheet->open();
    return sheet;
}

// Returns a widget without a parent, which the caller's layout adopts, or null for a name that has
// no branch.
QWidget *InvoiceSettingView::editorFor(const QString &setting)
{
    // Used for the starting values while the editor is built. Handlers run after this function has
    // returned, so they must read invoicesetting() again instead of capturing this reference.
    const InvoiceSetting &current = invoicesetting();
    auto *editor = new QWidget;
    auto *column = new QVBoxLayout(editor);
    // The maker itself captures by reference because it is called only within this function. The
    // handler it connects lives longer and therefore takes the member pointer by value; that
    // pointer names the field to write, which lets one maker serve several settings.
    const auto line = [&](const QString &title, QString InvoiceSetting::*field) {
        auto *input = new ui::RealTimeTextField(title, current.*field);
        input->setObjectName(title);
        input->setFixedHeight(50);
        connect(input, &ui::CaptionedLineField::textChanged, this,
            [this, field](const QString &text) { edit([&](InvoiceSetting &s) { s.*field = text; }); });
        column->addWidget(input);
        return input;
    };
    const auto multi = [&](QString InvoiceSetting::*field, int height, const QString &name) {
        auto *input = new ui::textFieldLong(QString(), current.*field);
        input->setObjectName(name);
        input->setFixedHeight(height);
        connect(input, &ui::textFieldLong::textChanged, this,
            [this, field](const QString &text) { edit([&](InvoiceSetting &s) { s.*field = text; }); });
        column->addWidget(input);
        return input;
    };
    if (setting == QStringLiteral("Logo")) {
        column->addWidget(
            help(QStringLiteral("Logo的尺寸设计标准为300*80px或其倍数,否则将显示不美观，点击修改")));
        // The thumbnail follows the team's logo: an upload that finishes shows its picture at once.
        auto *frame = new QWidget;
        frame->setFixedSize(300, 80);
        auto *frameLayout = new QVBoxLayout(frame);
        frameLayout->setContentsMargins(0, 0, 0, 0);
        // Replaces the thumbnail instead of updating it. On the first call the layout is empty and
        // takeAt gives null; later the old widget and its layout item are deleted separately, as
        // takeAt hands over the item and deletes neither.
        const auto showLogo = [this, frameLayout](const QString &address) {
            if (QLayoutItem *old = frameLayout->takeAt(0)) {
                delete old->widget();
                delete old;
            }
            auto *logo
                = new ui::ThumbnailView(m_session.imageCache(), address, 300, 80, true, 5, false, false);
            logo->setObjectName(QStringLiteral("logo"));
            frameLayout->addWidget(logo);
        };
        showLogo(current.logo);
        // The frame is the context, so the connection ends with the editor while the page lives
        // on. Comparing addresses leaves the thumbnail alone when some other part of the team
        // changed, such as a text field.
        connect(m_session.team(), &TeamModel::teamChanged, frame, [this, frame, showLogo] {
            const auto *shown = frame->findChild<ui::ThumbnailView *>(QStringLiteral("logo"));
            const QString address = m_session.team()->team().invoiceSetting.logo;
            if (!shown || shown->url() != address) showLogo(address);
        });
        column->addWidget(frame, 0, Qt::AlignHCenter);
        auto *pick = new ui::Button3(QStringLiteral("选择图片"), ui::ColorRef::named(QStringLiteral("bg")));
        pick->setObjectName(QStringLiteral("pickLogo"));
        pick->setFixedSize(200, 50);
        connect(pick, &ui::Tappable::clicked, this, [this, pick] {
            // No picture, no upload: an empty optional leaves the logo as it is.
            if (const std::optional<QImage> picture = m_session.panels().pickPicture(pick))
                logoPicked(*picture);
        });
        column->addWidget(pick, 0, Qt::AlignHCenter);
    } else if (setting == QStringLiteral("抬头标题")) {
        column->addWidget(help(QStringLiteral("显示在抬头右侧大标题，例：“Invoice”或 ”Order“")));
        line(QStringLiteral("抬头主标题"), &InvoiceSetting::header1);
        column->addWidget(help(QStringLiteral("显示在抬头右侧小标题，例：“订单单据”或 ”委托订单“")));
        line(QStringLiteral("抬头副标题"), &InvoiceSetting::header2);
    } else if (setting == QStringLiteral("商品单价包含服务")) {
        column->addWidget(help(QStringLiteral(
            "显示在每条商品的名称下方，作为商品付款单价中包含的服务。例：“运输费/物料/税杂”")));
        line(QStringLiteral("商品单价包含服务"), &InvoiceSetting::lineitemIncludedService);
    } else if (setting == QStringLiteral("订单总价包含服务")) {
        column->addWidget(help(QStringLiteral(
            "用做标识订单总价所含的固定增值服务项（用来单独区分服务费、咨询费等），可用换行增加美观")));
        // extraItem is a map, and a key that is absent reads as an empty text, so a team without
        // an extra service starts with blank fields.
        auto *name = new ui::textFieldLong(QString(), current.extraItem.value(QStringLiteral("name")));
        name->setObjectName(QStringLiteral("extraName"));
        name->setFixedHeight(250);
        connect(name, &ui::textFieldLong::textChanged, this, [this](const QString &text) {
            edit([&](InvoiceSetting &s) { s.extraItem.insert(QStringLiteral("name"), text); });
        });
        column->addWidget(name);
        column->addSpacing(30);
        column->addWidget(help(QStringLiteral("如果设置为“0”，凭证的价格将显示“免费”，不对凭证内单品的单价做"
                                              "调整，如设置 > 0 ，凭证将在保持订单总价不变的情况下，"
                                              "根据您输入的价格调整单价，如订单只含1件商品，为1000元，订单总"
                                              "价1000元。您设置固定增值服务价格为300，"
                                              "那订单总价保持为1000元，商品的单价将调整为700")));
        auto *price = new ui::RealTimeTextField(
            QStringLiteral("服务价格"), current.extraItem.value(QStringLiteral("price")));
        price->setObjectName(QStringLiteral("服务价格"));
        price->setFixedHeight(50);
        // The typed text is filtered and stored first, then the stored price is written back, so
        // the field shows what was kept and not what was typed.
        connect(price, &ui::CaptionedLineField::textChanged, this, [this, price](const QString &text) {
            filterPrice(text);
            price->setText(invoicesetting().extraItem.value(QStringLiteral("price")));
        });
        column->addWidget(price);
        auto *clear
            = new ui::Button3(QStringLiteral("取消本项设置"), ui::ColorRef::named(QStringLiteral("bg")));
        clear->setObjectName(QStringLiteral("clearExtraItem"));
        clear->setFixedSize(200, 50);
        connect(clear, &ui::Tappable::clicked, this, [this, name, price] {
            clearExtraItem();
            // The map has just been emptied. A textChanged from either setText would run the
            // handlers above and insert the name or price key again with an empty text, so both
            // fields are silenced until this handler returns.
            const QSignalBlocker nameQuiet(name);
            const QSignalBlocker priceQuiet(price);
            name->setText(QString());
            price->setText(QString());
        });
        column->addWidget(clear, 0, Qt::AlignHCenter);
    } else if (setting == QStringLiteral("客户区域抬头")) {
        column->addWidget(help(QStringLiteral("显示在客户信息上方的标题，例：“客户名称、客户地址”")));
        line(QStringLiteral("客户区域抬头"), &InvoiceSetting::clientHeader);
    } else if (setting == QStringLiteral("页脚备注")) {
        column->addWidget(help(QStringLiteral("显示在每页左下方的提醒，例：“请多次确认上方所示规格与款式”")));
        line(QStringLiteral("页脚备注"), &InvoiceSetting::footernothion);
    } else if (setting == QStringLiteral("条款规则")) {
        column->addWidget(help(QStringLiteral("显示在条款规则的项目，每次换行为一个项目，建议将价格，服务，包"
                                              "装，售后，运费等写清楚，提前让客户知情，避免纠纷")));
        // Kept as one text with its line breaks; splitting it into items is not done here.
        multi(&InvoiceSetting::terms, 300, QStringLiteral("terms"));
    } else if (setting == QStringLiteral("储值条款/活动/规则")) {
        column->addWidget(
            help(QStringLiteral("显示在储值凭证下方的条款部分，可介绍充值与消费规则，返利信息等")));
        multi(&InvoiceSetting::receiptTerm, 250, QStringLiteral("receiptTerm"));
    } else {
        // Nothing has adopted the editor yet, so it must be deleted here; its layout goes with it.
        delete editor;
        return nullptr;
    }
    return editor;
}

// Stores the price as text under its key and leaves the name entry untouched.
void InvoiceSettingView::filterPrice(const QString &text)
{
    const QString kept = settings::filterPrice(text);
    edit([&](InvoiceSetting &s) { s.extraItem.insert(QStringLiteral("price"), kept); });
}

// Removes name and price together. That differs from a price of 0, which the help text above
// describes as a service shown as free.
void InvoiceSettingView::clearExtraItem()
{
    edit([](InvoiceSetting &s) { s.extraItem.clear(); });
}

// The picture is taken by value, so the coroutine owns it however soon the caller's optional goes
// away. No member is touched after the co_await; keep it that way, since the page may be gone by
// then.
QCoro::Task<void> InvoiceSettingView::logoPicked(QImage picture)
{
    // The demo team keeps its logo, without a word.
    if (m_session.isDemo()) co_return;
    // The settings data outlives the page: an upload that ends after it still stores its address.
    co_await m_data.uploadLogo(std::move(picture));
}

#include "moc_invoicesettingview.cpp"
