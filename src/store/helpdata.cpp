/*
 * Builds the title and body shown for a help topic. helpContent is the way in: it takes fixed
 * wording from HelpData and sends the five finance topics through formula, which writes a month's
 * figures into the sentence. Those formulas print the operands beside their labels, not the final
 * result; the one calculation made is order cost less stock cost. No state is kept, so the strings
 * depend on the arguments alone.
 */
#include "store/helpdata.h"

#include "model/financerecords.h"

QString HelpData::title(Helptype topic)
{
    switch (topic) {
    case Helptype::sharefees:
        return QStringLiteral("运费分摊");
    case Helptype::financeTotal:
        return QStringLiteral("总入/总出");
    case Helptype::orderExpense:
        return QStringLiteral("订单/记账支出");
    case Helptype::purchaseShipping:
        return QStringLiteral("采购/运费支出");
    case Helptype::orderIncome:
        return QStringLiteral("订单/记账收入");
    case Helptype::profitNet:
        return QStringLiteral("利润/净值");
    case Helptype::preshipping:
        return QStringLiteral("前序运单");
    case Helptype::physicalMonth:
        return QStringLiteral("记账月份");
    case Helptype::shippingStatus:
        return QStringLiteral("运单状态");
    // rates has no title here because helpContent supplies it itself; calling title directly for
    // it gives an empty string.
    case Helptype::none:
    case Helptype::rates:
        break;
    }
    return {};
}

QString HelpData::text(Helptype topic)
{
    switch (topic) {
    case Helptype::sharefees:
        return QStringLiteral(
            "运单总费用=前序运单运费+箱单内的费用。箱单的“前序分摊运费”是指此商品占前序运单的总运费的费用，"
            "用来计算相关订单运费，与相关客户的获润统计。 "
            "不分摊运费不会影响月财务运费统计，但关联订单成本（商品成本+分摊金额+其他金额）将不准确。"
            "“其他费用”指仅与其箱单关联的费用，如顺丰运费，或物料费用");
    case Helptype::preshipping:
        return QStringLiteral(
            "一箱货物如不是现货，如现订现买、或集货分发，就会有前序运单。前序运单帮您追踪至终程运单前的所有运"
            "单轨迹，"
            "并记录费用。如箱内三件物品，从前序运单（巴黎->香港->国内）->终程运单（给客户交货的运单）。"
            "如都为现货可直接发给客户，便仅需记录终程运单即可");
    case Helptype::physicalMonth:
        return QStringLiteral("指此单记账的财务月份，默认是创建日的当月，但如您7月创建但8月才收到款开始处理，"
                              "便可按需更改至8月");
    case Helptype::shippingStatus:
        return QStringLiteral(
            "关联订单状态的自动化：创建运单时，运单内的关联订单状态将变为已发货，运单状态改为已完成时，"
            "关联订单状态将变为已完成。 "
            "运单不存在已取消状态，如暂无法发出可以改为“保留”，或删除个别关联的箱单或整个运单 ");
    // The finance topics land here and give an empty string, since their wording needs figures and
    // comes from formula.
    default:
        break;
    }
    return {};
}

namespace {

QString figure(const Decimal &value)
{
    return value.toString();
}

// Each case gives two lines joined by nl. A finance topic added here also needs its case in
// helpContent, which otherwise asks HelpData::text for the body.
QString formula(Helptype topic, const MonthlyFisycalSummary &m)
{
    const QString nl = QStringLiteral("\n");
    switch (topic) {
    case Helptype::financeTotal:
        // Purchases are a term of their own in the total outgoings, so order cost is shown without
        // its stock part: 100 with 30 from stock shows 70. orderExpense prints the 100 and the 30
        // separately instead.
        return QStringLiteral("总入 = 订单收入") + figure(m.orderSale) + QStringLiteral(" + 记账收入")
            + figure(m.income) + nl + QStringLiteral("总出 = 订单支出(不含现货成本)")
            + figure(m.orderCost - m.stockCost) + QStringLiteral(" + 记账支出") + figure(m.expense)
            + QStringLiteral(" +  运费支出") + figure(m.shippingCost) + QStringLiteral(" +  采购支出")
            + figure(m.purchaseCost);
    case Helptype::orderExpense:
        return QStringLiteral("订单支出 = 订单总成本") + figure(m.orderCost)
            + QStringLiteral(" - 订单中来自现货的成本") + figure(m.stockCost) + QStringLiteral(" ") + nl
            + QStringLiteral("记账支出 = 总记账支出") + figure(m.expense);
    case Helptype::purchaseShipping:
        return QStringLiteral("采购支出 = 采购单总额") + figure(m.purchaseCost) + QStringLiteral(" ") + nl
            + QStringLiteral("运费支出 = 运费与运单内箱单的“单品费用”") + figure(m.shippingCost);
    case Helptype::orderIncome:
        return QStringLiteral("订单收入 = 订单销售额") + figure(m.orderSale) + QStringLiteral("  ") + nl
            + QStringLiteral("记账收入 = 记账收入") + figure(m.income);
    case Helptype::profitNet:
        // The two lines treat stock differently. Profit deducts the whole order cost and leaves
        // purchases out; net value deducts order cost less stock cost, and purchases as well. With
        // order cost 100, stock cost 30 and purchases 50, profit shows 100, net value 70 and 50.
        return QStringLiteral("利润 = 订单收入") + figure(m.orderSale) + QStringLiteral(" + 记账收入")
            + figure(m.income) + QStringLiteral(" - 订单支出(含现货成本)") + figure(m.orderCost)
            + QStringLiteral(" - 运费") + figure(m.shippingCost) + QStringLiteral(" - 记账支出")
            + figure(m.expense) + QStringLiteral(" ") + nl + QStringLiteral("净值 = 订单收入")
            + figure(m.orderSale) + QStringLiteral(" + 记账收入") + figure(m.income)
            + QStringLiteral(" -  订单支出(不含现货成本)") + figure(m.orderCost - m.stockCost)
            + QStringLiteral(" - 记账支出") + figure(m.expense) + QStringLiteral(" -  运费支出")
            + figure(m.shippingCost) + QStringLiteral(" -  采购支出") + figure(m.purchaseCost);
    default:
        break;
    }
    return {};
}

} // namespace

HelpContent helpContent(Helptype topic, const std::optional<MonthlyFisycalSummary> &figures)
{
    HelpContent content;
    content.title = topic == Helptype::rates ? QStringLiteral("汇率") : HelpData::title(topic);
    switch (topic) {
    case Helptype::rates:
        content.text = QStringLiteral("1212");
        break;
    case Helptype::financeTotal:
    case Helptype::orderExpense:
    case Helptype::purchaseShipping:
    case Helptype::orderIncome:
    case Helptype::profitNet:
        content.text = formula(topic, figures.value_or(MonthlyFisycalSummary {}));
        break;
    default:
        content.text = HelpData::text(topic);
        break;
    }
    return content;
}
