/*
 * Implements decimal floating-point arithmetic with up to 38 significant digits, rounding halves
 * away from zero. A value is a signed 128-bit coefficient times a power of ten, plus a NaN flag.
 * Parsing, multiplication, division and most additions compute an unsigned magnitude, a sign and
 * an exponent, then hand them to finish, which rounds, strips trailing zeros and checks the
 * exponent range. That gives each number a single stored form, and equality and hashing depend on
 * it. Intermediate results too large for 128 bits are held in Wide.
 */
#include "model/decimal.h"

#include <QHashFunctions>
#include <QVariant>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace {

using u128 = unsigned __int128;
using i128 = __int128;

// 10^38 is below 2^127, so a coefficient of this many digits fits a signed 128-bit integer and can
// be negated without overflow.
constexpr int kMaxDigits = 38;
// Places beyond this are only zero padding; the cap keeps a corrupt precision from allocating gigabytes.
constexpr int kMaxFixedPlaces = 1000;

// 10^38 is the largest power of ten an unsigned 128-bit integer holds, hence 39 entries, from 10^0
// to 10^38.
constexpr std::array<u128, 39> makePowers()
{
    std::array<u128, 39> t {};
    t[0] = 1;
    for (size_t i = 1; i < t.size(); ++i)
        t[i] = t[i - 1] * 10;
    return t;
}
constexpr std::array<u128, 39> kPow10 = makePowers();
// The largest power of ten that fits 64 bits, which lets Wide scale by 19 digits in one pass.
constexpr uint64_t kPow19 = 10000000000000000000ULL;

// Number of decimal digits of v (1 for zero); at most 39 for a 128-bit value.
int digitCount(u128 v)
{
    int n = 1;
    while (n < 39 && v >= kPow10[n])
        ++n;
    return n;
}

// Removes trailing zeros and raises the exponent to match, so 1200 with exponent 0 becomes 12 with
// exponent 2. Zero returns at once, because it stays divisible by ten and the loop would not end.
// Once the value fits 64 bits, the cheaper 64-bit division takes over.
u128 stripZeros(u128 c, long long &exponent)
{
    if (c == 0) return c;
    while (c > std::numeric_limits<uint64_t>::max() && c % 10 == 0) {
        c /= 10;
        ++exponent;
    }
    auto small = uint64_t(c);
    if (small == c) {
        while (small % 10 == 0) {
            small /= 10;
            ++exponent;
        }
        return small;
    }
    return c;
}

// Magnitude as decimal digits, most significant first.
std::string digitText(u128 v)
{
    char buf[48];
    char *end = buf + sizeof buf;
    char *p = end;
    do {
        *--p = char('0' + int(v % 10));
        v /= 10;
    } while (v != 0);
    return std::string(p, end);
}

} // namespace

// Unsigned scratch integer for intermediate results wider than 128 bits (up to about 10^115).
struct Decimal::Wide {
    // Six limbs make 384 bits. The largest user is addition, which shifts a 38-digit coefficient
    // by at most 76 places and so stays below 10^115.
    static constexpr int N = 6;
    std::array<uint64_t, N> limb {}; // least significant first

    static Wide from(u128 v)
    {
        Wide w;
        w.limb[0] = uint64_t(v);
        w.limb[1] = uint64_t(v >> 64);
        return w;
    }

    static Wide product(u128 a, u128 b)
    {
        const uint64_t x[2] = {uint64_t(a), uint64_t(a >> 64)};
        const uint64_t y[2] = {uint64_t(b), uint64_t(b >> 64)};
        Wide r;
        for (int i = 0; i < 2; ++i) {
            u128 carry = 0;
            for (int j = 0; j < 2; ++j) {
                // Cannot overflow: (2^64-1)^2 plus two further 64-bit values is at most 2^128-1.
                u128 p = u128(x[i]) * y[j] + r.limb[i + j] + carry;
                r.limb[i + j] = uint64_t(p);
                carry = p >> 64;
            }
            r.limb[i + 2] = uint64_t(carry);
        }
        return r;
    }

    bool isZero() const
    {
        return std::all_of(limb.begin(), limb.end(), [](uint64_t l) { return l == 0; });
    }
    bool fitsU128() const
    {
        return std::all_of(limb.begin() + 2, limb.end(), [](uint64_t l) { return l == 0; });
    }
    u128 toU128() const { return (u128(limb[1]) << 64) | limb[0]; }

