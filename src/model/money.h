#pragma once

#include "model/decimal.h"
#include "model/moneyformat.h"

// Money amounts are Decimal: exact, compared by value, coded as plain JSON numbers by the record coder,
// and rounded only where an operation says so, halves away from zero.

// Places of most computed amounts and of every monthly finance figure.
inline constexpr int moneyPlaces = 2;
// Places of the exchange rates shown in the rate picker.
inline constexpr int ratePlaces = 3;
