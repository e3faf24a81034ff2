/*
 * Lets the shared enumerations serve as QHash and QSet keys. Each overload hands its value and
 * seed to one of two templates, picked by the kind of EnumInfo table the enumeration has: a raw
 * text list or a case count. Nothing here keeps state.
 */
#include "model/enums.h"

#include <QHashFunctions>

namespace {

// Hashes a view into the static raw table, so no QString is allocated. The value must be a
// declared case, since it indexes that table unchecked.
template<TextEnum E> size_t hashText(E value, size_t seed) noexcept
{
    return qHash(rawValueView(value), seed);
}

// Hashes the case position, which is also the raw value.
template<IntEnum E> size_t hashInt(E value, size_t seed) noexcept
{
    return qHash(rawValue(value), seed);
}

} // namespace

size_t qHash(ToastState value, size_t seed) noexcept
{
    return hashText(value, seed);
}

size_t qHash(Tab value, size_t seed) noexcept
{
    return hashInt(value, seed);
}

size_t qHash(Helptype value, size_t seed) noexcept
{
    return hashText(value, seed);
}

size_t qHash(ReportType value, size_t seed) noexcept
{
    return hashText(value, seed);
}

size_t qHash(ReportSortType value, size_t seed) noexcept
{
    return hashText(value, seed);
}

size_t qHash(receiptType value, size_t seed) noexcept
{
    return hashText(value, seed);
}

size_t qHash(documentTaxTypes value, size_t seed) noexcept
{
    return hashText(value, seed);
}

size_t qHash(documentExt value, size_t seed) noexcept
{
    return hashText(value, seed);
}

size_t qHash(FeatureType value, size_t seed) noexcept
{
    return hashText(value, seed);
}

size_t qHash(indexModuleType value, size_t seed) noexcept
{
    return hashText(value, seed);
}

size_t qHash(IsActive value, size_t seed) noexcept
{
    return hashInt(value, seed);
}

size_t qHash(SelectMode value, size_t seed) noexcept
{
    return hashInt(value, seed);
}