    // A carry out of the top limb is lost, so callers must keep the product within 384 bits.
    void mulSmall(uint64_t m)
    {
        u128 carry = 0;
        for (auto &l : limb) {
            u128 p = u128(l) * m + carry;
            l = uint64_t(p);
            carry = p >> 64;
        }
    }
    // Works in steps of 19 digits: k = 40 multiplies by 10^19 twice and then by 10^2.
    void mulPow10(int k)
    {
        for (; k >= 19; k -= 19)
            mulSmall(kPow19);
        if (k > 0) mulSmall(uint64_t(kPow10[k]));
    }
    // Divides in place and returns the remainder. Working from the top limb down keeps rem below
    // d, so each partial quotient fits one limb.
    uint64_t divSmall(uint64_t d)
    {
        u128 rem = 0;
        for (int i = N - 1; i >= 0; --i) {
            u128 cur = (rem << 64) | limb[i];
            limb[i] = uint64_t(cur / d);
            rem = cur % d;
        }
        return uint64_t(rem);
    }
    // Quotient by a divisor below 2^127 (every coefficient is), remainder dropped.
    Wide dividedBy(u128 d) const
    {
        if (uint64_t(d) == d) {
            Wide q = *this;
            q.divSmall(uint64_t(d));
            return q;
        }
        Wide q;
        // Binary long division, one bit at a time. rem stays below d, which is under 2^127, so the
        // shift cannot push a bit out.
        u128 rem = 0;
        for (int bit = N * 64 - 1; bit >= 0; --bit) {
            rem = (rem << 1) | ((limb[bit / 64] >> (bit % 64)) & 1);
            if (rem >= d) {
                rem -= d;
                q.limb[bit / 64] |= uint64_t(1) << (bit % 64);
            }
        }
        return q;
    }
    void addSmall(uint64_t v)
    {
        for (auto &l : limb) {
            l += v;
            // An unsigned sum smaller than its addend has wrapped. In that case a carry of 1 moves
            // on to the next limb.
            if (l >= v) return;
            v = 1;
        }
    }
    void add(const Wide &o)
    {
        u128 carry = 0;
        for (int i = 0; i < N; ++i) {
            u128 s = u128(limb[i]) + o.limb[i] + carry;
            limb[i] = uint64_t(s);
            carry = s >> 64;
        }
    }
    // Requires *this >= o.
    void sub(const Wide &o)
    {
        uint64_t borrow = 0;
        for (int i = 0; i < N; ++i) {
            uint64_t a = limb[i];
            uint64_t r = a - o.limb[i] - borrow;
            // A limb also borrows when both sides are equal and the limb below already borrowed.
            borrow = (a < o.limb[i] || (a == o.limb[i] && borrow)) ? 1 : 0;
            limb[i] = r;
        }
    }
    int compare(const Wide &o) const
    {
        for (int i = N - 1; i >= 0; --i) {
            if (limb[i] != o.limb[i]) return limb[i] < o.limb[i] ? -1 : 1;
        }
        return 0;
    }
    int digits() const
    {
        Wide t = *this;
        int n = 0;
        // Any value still in the loop has at least 39 digits, so dividing by 10^19 removes exactly
        // 19 of them. The rest is below 10^38 and is counted directly.
        while (!t.fitsU128() || t.toU128() >= kPow10[38]) {
            t.divSmall(kPow19);
            n += 19;
        }
        return n + digitCount(t.toU128());
    }
    // Drops the lowest `count` digits, rounding the rest half away from zero. Only the first dropped
    // digit decides: anything below it can never turn "less than half" into "at least half".
    void roundOff(int count)
    {
        // Needs count to be at least 1. All but the last of the dropped digits are cut off first,
        // then the final division by ten yields the deciding digit: 12349 with count 2 becomes
        // 1234, then 123 with remainder 4, so it stays 123.
        int k = count - 1;
        for (; k >= 19; k -= 19)
            divSmall(kPow19);
        if (k > 0) divSmall(uint64_t(kPow10[k]));
        if (divSmall(10) >= 5) addSmall(1);
    }
};

Decimal Decimal::finish(bool negative, const Wide &magnitude, long long exponent)
{
    if (magnitude.isZero()) return Decimal();
    Wide m = magnitude;
    const int n = m.digits();
    if (n > kMaxDigits) {
        // Rounding 39 nines carries up to 10^38, one digit too many. The 128-bit overload sends
        // that back here once more, and it leaves as 10^37 with the exponent raised by one.
        m.roundOff(n - kMaxDigits);
        exponent += n - kMaxDigits;
    }
    return finish(negative, m.toU128(), exponent);
}

