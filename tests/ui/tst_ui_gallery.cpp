/*
 * Builds pages of sample controls and turns each into a light and a dark PNG under
 * VEMOR_GALLERY_DIR. Each builder function returns a page without a parent, and a table pairs
 * these functions with names. The data-driven test walks the table by index, sets the global
 * colour scheme, builds the page, waits until it is exposed, grabs it, checks the pixels and saves
 * the picture. A separate test opens one picker's popover and checks its size, relying on the
 * scheme being light again by then.
 */
#include "support/testmain.h"
#include "ui/arrayediting.h"
#include "ui/buttons.h"
#include "ui/inputfields.h"
#include "ui/monthpickers.h"
#include "ui/pickers.h"
#include "ui/popover.h"
#include "ui/predictingtextfield.h"
#include "ui/searchfield.h"
#include "ui/smallviews.h"
#include "ui/symbols.h"
#include "ui/toastoverlay.h"
#include "ui/utilities.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <iterator>
#include <memory>

namespace tst_ui_gallery {

// Renders every shared control offscreen, in both schemes, to PNG files for a person to look at.
// The test itself only checks that each picture was drawn.

namespace {

// Adding a widget to the layout makes the page its parent, so deleting the page deletes the whole
// column. The caller owns the returned page.
QWidget *column(const QList<QWidget *> &widgets, int spacing = 12)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(spacing);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    // The stretch takes up spare height, so the widgets stay together at the top instead of being
    // spread over a tall page.
    layout->addStretch(1);
    return page;
}

// Hands the same widget back so that the call can sit inside addWidget. The result is a plain
// QWidget pointer, so a caller that needs the derived type must keep its own pointer.
QWidget *fixed(QWidget *widget, int width, int height)
{
    widget->setFixedSize(width, height);
    return widget;
}

QWidget *buttons()
{
    auto *row = new QWidget;
    auto *grid = new QGridLayout(row);
    grid->addWidget(
        fixed(new ui::Button1("保存 Save", ui::ColorRef::named("bg1"), QFont::Medium), 140, 40), 0, 0);
    grid->addWidget(fixed(new ui::Button2("确认", ui::ColorRef::named("green"), nullptr), 140, 40), 0, 1);
    grid->addWidget(fixed(new ui::Button3("顺丰发货", ui::ColorRef::named("bg")), 160, 50), 1, 0);
    grid->addWidget(fixed(new ui::Button3("删除", ui::ColorRef::named("black")), 160, 50), 1, 1);
    grid->addWidget(fixed(new ui::Button3("质检", ui::ColorRef::named("bg"), 12,
                              ui::symbolIcon("checkerboard.shield"), 17, false),
                        160, 50),
        2, 0);
    grid->addWidget(
        fixed(new ui::Button3("提交", ui::ColorRef::system(ui::SystemColor::blue), 25), 160, 50), 2, 1);
    grid->addWidget(fixed(new ui::FakeButton("状态", "待采购"), 200, 36), 3, 0);
    grid->addWidget(fixed(new ui::FakeButton2("付款方式", "支付宝"), 160, 56), 3, 1);
    auto *close = new ui::ClosebuttonView(ui::textFont(ui::TextStyle::title));
    grid->addWidget(fixed(close, 200, 30), 4, 0);
    auto *circles = new QWidget;
    auto *circleRow = new QHBoxLayout(circles);
    for (const char *name : {"plus", "xmark", "checkmark", "trash"})
        circleRow->addWidget(fixed(new ui::CircleButton(QString::fromLatin1(name)), 40, 40));
    grid->addWidget(circles, 4, 1);
    return row;
}

// Covers a year with a month, a year whose month is empty, and a year and month joined in one
// text.
QWidget *steppers()
{
    return column({new ui::MonthPicker("2024", "03"), new ui::MonthPicker("2024", ""),
        new ui::GenericMonthPickerView("202403")});
}

QWidget *search()
{
    auto *empty = new ui::ZEKSearchFieldView("", "搜索客户、订单号", "galleryEmpty");
    auto *filled = new ui::ZEKSearchFieldView("Balenciaga", "搜索", "galleryFilled");
    auto *predicting = new ui::PredictingTextField({"Balenciaga", "Bottega Veneta"}, "Bot", "品牌");
    return column({empty, filled, predicting});
}

// The last entry is empty on purpose of the sample: the picture shows a blank row next to filled
// ones.
QWidget *arrayEditor()
{
    auto *editor = new ui::ArrayEditingView({"支付宝", "微信", "银行转账", ""}, "付款方式");
    editor->setFixedSize(360, 300);
    return column({new ui::SubheaderTitleView("基础信息", ui::textFont(ui::TextStyle::title3)), editor});
}

QWidget *fields()
{
    auto *tracking = new ui::RealTimeTextField("Track#", "SF1234567890123");
    auto *plain = new ui::textFieldView4("备注", "");
    auto *stacked = new ui::textFieldView1("客户名称", "张三");
    auto *secure = new ui::SecuretextFieldView4("密码", "secret");
    auto *integer = new ui::IntegerTextField("数量", 12);
    // The parse result is dereferenced at once, so the literal must be one that Decimal can read.
    // The same holds for the other amounts on these pages.
    auto *money = new ui::currencyTextFieldView("单价", *Decimal::fromString(u"12345.6"));
    auto *big = new ui::currencyTextFieldViewBIG("总价", *Decimal::fromString(u"1234567.89"));
    auto *heading = new ui::Title3boldTextView("地址");
    auto *page = column({heading, tracking, plain, stacked, secure, integer, money, big}, 8);
    page->setFixedWidth(380);
    return page;
}

QWidget *smallViews()
{
    ClientAddress home;
    home.id = "1";
    home.name = "张三";
    home.phone = "13800000000";
    home.province = "浙江省";
    home.city = "杭州市";
    home.address = "西湖区文三路 100 号";
    home.isdefault = true;
    // Copied after home is filled in, so name, phone, province and city are shared and just the
    // id, the default flag and the street differ.
    ClientAddress office = home;
    office.id = "2";
    office.isdefault = false;
    office.address = "滨江区江南大道 1 号";
    // Has a city and a street but no name, phone or province. The rules tests expect
    // ui::isValidAddress to refuse such an address.
    ClientAddress invalid;
    invalid.id = "3";
    invalid.city = "上海市";
    invalid.address = "南京路 1 号";
    // The default address is passed second, so the picture also shows where the picker places it.
    auto *addresses = new ui::ClientAddressPicker({office, home, invalid}, ClientAddress {}, false);
    addresses->setFixedHeight(80);

    OrderLineItem item;
    item.brand = "Bottega Veneta";
    item.description = "Cassette 小号";
    item.size = "OS";
    item.status = "待采购";
    item.unitCost = *Decimal::fromString(u"1250.456");
    item.unitPrice = *Decimal::fromString(u"12800");
    // Must be copied after the item is complete; the two previews then differ in nothing but the
    // status.
    OrderLineItem done = item;
    done.status = "已完成";
    auto *preview = new ui::LineItemPreview(item, AppCurrency {});
    auto *finished = new ui::LineItemPreview(done, AppCurrency {});
    for (QWidget *w : {static_cast<QWidget *>(preview), static_cast<QWidget *>(finished)})
        w->setFixedHeight(70);

    auto *top = new QWidget;
    auto *topRow = new QHBoxLayout(top);
    topRow->addWidget(new ui::StepView("person.2.wave.2.fill", "第一步", 60));
    topRow->addWidget(new ui::StepView("sparkles.square.filled.on.square", "VemorERP全新升级", 40));
    // With an alignment the widget keeps its preferred size at the top of the row; without one it
    // would be stretched to the row's full height.
    topRow->addWidget(new ui::dragToDissTopPart, 0, Qt::AlignTop);
    auto *loading = fixed(new ui::LoadingView("订单"), 400, 100);
    auto *empty = new ui::EmptyListView("订单", false, "team1");
    auto *demo = new ui::EmptyListView("订单", true, "demo");
    auto *page = column({top, addresses, preview, finished, loading, empty, demo});
    page->setFixedWidth(560);
    return page;
}

QWidget *pickers()
{
    auto *chips = new QWidget;
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->addWidget(fixed(new ui::pickerMac("状态", "", {"待采购", "待发货"}, false), 200, 36));
    chipRow->addWidget(fixed(new ui::pickerMac("付款", "支付宝", {"支付宝", "微信"}, true), 140, 56));
    auto *strip = new ui::VerticalFilterView("待发货", {"待采购", "待发货", "已发货", "已完成"});
    strip->setFixedHeight(360);
    auto *options = new QWidget;
    auto *optionRow = new QHBoxLayout(options);
    // These labels are Chinese, so they are read as UTF-8; fromLatin1, which is enough for the
    // ASCII symbol names of the circle buttons, would garble them.
    for (const char *text : {"专柜", "买手店", "现货"})
        optionRow->addWidget(new ui::GenericOptionTextView(QString::fromUtf8(text)));
    optionRow->addStretch(1);
    auto *right = column({chips, options,
        fixed(new ui::textFieldLong("工单信息（请尽量详细描述）", "第一行\n第二行"), 360, 130),
        new ui::FilePickerView});
    auto *page = new QWidget;
    auto *row = new QHBoxLayout(page);
    row->addWidget(strip);
    row->addWidget(right);
    return page;
}

QWidget *modifiers()
{
    auto *gradient = new ui::TextFeildModifier(new QLabel("TextFeildModifier 渐变与阴影"), 12,
        ui::ColorRef::named("bg3"), ui::ColorRef::named("bg4"), ui::ColorRef::named("black"), 8, 14, false);
    auto *caption = new ui::TextFeildModifier(new QLabel("checkout 小字"), 6, ui::ColorRef::named("bg"),
        ui::ColorRef::named("bg"), ui::ColorRef::named("black"), 0, 10, true);
    auto *picker = new ui::PickerModifier1(new QLabel("  PickerModifier1 描边  "), 10,
        ui::ColorRef::named("blue"), ui::ColorRef::named("purple"), ui::ColorRef::named("black"), 0);
    picker->setFixedHeight(36);
    auto *covered = new ui::textFieldView4("已锁定", "不可编辑");
    // The field itself goes into the column below, not this object, and no pointer to the object
    // is kept here. The modifiers above work the other way round: they take the label and are
    // placed in the column themselves.
    new ui::DisableTapOrEditing(covered, true);
    auto *underlined = fixed(new QLabel("EdgeBorder 底边"), 300, 40);
    ui::attachEdgeBorder(
        underlined, ui::EdgeBorder {1, {ui::EdgeBorder::bottom}}, ui::ColorRef::named("bg1"));
    auto *boxed = fixed(new QLabel(" EdgeBorder 左右"), 300, 40);
    ui::attachEdgeBorder(boxed, ui::EdgeBorder {3, {ui::EdgeBorder::leading, ui::EdgeBorder::trailing}},
        ui::ColorRef::named("red"));
    auto *page = column({gradient, caption, picker, covered, underlined, boxed});
    page->setFixedWidth(380);
    return page;
}

QWidget *toasts()
{
    auto *host = new QWidget;
    host->setFixedSize(520, 420);
    auto *layout = new QVBoxLayout(host);
    layout->addWidget(new QLabel("页面内容 Content behind the toasts"));
    layout->addStretch(1);
    // The overlay is given the host but not added to its layout, so the label keeps its place.
    // Both the store toast and the client toast are set, to show how one overlay draws two at
    // once.
    auto *overlay = new ui::alertToastModifier(host);
    overlay->setStoreToast(Toast {true, ToastState::ok, "复制成功", "SF1234567890123"});
    overlay->setClientToast(Toast {true, ToastState::loading, "加载中", "获取相关记录中"});
    return host;
}

// Each toast gets its own host and overlay, because a second setStoreToast on one overlay would
// address the same slot. The second toast has an empty subtitle.
QWidget *toastKinds()
{
    auto *page = new QWidget;
    auto *row = new QHBoxLayout(page);
    for (const Toast &toast : {Toast {true, ToastState::faild, "失败", "请稍后重试"},
             Toast {true, ToastState::alert, "失去网络，开启离线持久化模式", ""}}) {
        auto *host = fixed(new QWidget, 300, 220);
        auto *overlay = new ui::alertToastModifier(host);
        overlay->setStoreToast(toast);
        row->addWidget(host);
    }
    return page;
}

QWidget *symbols()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->setSpacing(4);
    // The extra name at the end stands for no real symbol, so the sheet also shows what SymbolView
    // draws for an unknown name.
    const QStringList names = ui::symbolNames() + QStringList {"no.such.symbol"};
    int i = 0;
    for (const QString &name : names) {
        auto *cell = new QWidget;
        auto *cellLayout = new QVBoxLayout(cell);
        cellLayout->setContentsMargins(2, 2, 2, 2);
        cellLayout->addWidget(new ui::SymbolView(name, 22), 0, Qt::AlignHCenter);
        auto *label = new QLabel(name);
        label->setFont(ui::textFont(ui::TextStyle::caption));
        // One width for all labels keeps the columns even; a longer name is clipped.
        label->setFixedWidth(150);
        label->setAlignment(Qt::AlignHCenter);
        cellLayout->addWidget(label);
        // Fills seven columns row by row: index 6 ends row 0, and index 7 goes to row 1, column 0.
        grid->addWidget(cell, i / 7, i % 7);
        ++i;
    }
    return page;
}

