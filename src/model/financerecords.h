#pragma once

#include "model/coding.h"
#include "model/dates.h"
#include "model/decimal.h"
#include "model/ids.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// Bookkeeping entries (FINANCE/<team id>/Transaction/<id>), monthly figures, exchange-rate quotes and
// QR-code payments (ORDER/<team id>/Order/<order id>/Payment/<id>, written by the backend).

struct Transaction {
    QString id = newUuidText();
    bool isExpense = true;
    Decimal amount;
    QString category = QStringLiteral("未分类");
    QString note;
    QString image;
    qint64 timestamp = nowSeconds(); // "timestamp" in lower case, unlike other records
    QString fisycalMonth = currentFiscalMonthString();
    QString teamId;

    bool operator==(const Transaction &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("isExpense", isExpense);
        v("amount", amount);
        v("category", category);
        v("note", note);
        v("image", image);
        v("timestamp", timestamp);
        v("fisycalMonth", fisycalMonth);
        v("teamId", teamId);
    }
};

// The finance figures of one fiscal month, identified by fisycalMonth.
struct MonthlyFisycalSummary {
    QString fisycalMonth;
    Decimal orderSale;
    Decimal income;
    Decimal expense;
    Decimal orderCost;
    Decimal shippingCost;
    Decimal purchaseCost;
    Decimal stockCost;

    bool operator==(const MonthlyFisycalSummary &) const = default;

    template<class V> void fields(V &v)
    {
        v("fisycalMonth", fisycalMonth);
        v("orderSale", orderSale);
        v("income", income);
        v("expense", expense);
        v("orderCost", orderCost);
        v("shippingCost", shippingCost);
        v("purchaseCost", purchaseCost);
        v("stockCost", stockCost);
    }
};

// In memory only: thirteen consecutive fiscal months for the dashboards.
struct SalesData {
    QList<MonthlyFisycalSummary> last12Months;

    bool operator==(const SalesData &) const = default;
};

// The summary of `fiscalMonth` ("yyyyMM") read from the monthly finance aggregate FINANCE/<team id>
// (year -> figure key -> two-digit month -> number). Missing figures read 0; a year whose map holds
// anything but maps of numbers reads 0 throughout. Figures are rounded to 2 places, halves away from
// zero. Never fails.
MonthlyFisycalSummary summaryFromAggregate(const QJsonObject &aggregate, const QString &fiscalMonth);

// One exchange-rate quote of one currency from one source, identified by id.
struct CurrencyRate {
    QString id = newUuidText();
    QString base_ccy_id;
    QString ccy_id;
    QString capture_time;
    QString date;
    Decimal hui_buy;
    Decimal hui_sell;
    QString source_code; // "UnionPay", "ALZFB", "BOC"

    bool operator==(const CurrencyRate &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("base_ccy_id", base_ccy_id);
        v("ccy_id", ccy_id);
        v("capture_time", capture_time);
        v("date", date);
        v("hui_buy", hui_buy);
        v("hui_sell", hui_sell);
        v("source_code", source_code);
    }
};

// A shared rate document GLOBALS/Client/Rate/<currency code>.
struct CurrencyRateDocFile {
    QList<CurrencyRate> data;

    bool operator==(const CurrencyRateDocFile &) const = default;

    template<class V> void fields(V &v) { v("data", data); }
};

struct QRpayment {
    QString id;
    QString code; // the text in the QR code
    QString bindOrder;
    Decimal amount;
    Decimal refund;
    QString type;
    bool pay = false;
    QString alipayTradeNo;
    QString teamId;
    QString refundUser;
    qint64 expire = 0;

    bool operator==(const QRpayment &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("code", code);
        v("bindOrder", bindOrder);
        v("amount", amount);
        v("refund", refund);
        v("type", type);
        v("pay", pay);
        v("alipayTradeNo", alipayTradeNo);
        v("teamId", teamId);
        v("refundUser", refundUser);
        v("expire", expire);
    }
};

// The backend's reply when it creates a payment code.
struct QRpayResult {
    QString qrCode;
    QString tradeNo;

    bool operator==(const QRpayResult &) const = default;

    template<class V> void fields(V &v)
    {
        v("qrCode", qrCode);
        v("tradeNo", tradeNo);
    }
};

VEMOR_EXTERN_CODING(Transaction)
VEMOR_EXTERN_CODING(CurrencyRate)
VEMOR_EXTERN_CODING(QRpayment)