// `magnitude` has at most 39 digits (10^38 after a rounding carry is allowed).
Decimal Decimal::finish(bool negative, u128 magnitude, long long exponent)
{
    if (magnitude >= kPow10[kMaxDigits]) return finish(negative, Wide::from(magnitude), exponent);
    u128 c = stripZeros(magnitude, exponent);
    // Zero drops its sign and exponent here, so there is no negative zero.
    if (c == 0) return Decimal();
    // Too fine an exponent is rounded onto the minExponent grid. With more places to drop than
    // digits, the value is under a tenth of the smallest unit and becomes zero. Otherwise, for 156
    // and a drop of 2, the division leaves 15, whose last digit 5 rounds the result up to 2.
    if (exponent < minExponent) {
        const long long drop = minExponent - exponent;
        if (drop > digitCount(c)) return Decimal();
        u128 q = c / kPow10[drop - 1];
        const bool up = q % 10 >= 5;
        q = q / 10 + (up ? 1 : 0);
        exponent = minExponent;
        // The carry can create new trailing zeros: 996 with one digit dropped becomes 100, which
        // is stored as 1 with the exponent raised by two.
        c = stripZeros(q, exponent);
        if (c == 0) return Decimal();
    }
    // Overflow turns into NaN, not infinity. The test uses the stripped exponent, so the outcome
    // does not depend on how the number was scaled.
    if (exponent > maxExponent) return nan();
    Decimal d;
    d.m_coefficient = negative ? -i128(c) : i128(c);
    d.m_exponent = int(exponent);
    return d;
}

u128 Decimal::magnitude() const
{
    return m_coefficient < 0 ? u128(-m_coefficient) : u128(m_coefficient);
}

Decimal::Decimal(int value)
    : Decimal(qint64(value))
{
}

Decimal::Decimal(qint64 value)
{
    // Widening before the negation matters for the lowest qint64, whose magnitude 2^63 has no
    // positive qint64 counterpart.
    const u128 mag = value < 0 ? u128(-i128(value)) : u128(value);
    *this = finish(value < 0, mag, 0);
}

Decimal Decimal::nan()
{
    Decimal d;
    d.m_nan = true;
    return d;
}

// Accepts an optional sign, digits with an optional point, and an optional exponent; ".5" and "5."
// are valid, while spaces and grouping marks are not. The whole text must match. A number too
// large for the range gives nullopt, one too small rounds to zero.
std::optional<Decimal> Decimal::fromString(QStringView text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    auto digitAt = [&](qsizetype at) -> int {
        const char16_t c = text[at].unicode();
        return (c >= u'0' && c <= u'9') ? int(c - u'0') : -1;
    };

    u128 coefficient = 0;
    int kept = 0;
    int roundDigit = -1; // first significant digit past the 38 kept ones
    long long exponent = 0;
    bool anyDigit = false;
    for (; i < n && digitAt(i) >= 0; ++i) {
        anyDigit = true;
        const int d = digitAt(i);
        // Leading zeros must not use up the 38 digits.
        if (kept == 0 && d == 0) continue;
        if (kept < kMaxDigits) {
            coefficient = coefficient * 10 + u128(d);
            ++kept;
        } else {
            if (roundDigit < 0) roundDigit = d;
            // An integer digit that is not kept still multiplies the value by ten, so the exponent
            // grows instead.
            ++exponent;
        }
    }
    if (i < n && text[i] == u'.') {
        ++i;
        for (; i < n && digitAt(i) >= 0; ++i) {
            anyDigit = true;
            const int d = digitAt(i);
            // Zeros before the first significant digit just shift the exponent. "0.0123" takes it
            // to -1 for the zero after the point, then to -4 over three kept digits, giving 123
            // with exponent -4.
            if (kept == 0 && d == 0) {
                --exponent;
            } else if (kept < kMaxDigits) {
                coefficient = coefficient * 10 + u128(d);
                ++kept;
                --exponent;
            } else if (roundDigit < 0) {
                roundDigit = d;
            }
        }
    }
    if (!anyDigit) return std::nullopt;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == u'-' || text[i] == u'+')) {
            expNegative = text[i] == u'-';
            ++i;
        }
        if (i >= n || digitAt(i) < 0) return std::nullopt;
        long long value = 0;
        for (; i < n && digitAt(i) >= 0; ++i) // saturates far beyond any representable exponent
            value = std::min(value * 10 + digitAt(i), 1'000'000'000'000LL);
        exponent += expNegative ? -value : value;
    }
    if (i != n) return std::nullopt;
    if (coefficient == 0) return Decimal();
    // May reach 10^38, which finish accepts and renormalizes.
    if (roundDigit >= 5) ++coefficient;
    Decimal result = finish(negative, coefficient, exponent);
    if (result.isNaN()) return std::nullopt;
    return result;
}

