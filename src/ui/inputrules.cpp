/*
 * Holds the stateless text rules behind the input fields: when the tracking button shows, how
 * whole numbers are read, and how money is formatted and edited. A money edit is filtered by
 * applyCurrencyEdit, then currencyAmount reads it with readCurrency and rounds it by way of
 * formatCurrency. That rounding works on the decimal digits as text, without binary floating
 * point.
 */
#include "ui/inputrules.h"

#include <QTextBoundaryFinder>
#include <limits>

namespace ui {

namespace {

int graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QString groupThousands(const QString &digits)
{
    QString out;
    const int n = digits.size();
    for (int i = 0; i < n; ++i) {
        // A comma goes in where the digits left are a multiple of three: "1234567" gets them
        // before the 2 and the 5.
        if (i > 0 && (n - i) % 3 == 0) out += u',';
        out += digits[i];
    }
    return out;
}

// Adds one to a string of decimal digits, returning the carry-extended text.
QString incrementDigits(QString digits)
{
    // A 9 turns to 0 and carries left: "199" gives "200", while "999" runs off the front and gives
    // "1000".
    for (int i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] == u'9') {
            digits[i] = u'0';
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
    }
    return QStringLiteral("1") + digits;
}

} // namespace

bool trackingButtonVisible(const QString &text, const QString &logisticProvider)
{
    // This provider gets the button whatever the text holds, even when it is empty. Otherwise "SF"
    // must occur in capitals, in a text of at least 14 characters.
    if (logisticProvider == u"DHL") return true;
    return text.contains(u"SF") && graphemeCount(text) > 13;
}

std::optional<qint64> parseInteger(const QString &text)
{
    QStringView digits(text);
    bool negative = false;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty()) return std::nullopt;
    // Accumulated on the negative side so that the minimum value reads too.
    qint64 value = 0;
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    for (QChar c : digits) {
        if (!isDigit(c)) return std::nullopt;
        const int digit = c.unicode() - u'0';
        // Checked before the multiplication, since signed overflow is undefined. At
        // -922337203685477580 a next digit of 8 still fits and gives the minimum, while 9 is
        // refused.
        if (value < (min + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so it cannot be negated.
        if (value == min) return std::nullopt;
        value = -value;
    }
    return value;
}

qint64 integerCommit(const QString &text)
{
    if (text.isEmpty()) return 0;
    return parseInteger(text).value_or(0);
}

QString formatCurrency(const Decimal &value)
{
    if (value.isNaN()) return {};
    const QString plain = value.toString();
    const bool negative = plain.startsWith(u'-');
    const QString unsignedText = negative ? plain.mid(1) : plain;
    const int point = unsignedText.indexOf(u'.');
    QString whole = point < 0 ? unsignedText : unsignedText.left(point);
    QString fraction = point < 0 ? QString() : unsignedText.mid(point + 1);
    if (whole.isEmpty()) whole = QStringLiteral("0");
    if (fraction.size() > 2) {
        const QChar next = fraction[2];
        bool restNonZero = false;
        for (int i = 3; i < fraction.size(); ++i)
            restNonZero = restNonZero || fraction[i] != u'0';
        // Whole and fraction are joined so that a carry crosses the point: 9.999 becomes "999",
        // then "1000", split again into "10" and "00".
        QString kept = whole + fraction.left(2);
        const int lastKept = kept.back().unicode() - u'0';
        // Halves go to the even digit: 2.345 gives 2.34 and 2.355 gives 2.36, but 2.3451 gives
        // 2.35 because more follows the 5.
        const bool roundUp = next > u'5' || (next == u'5' && (restNonZero || lastKept % 2 == 1));
        if (roundUp) kept = incrementDigits(kept);
        whole = kept.left(kept.size() - 2);
        fraction = kept.right(2);
    }
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    if (whole.isEmpty()) whole = QStringLiteral("0");
    QString out = groupThousands(whole);
    if (!fraction.isEmpty()) out += u'.' + fraction;
    // A value that rounds to zero shows no sign.
    const bool zero = whole == u"0" && fraction.isEmpty();
    return negative && !zero ? QStringLiteral("-") + out : out;
}

std::optional<Decimal> readCurrency(const QString &text)
{
    int points = 0;
    int digits = 0;
    for (QChar c : text) {
        if (c == u'.')
            ++points;
        else if (isDigit(c))
            ++digits;
        else
            return std::nullopt;
    }
    if (points > 1 || digits == 0) return std::nullopt;
    QString normalized = text;
    // Half-typed numbers read too: ".5" becomes "0.5" and "12." becomes "12". A lone point has no
    // digit and was refused above.
    if (normalized.startsWith(u'.')) normalized.prepend(u'0');
    if (normalized.endsWith(u'.')) normalized.chop(1);
    return Decimal::fromString(normalized);
}

Decimal currencyAmount(const QString &editingText)
{
    QString shown = QStringLiteral("0");
    if (const auto number = readCurrency(editingText)) {
        // Going through formatCurrency makes the amount match the formatted display: "2.345"
        // commits 2.34.
        const QString formatted = formatCurrency(*number);
        if (!formatted.isEmpty()) shown = formatted;
    }
    shown.remove(u',');
    const auto amount = Decimal::fromString(shown);
    return amount ? amount->rounded(2) : Decimal();
}

CurrencyEdit applyCurrencyEdit(const QString &previousEditingText, const QString &newText)
{
    QString filtered;
    for (QChar c : newText) {
        if (isDigit(c) || c == u'.') filtered += c;
    }
    QString editing = filtered;
    if (filtered.count(u'.') > 1) {
        // The surplus is cut from the end if that leaves at most one point: "12.5." goes back to
        // "12.5". A point put inside, as in "1.2.5", would leave "1.2.", so the previous text
        // returns.
        const qsizetype added = filtered.size() - previousEditingText.size();
        const QString cut = added > 0 ? filtered.left(filtered.size() - added) : QString();
        editing = added > 0 && cut.count(u'.') <= 1 ? cut : previousEditingText;
    }
    return {editing, currencyAmount(editing)};
}

} // namespace ui
