#pragma once

#include "model/coding.h"
#include "model/decimal.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The team document TEAM/<team id> and the payment-provider settings below it. Other parts update
// "invoiceSetting", "invoiceSetting.logo", "invoiceSetting.receiptTerm", "preference.qrcodePayment",
// "preference.lastUsedRate", "preference.shippingStatus" and "preference.fashionSeason" by path.

// Currency symbols and the money precision of a team (key "CurrencySymbol").
struct AppCurrency {
    QString purchase = QStringLiteral("€");
    QString balance = QStringLiteral("¥");
    qint64 percition = 2;

    bool operator==(const AppCurrency &) const = default;

    template<class V> void fields(V &v)
    {
        v("purchase", purchase);
        v("balance", balance);
        v("percition", percition);
    }
};

// A client grade; a threshold of 0 sets no condition.
struct ClientLevel {
    QString id;
    QString levelName;
    Decimal totalSpend;
    Decimal totalOrder; // a decimal, not a count

    bool operator==(const ClientLevel &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("levelName", levelName);
        v("totalSpend", totalSpend);
        v("totalOrder", totalOrder);
    }
};

struct TeamPreference {
    QStringList paymentMethod;
    QStringList paymentStatus;
    QStringList bankName;
    QStringList expenseType;
    QStringList incomeType;
    QStringList orderStatus;
    QStringList shippingStatus;
    QStringList PurchaseType;
    QStringList courierName;
    QStringList fashionSeason {QStringLiteral("22FW"), QStringLiteral("23SS")};
    QMap<QString, QStringList> sizeType;
    QList<Decimal> rates;
    bool qrcodePayment = false;
    AppCurrency CurrencySymbol;
    QList<ClientLevel> clientLevel;
    // A quoting-source code ("BOC", "UnionPay", "ALZFB") or "自动设为最后选择值" (use lastUsedRate).
    std::optional<QString> autoInitRate;
    std::optional<QString> lastUsedRate;

    bool operator==(const TeamPreference &) const = default;

    template<class V> void fields(V &v)
    {
        v("paymentMethod", paymentMethod);
        v("paymentStatus", paymentStatus);
        v("bankName", bankName);
        v("expenseType", expenseType);
        v("incomeType", incomeType);
        v("orderStatus", orderStatus);
        v("shippingStatus", shippingStatus);
        v("PurchaseType", PurchaseType);
        v("courierName", courierName);
        v("fashionSeason", fashionSeason);
        v("sizeType", sizeType);
        v("rates", rates);
        v("qrcodePayment", qrcodePayment);
        v("CurrencySymbol", CurrencySymbol);
        v("clientLevel", clientLevel);
        v("autoInitRate", autoInitRate);
        v("lastUsedRate", lastUsedRate);
    }
};

// The team's document template. The default texts contain Kangxi radicals (U+2F00, U+2F64, U+2EDB);
// they are part of the default and must not be normalised.
struct InvoiceSetting {
    QString logo;
    QString header1 = QStringLiteral("Order");
    QString header2 = QStringLiteral("委托订单");
    QString lineitemIncludedService = QStringLiteral("运输费/物料/税杂");
    QString clientHeader = QStringLiteral("客户地址");
    QString footernothion = QStringLiteral("请多次确认尺码与款式，避免买错");
    QMap<QString, QString> extraItem {
        {QStringLiteral("name"),
            QStringLiteral("咨询雇佣费（可能包含其中\u2F00种或全部）\n"
                           "\u2022 代付/跑腿\n"
                           "\u2022 信息服务\n"
                           "\u2022 验货/处理与保管费\u2F64\n"
                           "\u2022 交货前\u2EDB险承担\n"
                           "\u2022 计时费\u2F64")},
        {QStringLiteral("price"), QStringLiteral("0")},
    };
    QString terms
        = QStringLiteral("请具有团队管理员设置设置您的条款，可使用多行，例：\n"
                         "价格 -- 介绍价格的组成，价格包含哪些东西，或不含哪些服务等\n"
                         "尺码 -- 介绍尺码的偏差导致的不合适的免责说明，提醒客人只按要求的尺码采购等\n"
                         "包装 -- 介绍是否带鞋盒，以及标签与防尘袋如有是否包含等\n"
                         "退换 -- 介绍业务的退换规则");
    QString receiptTerm;

    static constexpr bool dictionaryConvertor = true;
    bool operator==(const InvoiceSetting &) const = default;

    template<class V> void fields(V &v)
    {
        v("logo", logo);
        v("header1", header1);
        v("header2", header2);
        v("lineitemIncludedService", lineitemIncludedService);
        v("clientHeader", clientHeader);
        v("footernothion", footernothion);
        v("extraItem", extraItem);
        v("terms", terms);
        v("receiptTerm", receiptTerm);
    }
};

struct AppTeam {
    QString id;
    QString teamLeader;
    QString teamName;
    QString TeamCountry;
    QStringList member;
    TeamPreference preference;
    qint64 creationTime = 0;
    // Lowercase hex SHA-1 of the team id, set by the support page; absent until then.
    std::optional<QString> techSupportKey;
    double teamVersion = 2.25;
    InvoiceSetting invoiceSetting;

    bool operator==(const AppTeam &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("teamLeader", teamLeader);
        v("teamName", teamName);
        v("TeamCountry", TeamCountry);
        v("member", member);
        v("preference", preference);
        v("creationTime", creationTime);
        v("techSupportKey", techSupportKey);
        v("teamVersion", teamVersion);
        v("invoiceSetting", invoiceSetting);
    }
};

// TEAM/<team id>/PaymentSetting/alipay, written whole. The values are typed in by the team's
// administrator; the program has none of its own.
struct AlipaySetting {
    QString alipayPublicKey;
    QString appId;
    QString appPrivateKey;

    bool operator==(const AlipaySetting &) const = default;

    template<class V> void fields(V &v)
    {
        v("alipayPublicKey", alipayPublicKey);
        v("appId", appId);
        v("appPrivateKey", appPrivateKey);
    }
};

VEMOR_EXTERN_CODING(AppTeam)
VEMOR_EXTERN_CODING(TeamPreference)
VEMOR_EXTERN_CODING(InvoiceSetting)
VEMOR_EXTERN_CODING(AlipaySetting)
VEMOR_EXTERN_CODING(ClientLevel)