Decimal Decimal::fromDouble(double value)
{
    if (!std::isfinite(value)) return nan();
    char buf[64];
    // Without a precision, to_chars writes the shortest digits that read back as the same double,
    // so 0.1 becomes exactly 0.1 and not its long binary expansion.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return nan();
    return fromString(QString::fromLatin1(buf, end - buf)).value_or(nan());
}

std::optional<Decimal> Decimal::fromJson(const QJsonValue &value)
{
    if (!value.isDouble()) return std::nullopt;
    // Integers parsed from JSON text keep all 64 bits; going through double would lose some.
    const QVariant v = value.toVariant();
    if (v.typeId() == QMetaType::LongLong) return Decimal(v.toLongLong());
    const double d = value.toDouble();
    if (!std::isfinite(d)) return std::nullopt;
    return fromDouble(d);
}

bool Decimal::isNaN() const
{
    return m_nan;
}

bool Decimal::isZero() const
{
    return !m_nan && m_coefficient == 0;
}

bool Decimal::isNegative() const
{
    return !m_nan && m_coefficient < 0;
}

// Writes plain notation without an exponent: 12 with exponent 2 gives "1200", 12345 with exponent
// -2 gives "123.45", and 5 with exponent -3 gives "0.005".
QString Decimal::toString() const
{
    if (m_nan) return QStringLiteral("NaN");
    std::string digits = digitText(magnitude());
    std::string out;
    if (m_coefficient < 0) out += '-';
    if (m_exponent >= 0) {
        out += digits;
        if (m_coefficient != 0) out.append(size_t(m_exponent), '0');
    } else {
        const auto fraction = size_t(-m_exponent);
        if (digits.size() <= fraction) {
            out += "0.";
            out.append(fraction - digits.size(), '0');
            out += digits;
        } else {
            out.append(digits, 0, digits.size() - fraction);
            out += '.';
            out.append(digits, digits.size() - fraction);
        }
    }
    return QString::fromLatin1(out);
}

QString Decimal::toFixed(int places) const
{
    if (m_nan) return QStringLiteral("NaN");
    places = std::clamp(places, 0, kMaxFixedPlaces);
    const Decimal r = rounded(places);
    if (r.m_nan) return QStringLiteral("NaN");
    // The rounded value times 10^places as an integer text, then the point goes in.
    std::string digits = digitText(r.magnitude());
    // Rounding leaves an exponent of at least -places, so the count is not negative. For 1.5 with
    // two places, 15 with exponent -1 gains one zero and "150" becomes "1.50".
    if (r.m_coefficient != 0) digits.append(size_t(r.m_exponent + places), '0');
    // Guarantees a digit before the point: "5" with two places is padded to "005" and prints as
    // "0.05".
    if (digits.size() <= size_t(places)) digits.insert(0, size_t(places) + 1 - digits.size(), '0');
    std::string out;
    if (r.m_coefficient < 0) out += '-';
    out.append(digits, 0, digits.size() - size_t(places));
    if (places > 0) {
        out += '.';
        out.append(digits, digits.size() - size_t(places));
    }
    return QString::fromLatin1(out);
}

