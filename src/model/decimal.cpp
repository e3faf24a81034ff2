#include "decimal.h"
// Placeholder until the real implementation lands.
Decimal::Decimal(int v) : m_coefficient(v) {}
Decimal::Decimal(qint64 v) : m_coefficient(v) {}
bool Decimal::operator==(const Decimal &o) const { return m_coefficient == o.m_coefficient; }
size_t qHash(const Decimal &v, size_t seed) noexcept { return ::qHash(qint64(v.m_coefficient), seed); }