// The name serves as test row name and as file name, so two pages with the same name would
// overwrite each other's pictures. The function pointer delays building until the test runs, since
// widgets cannot be made before the application object exists.
struct Page {
    const char *name;
    QWidget *(*build)();
};

const Page kPages[] = {
    {"buttons", buttons},
    {"steppers", steppers},
    {"search", search},
    {"arrayeditor", arrayEditor},
    {"fields", fields},
    {"smallviews", smallViews},
    {"pickers", pickers},
    {"modifiers", modifiers},
    {"toast", toasts},
    {"toastkinds", toastKinds},
    {"symbols", symbols},
};

// A picture with only one colour means nothing was drawn.
bool hasContent(const QImage &image)
{
    // The top-left pixel is the reference, so the image must not be empty. Sampling every third
    // pixel both ways is quick but can miss a mark narrower than three pixels.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            if (image.pixel(x, y) != first) return true;
        }
    }
    return false;
}

} // namespace

// Qt Test calls initTestCase first, then render once for each row of render_data, then
// renderPopover. Q_OBJECT in a .cpp file is what makes the .moc include at the end necessary.
class TestUiGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Installs the style before any page is built. mkpath also succeeds when the directory exists;
    // if a check fails here, Qt Test runs none of the other tests.
    void initTestCase()
    {
        ui::installAppStyle();
        QVERIFY(QDir().mkpath(QStringLiteral(VEMOR_GALLERY_DIR)));
    }

    // A row carries the index into kPages, as an int needs no metatype declaration, and the loop
    // bound follows the table when a page is added.
    void render_data()
    {
        QTest::addColumn<int>("page");
        for (int i = 0; i < int(std::size(kPages)); ++i)
            QTest::newRow(kPages[i].name) << i;
    }
    void render()
    {
        QFETCH(int, page);
        const QString name = QString::fromLatin1(kPages[page].name);
        for (const auto scheme : {ui::ColorScheme::Light, ui::ColorScheme::Dark}) {
            // Set before the page is built, so that the widgets are constructed under the scheme
            // they are drawn in.
            ui::setColorScheme(scheme);
            // The page has no parent, so this pointer is its owner. It goes at the end of each
            // pass, or when a failed check returns early.
            std::unique_ptr<QWidget> widget(kPages[page].build());
            widget->setAutoFillBackground(true);
            widget->adjustSize();
            widget->show();
            QVERIFY(QTest::qWaitForWindowExposed(widget.get()));
            // Runs the event loop a little longer so that pending layout and paint events are
            // handled before the grab.
            QTest::qWait(30);
            const QImage image = widget->grab().toImage();
            QVERIFY(hasContent(image));
            // Gives, for example, buttons-light.png and buttons-dark.png.
            const QString file = QStringLiteral(VEMOR_GALLERY_DIR "/%1-%2.png")
                                     .arg(name, scheme == ui::ColorScheme::Dark ? "dark" : "light");
            QVERIFY2(image.save(file), qPrintable(file));
        }
        // renderPopover sets no scheme of its own and saves its picture as light.
        ui::setColorScheme(ui::ColorScheme::Light);
    }

    void renderPopover()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // Pushes the picker to the bottom of the window. Together with the window's position this
        // leaves room above it on the screen.
        layout->addStretch(1);
        auto *picker
            = new ui::pickerMac("状态", "待发货", {"待采购", "待发货", "已发货", "已完成", "已取消"}, false);
        layout->addWidget(picker);
        window.resize(300, 300);
        window.move(100, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The popover is asked for only after it has been opened, and must be exposed before it is
        // grabbed.
        picker->setShowPop(true);
        QVERIFY(QTest::qWaitForWindowExposed(picker->popover()));
        const QImage image = picker->popover()->grab().toImage();
        // The list is 200 wide and 38 high per option, inside the popover's border.
        QVERIFY(image.width() >= 200 && image.width() <= 206);
        // Five options give 5 * 38 = 190, so 190 to 196 passes, leaving up to 6 for the border.
        // The image is measured in device pixels, so the limits assume a pixel ratio of one.
        QVERIFY(image.height() >= 5 * 38 && image.height() <= 5 * 38 + 6);
        QVERIFY(image.save(QStringLiteral(VEMOR_GALLERY_DIR "/popover-light.png")));
        picker->setShowPop(false);
    }
};

VEMOR_TEST_MAIN(TestUiGallery)

} // namespace tst_ui_gallery

#include "tst_ui_gallery.moc"
