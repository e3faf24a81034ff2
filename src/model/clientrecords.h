#pragma once

#include "model/coding.h"
#include "model/decimal.h"
#include "model/ids.h"

#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// CLIENT/<team id>/Client/<client id>, its addresses, balances and balance log, and the backend's
// address-parsing reply.

// A postal address; also an order's shipping address.
struct ClientAddress {
    QString id;
    QString name;
    QString phone;
    QString country;
    QString province;
    QString city;
    QString address;
    QString photoIdNum;
    bool isdefault = false;

    bool operator==(const ClientAddress &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("name", name);
        v("phone", phone);
        v("country", country);
        v("province", province);
        v("city", city);
        v("address", address);
        v("photoIdNum", photoIdNum);
        v("isdefault", isdefault);
    }
};

// Stored-value balances in whole units; changed only by integer increments.
struct ClientDepositSummary {
    qint64 cash = 0;
    qint64 storeCredit = 0;

    static constexpr bool dictionaryConvertor = true;
    bool operator==(const ClientDepositSummary &) const = default;

    template<class V> void fields(V &v)
    {
        v("cash", cash);
        v("storeCredit", storeCredit);
    }
};

struct Client {
    QString id;
    QString sqlId;
    qint64 clientId = 0;
    QString name;
    QString email;
    qint64 createdTimeStamp = nowSeconds();
    QString level;
    bool active = true;
    QString note;
    bool receiveNotification = true;
    QList<ClientAddress> address;
    std::optional<ClientDepositSummary> clientDepositSummary;
    Decimal totalSale;
    qint64 totalOrder = 0;

    bool operator==(const Client &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("sqlId", sqlId);
        v("clientId", clientId);
        v("name", name);
        v("email", email);
        v("createdTimeStamp", createdTimeStamp);
        v("level", level);
        v("active", active);
        v("note", note);
        v("receiveNotification", receiveNotification);
        v("address", address);
        v("clientDepositSummary", clientDepositSummary);
        v("totalSale", totalSale);
        v("totalOrder", totalOrder);
    }
};

// One change of a client's balances (ClientDeposit below the client document).
struct ClientDepositLog {
    QString id;
    QString action; // "add" or "spend"
    Decimal cash;
    Decimal storeCredit;
    qint64 timeStamp = nowSeconds();
    QString byUserName;

    bool operator==(const ClientDepositLog &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("action", action);
        v("cash", cash);
        v("storeCredit", storeCredit);
        v("timeStamp", timeStamp);
        v("byUserName", byUserName);
    }
};

// Figure name ("totalSale") -> two-digit month -> amount.
using ClientYearFigures = QMap<QString, QMap<QString, Decimal>>;

// A client's sales by year, read from the client documents. The year keys are fixed texts, not derived
// from the date: thisYear is always the field "2022". Maintained outside the program; never written.
struct ClientFinance {
    QString id;
    qint64 clientId = 0;
    QString name;
    std::optional<ClientYearFigures> thisYear;
    std::optional<ClientYearFigures> yearBefore;
    std::optional<ClientYearFigures> twoYearBefore;

    bool operator==(const ClientFinance &) const = default;

    template<class V> void fields(V &v)
    {
        v("id", id);
        v("clientId", clientId);
        v("name", name);
        v("2022", thisYear);
        v("2021", yearBefore);
        v("2020", twoYearBefore);
    }
};

// The backend's reply to address parsing; never stored.
struct baiduReturendAddress {
    QString province;
    QString city;
    QString provinceCode;
    double logID = 0;
    QString text;
    QString town;
    QString phonenum;
    QString detail;
    QString county;
    QString person;
    QString townCode;
    QString countyCode;
    QString cityCode;

    bool operator==(const baiduReturendAddress &) const = default;

    template<class V> void fields(V &v)
    {
        v("province", province);
        v("city", city);
        v("province_code", provinceCode);
        v("log_id", logID);
        v("text", text);
        v("town", town);
        v("phonenum", phonenum);
        v("detail", detail);
        v("county", county);
        v("person", person);
        v("town_code", townCode);
        v("county_code", countyCode);
        v("city_code", cityCode);
    }
};

VEMOR_EXTERN_CODING(Client)
VEMOR_EXTERN_CODING(ClientFinance)
VEMOR_EXTERN_CODING(ClientDepositLog)