double Decimal::toDouble() const
{
    if (m_nan) return std::numeric_limits<double>::quiet_NaN();
    // Going through text leaves the rounding to from_chars, which picks the nearest double;
    // multiplying by a power of ten in floating point could round twice.
    const std::string text = digitText(magnitude()) + 'e' + std::to_string(m_exponent);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    Q_UNUSED(ptr);
    // from_chars leaves value untouched here. With at most 38 digits, overflow needs a positive
    // exponent and underflow a negative one, so its sign tells them apart.
    if (ec == std::errc::result_out_of_range) {
        const bool large = m_exponent > 0;
        value = large ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return m_coefficient < 0 ? -value : value;
}

// Cuts the fraction toward zero and saturates at the qint64 limits; NaN gives 0.
qint64 Decimal::toInt64() const
{
    if (m_nan || m_coefficient == 0) return 0;
    const bool negative = m_coefficient < 0;
    // The negative side reaches one further, to 2^63.
    const u128 limit
        = negative ? u128(std::numeric_limits<qint64>::max()) + 1 : u128(std::numeric_limits<qint64>::max());
    u128 whole;
    if (m_exponent >= 0) {
        // Up to 20 digits the product fits 128 bits and the table index stays in range; anything
        // longer is beyond qint64 anyway.
        if (digitCount(magnitude()) + m_exponent > 20)
            whole = limit;
        else
            whole = std::min(magnitude() * kPow10[m_exponent], limit);
    } else {
        whole = -m_exponent > kMaxDigits ? 0 : magnitude() / kPow10[-m_exponent];
    }
    whole = std::min(whole, limit);
    return negative ? qint64(-i128(whole)) : qint64(whole);
}

QJsonValue Decimal::toJson() const
{
    // JSON has no NaN, and fromJson turns this null into nullopt.
    if (m_nan) return QJsonValue(QJsonValue::Null);
    // Whole amounts that fit keep every digit as a JSON integer.
    if (m_exponent >= 0 && digitCount(magnitude()) + m_exponent <= 18) return QJsonValue(toInt64());
    return QJsonValue(toDouble());
}

// Negative places round left of the point: 1250 is stored as 125 with exponent 1, and rounded(-2)
// drops the 5, rounds 12 up to 13 and gives 1300.
Decimal Decimal::rounded(int places) const
{
    if (m_nan || m_coefficient == 0) return *this;
    const long long target = -static_cast<long long>(places);
    if (m_exponent >= target) return *this;
    const long long drop = target - m_exponent;
    const u128 mag = magnitude();
    // The value is then below a tenth of the target unit. The check also keeps the table index in
    // range.
    if (drop > digitCount(mag)) return Decimal();
    u128 q = mag / kPow10[drop - 1];
    const bool up = q % 10 >= 5;
    q = q / 10 + (up ? 1 : 0);
    return finish(m_coefficient < 0, q, target);
}

Decimal Decimal::abs() const
{
    return m_coefficient < 0 ? -*this : *this;
}

Decimal Decimal::operator-() const
{
    Decimal d = *this;
    d.m_coefficient = -d.m_coefficient;
    return d;
}

Decimal Decimal::operator+(const Decimal &other) const
{
    if (m_nan || other.m_nan) return nan();
    if (m_coefficient == 0) return other;
    if (other.m_coefficient == 0) return *this;
    const Decimal *hi = this;
    const Decimal *lo = &other;
    // Ensures hi has the larger exponent, so scaling it up brings both terms to lo's exponent
    // without losing digits.
    if (hi->m_exponent < lo->m_exponent) std::swap(hi, lo);
    const long long shift = static_cast<long long>(hi->m_exponent) - lo->m_exponent;
    // The smaller term then lies below half a unit of the 38th digit of any possible sum.
    if (shift > 2 * kMaxDigits) return *hi;
    // Tries plain 128-bit arithmetic first: 1.5 + 0.25 scales 15 to 150 and adds 25, giving 175
    // with exponent -2. On overflow or a sum of more than 38 digits, the wide path below repeats
    // the work exactly.
    if (shift <= kMaxDigits) {
        i128 scaled;
        i128 sum;
        if (!__builtin_mul_overflow(hi->m_coefficient, i128(kPow10[shift]), &scaled)
            && !__builtin_add_overflow(scaled, lo->m_coefficient, &sum)) {
            const u128 mag = sum < 0 ? u128(-sum) : u128(sum);
            if (mag < kPow10[kMaxDigits]) return finish(sum < 0, mag, lo->m_exponent);
        }
    }
    Wide a = Wide::from(hi->magnitude());
    a.mulPow10(int(shift));
    Wide b = Wide::from(lo->magnitude());
    const bool hiNegative = hi->m_coefficient < 0;
    const bool loNegative = lo->m_coefficient < 0;
    if (hiNegative == loNegative) {
        a.add(b);
        return finish(hiNegative, a, lo->m_exponent);
    }
    // sub cannot go below zero, so the smaller magnitude is taken from the larger and the result
    // has the sign of the larger.
    const int cmp = a.compare(b);
    if (cmp == 0) return Decimal();
    if (cmp > 0) {
        a.sub(b);
        return finish(hiNegative, a, lo->m_exponent);
    }
    b.sub(a);
    return finish(loNegative, b, lo->m_exponent);
}

Decimal Decimal::operator-(const Decimal &other) const
{
    return *this + -other;
}

Decimal Decimal::operator*(const Decimal &other) const
{
    if (m_nan || other.m_nan) return nan();
    if (m_coefficient == 0 || other.m_coefficient == 0) return Decimal();
    const bool negative = (m_coefficient < 0) != (other.m_coefficient < 0);
    const long long exponent = static_cast<long long>(m_exponent) + other.m_exponent;
    // The product is exact, at most 76 digits, so rounding happens once, in finish.
    return finish(negative, Wide::product(magnitude(), other.magnitude()), exponent);
}

Decimal Decimal::operator/(const Decimal &other) const
{
    if (m_nan || other.m_nan || other.m_coefficient == 0) return nan();
    if (m_coefficient == 0) return Decimal();
    const bool negative = (m_coefficient < 0) != (other.m_coefficient < 0);
    const u128 a = magnitude();
    const u128 b = other.magnitude();
    // Scale the dividend so the quotient has at least 39 digits: 38 kept and one to round on.
    const int scale = digitCount(b) + kMaxDigits + 1 - digitCount(a);
    Wide n = Wide::from(a);
    n.mulPow10(scale);
    const long long exponent = static_cast<long long>(m_exponent) - other.m_exponent - scale;
    return finish(negative, n.dividedBy(b), exponent);
}

Decimal &Decimal::operator+=(const Decimal &other)
{
    return *this = *this + other;
}

Decimal &Decimal::operator-=(const Decimal &other)
{
    return *this = *this - other;
}

Decimal &Decimal::operator*=(const Decimal &other)
{
    return *this = *this * other;
}

Decimal &Decimal::operator/=(const Decimal &other)
{
    return *this = *this / other;
}

// Comparing fields suffices because 1.50 and 1.5 are both stored as 15 with exponent -1. Unlike
// with double, NaN equals NaN.
bool Decimal::operator==(const Decimal &other) const
{
    return m_nan == other.m_nan && m_coefficient == other.m_coefficient && m_exponent == other.m_exponent;
}

// A total order usable for sorting: NaN equals itself and comes before every number.
std::strong_ordering Decimal::operator<=>(const Decimal &other) const
{
    if (m_nan || other.m_nan) {
        if (m_nan == other.m_nan) return std::strong_ordering::equal;
        return m_nan ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    const int signA = m_coefficient < 0 ? -1 : (m_coefficient > 0 ? 1 : 0);
    const int signB = other.m_coefficient < 0 ? -1 : (other.m_coefficient > 0 ? 1 : 0);
    if (signA != signB || signA == 0) return signA <=> signB;
    const u128 a = magnitude();
    const u128 b = other.magnitude();
    const int digitsA = digitCount(a);
    const int digitsB = digitCount(b);
    // Position of the leading digit decides first; with equal leading positions the exponents
    // differ by less than 38, so aligning stays within 128 bits.
    const long long leadA = static_cast<long long>(m_exponent) + digitsA;
    // 123 leads at position 3 and 9.5 at position 1, so 123 is larger without scaling. 1.5 and
    // 1.25 both lead at 1, so 15 is scaled to 150 and compared with 125.
    const long long leadB = static_cast<long long>(other.m_exponent) + digitsB;
    std::strong_ordering byMagnitude = leadA <=> leadB;
    if (byMagnitude == 0) {
        if (m_exponent >= other.m_exponent)
            byMagnitude = a * kPow10[m_exponent - other.m_exponent] <=> b;
        else
            byMagnitude = a <=> b * kPow10[other.m_exponent - m_exponent];
    }
    // For two negative numbers the larger magnitude is the smaller value, so the result is
    // reversed.
    return signA > 0 ? byMagnitude : 0 <=> byMagnitude;
}

size_t qHash(const Decimal &value, size_t seed) noexcept
{
    // Hashes the same fields that operator== compares, so equal values get equal hashes. Both must
    // change together.
    const auto c = static_cast<u128>(value.m_coefficient);
    return qHashMulti(seed, quint64(c), quint64(c >> 64), value.m_exponent, value.m_nan);
}
