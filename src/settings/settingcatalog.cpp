/*
 * Holds the fixed tables and small rules behind the settings screen. The raw texts convert both
 * ways by position in a list, so those functions depend on the enum order in the header.
 * SettingView takes its picker from settingCategories, its tiles and heading from settingRows and
 * settingHeading, and asks savesPreferenceOnLeave when it opens a page. Nothing here changes after
 * it is built, so each answer depends on the arguments alone.
 */
#include "settings/settingcatalog.h"

namespace {

// The position is the enum's integer value, so the order must match settingCat: order has the
// value 3 and reads the fourth text, "order". A new case needs its text at the same place.
const QStringList kCats {QStringLiteral("team"), QStringLiteral("dash"), QStringLiteral("finance"),
    QStringLiteral("order"), QStringLiteral("stock"), QStringLiteral("client")};
// The same pairing for detailType, from paymentMethod at 0 to none at 17. The text "dash" stands
// in both lists, so a raw text alone does not tell which enum it belongs to.
const QStringList kPages {QStringLiteral("paymentMethod"), QStringLiteral("expensetype"),
    QStringLiteral("incomeType"), QStringLiteral("currency"), QStringLiteral("pos"),
    QStringLiteral("purchaseType"), QStringLiteral("rate"), QStringLiteral("courier"), QStringLiteral("dash"),
    QStringLiteral("clientLevel"), QStringLiteral("clientId"), QStringLiteral("Invoice"),
    QStringLiteral("importClient"), QStringLiteral("season"), QStringLiteral("sku"),
    QStringLiteral("teamInfo"), QStringLiteral("contact"), QStringLiteral("none")};

} // namespace

QString rawValue(settingCat cat)
{
    return kCats.at(int(cat));
}

std::optional<settingCat> settingCatFromRaw(const QString &raw)
{
    // The match is exact and case-sensitive. Text that is not in the list gives no value, so the
    // cast below only sees a valid position.
    const qsizetype at = kCats.indexOf(raw);
    if (at < 0) return std::nullopt;
    return settingCat(at);
}

QString rawValue(detailType type)
{
    return kPages.at(int(type));
}

std::optional<detailType> detailTypeFromRaw(const QString &raw)
{
    // "Invoice" is found at 11, while "invoice" gives -1 and so no value: the capital is part of
    // the raw text.
    const qsizetype at = kPages.indexOf(raw);
    if (at < 0) return std::nullopt;
    return detailType(at);
}

QList<SettingRow> settingRows(settingCat category)
{
    using ui::SystemColor;
    // Built once, on the first call. The order of entries within a category is the order of its
    // tiles on screen, so moving an entry moves its tile.
    static const QList<SettingRow> all {
        {settingCat::team, QStringLiteral("团队"), QStringLiteral("person.2"), SystemColor::purple,
            detailType::teamInfo},
        {settingCat::team, QStringLiteral("联系客服"), QStringLiteral("person.wave.2"), SystemColor::purple,
            detailType::contact},
        {settingCat::dash, QStringLiteral("特色数据"), QStringLiteral("eyes"), SystemColor::teal,
            detailType::dash},
        {settingCat::finance, QStringLiteral("收款方式"), QStringLiteral("creditcard"), SystemColor::orange,
            detailType::paymentMethod},
        {settingCat::finance, QStringLiteral("支出类别"), QStringLiteral("square.text.square"),
            SystemColor::orange, detailType::expensetype},
        {settingCat::finance, QStringLiteral("收入类别"), QStringLiteral("banknote"), SystemColor::orange,
            detailType::incomeType},
        {settingCat::finance, QStringLiteral("货币设置"), QStringLiteral("eurosign.square"),
            SystemColor::orange, detailType::currency},
        {settingCat::finance, QStringLiteral("二维码收款"), QStringLiteral("yensign.square"),
            SystemColor::orange, detailType::pos},
        {settingCat::order, QStringLiteral("货源类型"), QStringLiteral("creditcard"), SystemColor::teal,
            detailType::purchaseType},
        {settingCat::order, QStringLiteral("物流服务商"), QStringLiteral("square.text.square"),
            SystemColor::teal, detailType::courier},
        {settingCat::order, QStringLiteral("汇率"), QStringLiteral("banknote"), SystemColor::teal,
            detailType::rate},
        {settingCat::stock, QStringLiteral("商品季节"), QStringLiteral("clock"), SystemColor::teal,
            detailType::season},
        {settingCat::stock, QStringLiteral("分类/规格"), QStringLiteral("magazine"), SystemColor::teal,
            detailType::sku},
        {settingCat::client, QStringLiteral("客户等级"), QStringLiteral("shareplay"), SystemColor::teal,
            detailType::clientLevel},
        {settingCat::client, QStringLiteral("客户ID"), QStringLiteral("grid"), SystemColor::teal,
            detailType::clientId},
        {settingCat::client, QStringLiteral("凭证"), QStringLiteral("ticket"), SystemColor::teal,
            detailType::Invoice},
        {settingCat::client, QStringLiteral("导入客户"), QStringLiteral("arrow.down.doc.fill"),
            SystemColor::teal, detailType::importClient},
    };
    // The filter keeps the table's order and returns a new list; finance, for example, yields five
    // rows, from paymentMethod to pos.
    QList<SettingRow> rows;
    for (const SettingRow &row : all)
        if (row.category == category) rows.append(row);
    return rows;
}

QString settingHeading(settingCat category)
{
    switch (category) {
    case settingCat::team:
        return QStringLiteral("团队设置");
    case settingCat::dash:
        return QStringLiteral("纵览");
    case settingCat::finance:
        return QStringLiteral("财务");
    case settingCat::order:
        return QStringLiteral("订单");
    case settingCat::stock:
        return QStringLiteral("商品");
    case settingCat::client:
        return QStringLiteral("客户");
    }
    // Reached only by a value outside the enum. With no default case, a compiler can warn when a
    // new category lacks its heading.
    return {};
}

QList<std::pair<settingCat, QString>> settingCategories(const AppTeam &team, const QString &userId)
{
    QList<std::pair<settingCat, QString>> cats {{settingCat::team, QStringLiteral("团队")}};
    // The empty checks matter before a team or user is loaded: an empty teamLeader would equal an
    // empty userId and pass the comparison.
    if (team.id.isEmpty() || userId.isEmpty() || team.teamLeader != userId) return cats;
    // The picker's order is its own and differs from the enum's: client comes before stock, and
    // dash is last.
    cats.append({settingCat::finance, QStringLiteral("财务")});
    cats.append({settingCat::order, QStringLiteral("订单")});
    cats.append({settingCat::client, QStringLiteral("客户")});
    cats.append({settingCat::stock, QStringLiteral("商品")});
    cats.append({settingCat::dash, QStringLiteral("纵览")});
    return cats;
}

bool savesPreferenceOnLeave(detailType page)
{
    // The rate, clientId and dash pages also store something on leaving, but through their own
    // actions set in SettingView::buildPage, so they fall under the default here.
    switch (page) {
    case detailType::paymentMethod:
    case detailType::expensetype:
    case detailType::incomeType:
    case detailType::purchaseType:
    case detailType::courier:
    case detailType::season:
    case detailType::sku:
    case detailType::currency:
    case detailType::Invoice:
        return true;
    default:
        return false;
    }
}

bool showsRatePage(const AppCurrency &currency)
{
    // Purchase "€" with balance "¥" shows the page. "¥" with "¥" needs no rate, and "€" with "$"
    // fails the second test.
    return currency.purchase != currency.balance && currency.balance == QStringLiteral("¥");
}
