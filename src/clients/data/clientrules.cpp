/*
 * Works out the client screens' texts, numbers, grades and list slices from the values passed in,
 * and keeps nothing between calls. Typed client numbers go through a trimming helper that
 * tolerates text around the digits, while imported amounts must match one strict pattern; both
 * give an empty optional rather than a guessed number. Grading and the year shift work on copies
 * or read-only references, so the caller's records stay as they were. The picker takes its
 * matching from the client model's search and adds only the order.
 */
#include "clients/data/clientrules.h"

#include "clients/data/clientmodel.h"
#include "model/coding.h"
#include "model/ids.h"

#include <QRegularExpression>
#include <algorithm>

namespace clientrules {

std::optional<ClientAddress> defaultAddress(const Client &client)
{
    for (const ClientAddress &address : client.address) {
        if (address.isdefault) return address;
    }
    return std::nullopt;
}

QString defaultAddressText(const ClientAddress &address)
{
    return address.name + QLatin1Char(' ') + address.phone + QLatin1Char('\n') + address.province
        + address.city + address.address;
}

QString addressFormLink(const QString &host, const QString &clientDocId)
{
    return host + QStringLiteral("/form/client.html?id=") + clientDocId;
}

namespace {

// Narrower than QChar::isDigit(), which also accepts digits of other scripts: a full-width digit
// counts as a stray character here.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

struct Digits {
    QString prefix;
    QString digits;
};

// Moves inwards from both ends to the outermost digits, then requires digits throughout. "No. 27"
// gives first 4 and last 5, so the prefix is "No. " and the digits "27"; "12-34" keeps its dash
// inside and gives none.
std::optional<Digits> trimmedDigits(const QString &text)
{
    qsizetype first = 0;
    while (first < text.size() && !isAsciiDigit(text.at(first)))
        ++first;
    qsizetype last = text.size() - 1;
    while (last >= first && !isAsciiDigit(text.at(last)))
        --last;
    // Without a digit, first stops at the text's size and last stays at size - 1; an empty text
    // gives 0 and -1.
    if (first > last) return std::nullopt;
    const QString digits = text.mid(first, last - first + 1);
    if (!std::all_of(digits.cbegin(), digits.cend(), isAsciiDigit)) return std::nullopt;
    return Digits {text.left(first), digits};
}

} // namespace

std::optional<qint64> numberFromText(const QString &text)
{
    const std::optional<Digits> parts = trimmedDigits(text);
    if (!parts) return std::nullopt;
    bool ok = false;
    // The digits are non-empty and plain ASCII by now, so the conversion fails only above
    // 9223372036854775807.
    const qint64 value = parts->digits.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<qint64> signedNumberFromText(const QString &text)
{
    // A sign and a currency sign in either order, the digits, "元" after them: nothing else, so a
    // stray letter never turns into an amount.
    static const QRegularExpression amount(
        QStringLiteral("^\\s*(?:([-+\\x{2212}])?[¥￥$€£]?|[¥￥$€£]([-+\\x{2212}])?)([0-9]+)\\s*元?\\s*$"));
    const QRegularExpressionMatch match = amount.match(text);
    if (!match.hasMatch()) return std::nullopt;
    // The pattern's two alternatives exclude each other, so at most one capture holds a sign:
    // "-¥50" fills the first, "¥-50" the second, and both read as -50.
    const QString sign = match.captured(1) + match.captured(2);
    bool ok = false;
    // Any sign other than "+" is the ASCII or the Unicode minus, and both become an ASCII "-". It
    // is joined before the conversion because the lowest 64-bit value has no positive counterpart
    // to negate.
    const qint64 value = (sign.isEmpty() || sign == u"+" ? QString() : QStringLiteral("-"))
                             .append(match.captured(3))
                             .toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

QString levelThresholdText(const ClientLevel &level)
{
    QString text = QStringLiteral("门槛消费：") + level.totalSpend.toString();
    if (level.totalOrder > Decimal(0)) text += QStringLiteral("  门槛订单") + level.totalOrder.toString();
    return text;
}

ClientLevel defaultLevel()
{
    ClientLevel level;
    level.id = newUuidText();
    level.levelName = QStringLiteral("新等级");
    return level;
}

QString cardClientLine(const QList<Client> &book, const QString &clientId)
{
    if (clientId.isEmpty()) return QString();
    for (const Client &client : book)
        if (client.id == clientId) return cardClientLine(client);
    return QString();
}

QString cardClientLine(const Client &client)
{
    return QString::number(client.clientId) + client.name;
}

// With levels A (spend 0), B (spend 1000, orders 5) and C (spend 5000), a client with sales of
// 1200 and 3 orders misses B on orders and gets A; with sales of 6000 it reaches C, whatever its
// orders.
QString gradeOf(const Client &client, const QList<ClientLevel> &levels)
{
    if (levels.isEmpty()) return QStringLiteral("暂未评级");
    const auto reached = [&](const ClientLevel &level) {
        const bool spend = level.totalSpend <= Decimal() || client.totalSale >= level.totalSpend;
        const bool orders = level.totalOrder <= Decimal() || Decimal(client.totalOrder) >= level.totalOrder;
        return spend && orders;
    };
    const ClientLevel *best = nullptr;
    const ClientLevel *lowest = nullptr;
    for (const ClientLevel &level : levels) {
        // Tracked before the reached test, so a client that meets no level still has a fallback.
        // The list is not empty here, so lowest is set by the time of the return. The strict
        // comparison keeps the first of equal levels.
        if (!lowest || level.totalSpend < lowest->totalSpend) lowest = &level;
        if (!reached(level)) continue;
        if (!best || level.totalSpend > best->totalSpend
            || (level.totalSpend == best->totalSpend && level.totalOrder > best->totalOrder))
            best = &level;
    }
    return best ? best->levelName : lowest->levelName;
}

QString listRowLevelText(const Client &client)
{
    return client.active ? client.level : client.level + QStringLiteral(" 非活跃");
}

QString loadMoreTitle(int shown, int total)
{
    return QStringLiteral("当前 %1/%2  点击加载所有").arg(shown).arg(total);
}

QString levelOrUnrated(const QString &level)
{
    return level.isEmpty() ? QStringLiteral("暂未评级") : level;
}

QList<Client> shownClients(const QList<Client> &searchResult, bool activeSelected,
    const QList<Client> &active, int shown, const QList<Client> &inactive)
{
    if (!searchResult.isEmpty()) return searchResult;
    // mid() stops at the end of the list: a shown count of 100 over 30 active clients gives all
    // 30.
    if (activeSelected) return active.mid(0, shown);
    return inactive;
}

QList<Client> pickerResults(const QString &text, const QList<Client> &clients)
{
    QList<Client> results;
    for (const Client &client : clients) {
        if (clientMatchesSearch(text, client)) results.append(client);
    }
    std::stable_sort(results.begin(), results.end(),
        [](const Client &a, const Client &b) { return a.clientId < b.clientId; });
    return results;
}

// For year 2024 the document's "2024" moves to key "2022", "2023" to "2021" and "2022" to "2020",
// the keys the record decodes.
std::optional<ClientFinance> clientFinanceOfYear(const QJsonObject &document, int year)
{
    // The record's own keys name fixed years; the document's years are moved under them.
    QJsonObject shifted = document;
    const char *slots[] = {"2022", "2021", "2020"};
    // Cleared first, so that a year the document lacks leaves its slot empty: without this, a
    // document with no "2024" would show its real 2022 figures as those of 2024.
    for (const char *slot : slots)
        shifted.remove(QLatin1String(slot));
    bool any = false;
    for (int back = 0; back < 3; ++back) {
        // Read from the untouched document, since the copy has already lost its "2022" to "2020"
        // entries, which may be among the years wanted.
        const QJsonValue figures = document.value(QString::number(year - back));
        if (figures.isUndefined()) continue;
        shifted.insert(QLatin1String(slots[back]), figures);
        any = true;
    }
    if (!any) return std::nullopt;
    Result<ClientFinance> finance = fromJson<ClientFinance>(shifted);
    if (!finance) return std::nullopt;
    return std::move(finance).value();
}

} // namespace clientrules
