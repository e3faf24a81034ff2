#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <compare>
#include <optional>

// Exact base-10 money value: a signed coefficient of up to 38 significant digits and a decimal
// exponent. Arithmetic is exact where the result fits in 38 digits; division and results that need
// more digits round to 38 significant digits, halves away from zero.
//
// Division by zero, and any arithmetic on a "not a number" value, yields the not-a-number state
// instead of crashing. NaN compares equal to NaN and below every number, so records stay totally
// ordered and hashable; it encodes to JSON as null (which strict decoding then rejects).
class Decimal {
public:
    Decimal() = default; // zero
    Decimal(int value);
    Decimal(qint64 value);

    static Decimal nan();

    // Locale-free: optional sign, digits with an optional '.' (".5" and "5." read too), optional
    // exponent ("1e-3"); no grouping separators, no surrounding blanks. Too many significant digits
    // round to 38.
    // A number too large for the exponent range gives no value; one too small reads as 0.
    static std::optional<Decimal> fromString(QStringView text);
    // The shortest decimal text that reads back as the same double (0.1 -> 0.1, not 0.1000…01).
    static Decimal fromDouble(double value);
    // A JSON number; anything else (including null and numeric strings) is rejected.
    static std::optional<Decimal> fromJson(const QJsonValue &value);

    bool isNaN() const;
    bool isZero() const;
    bool isNegative() const;

    // Plain text without exponent or trailing zeros after the point: "1.5", "-0.25", "1200".
    QString toString() const;
    // Fixed number of places after the point, rounded halves away from zero: toFixed(2) of 1.005 is "1.01".
    // Negative places count as 0; more than 1000 as 1000.
    QString toFixed(int places) const;
    double toDouble() const;
    // Whole part, truncated toward zero; 0 for NaN; saturates at the qint64 limits.
    qint64 toInt64() const;
    QJsonValue toJson() const;

    // Rounded to `places` digits after the point, halves away from zero (negative places round to tens…).
    Decimal rounded(int places) const;
    Decimal abs() const;

    Decimal operator-() const;
    Decimal operator+(const Decimal &other) const;
    Decimal operator-(const Decimal &other) const;
    Decimal operator*(const Decimal &other) const;
    Decimal operator/(const Decimal &other) const;
    Decimal &operator+=(const Decimal &other);
    Decimal &operator-=(const Decimal &other);
    Decimal &operator*=(const Decimal &other);
    Decimal &operator/=(const Decimal &other);

    // By value: 1.5 == 1.50.
    bool operator==(const Decimal &other) const;
    std::strong_ordering operator<=>(const Decimal &other) const;

    // Limits of the exponent of the normalised coefficient; wide enough for every finite double.
    // Results beyond the top are NaN, results below the bottom round toward zero.
    static constexpr int maxExponent = 512;
    static constexpr int minExponent = -512;

private:
    struct Wide;
    friend size_t qHash(const Decimal &value, size_t seed) noexcept;

    static Decimal finish(bool negative, const Wide &magnitude, long long exponent);
    static Decimal finish(bool negative, unsigned __int128 magnitude, long long exponent);
    unsigned __int128 magnitude() const;

    // Normalised: no trailing zeros in the coefficient, zero has exponent 0, so equal values have
    // equal members.
    __int128 m_coefficient = 0;
    int m_exponent = 0;
    bool m_nan = false;
};

// Equal values hash equally (1.5 and 1.50 alike).
size_t qHash(const Decimal &value, size_t seed = 0) noexcept;
