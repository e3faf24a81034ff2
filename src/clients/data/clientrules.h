#pragma once

#include "model/clientrecords.h"
#include "model/teamrecords.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// The client screens' pure rules: texts, numbers read from typed or imported text, list slices.
namespace clientrules {

// The first address marked default, none when no address is.
std::optional<ClientAddress> defaultAddress(const Client &client);
// "name phone", a line feed, then province, city and street without separators.
QString defaultAddressText(const ClientAddress &address);
// The web form in which a client fills in an address.
QString addressFormLink(const QString &host, const QString &clientDocId);

// The digits of a typed client number: characters other than 0-9 are cut from both ends; none when
// nothing is left, something else sits between the digits or the number leaves the 64-bit range.
std::optional<qint64> numberFromText(const QString &text);
// An imported amount: whole digits, with a sign and a currency sign before them and "元" after them
// at most; none for anything else ("x1", "abc-5", "1,200", "12.50") or outside the 64-bit range.
std::optional<qint64> signedNumberFromText(const QString &text);

// The highest client number an import takes: every number up to it is exact as a JSON number.
constexpr qint64 kMaxClientNumber = (qint64(1) << 53) - 1;

// The grade settings row: "门槛消费：" and the spend threshold, then "门槛订单" and the order
// threshold when it is above 0.
QString levelThresholdText(const ClientLevel &level);
// A new grade: a fresh id, "新等级", both thresholds 0.
ClientLevel defaultLevel();

// A line item's client on a record card (orders, shipments): the first client of the book with that
// document id, its number directly followed by its name ("27ABC"); empty for no id or no such client.
QString cardClientLine(const QList<Client> &book, const QString &clientId);
QString cardClientLine(const Client &client);

// A client's grade by the grade page's rule: a client reaches a level when it meets both thresholds
// (spend against totalSale, orders against totalOrder), a threshold of 0 setting no condition. Of the
// levels reached, the one with the highest spend threshold (then order threshold, then the first in
// the list); none reached: the lowest level, the one a new client gets; no levels: "暂未评级".
QString gradeOf(const Client &client, const QList<ClientLevel> &levels);

// The list row's trailing text: the grade, " 非活跃" after it for an inactive client.
QString listRowLevelText(const Client &client);
// The load-more row: "当前 100/250  点击加载所有".
QString loadMoreTitle(int shown, int total);
// The page's grade text: the level, "暂未评级" when empty.
QString levelOrUnrated(const QString &level);

// The clients the list shows: the search result when there is one, else the first `shown` active
// clients, else the inactive ones.
QList<Client> shownClients(const QList<Client> &searchResult, bool activeSelected,
    const QList<Client> &active, int shown, const QList<Client> &inactive);
// The picker's results: the matching clients by client number ascending (stable).
QList<Client> pickerResults(const QString &text, const QList<Client> &clients);

// A client document's sales by year with `thisYear` standing for `year` and the other two for the
// years before it: the document keys its maps by calendar year. None when the document does not
// decode or holds none of the three years.
std::optional<ClientFinance> clientFinanceOfYear(const QJsonObject &document, int year);

} // namespace clientrules
