#pragma once

#include <QString>

// Fresh identifiers and the clock reading used by record defaults.

// Upper-case hyphenated UUID text, 36 characters.
QString newUuidText();

// A courier label id: the first 20 hex digits of a new UUID, upper case, no hyphens.
QString newLabelId();

// Current time in whole seconds since 1970.
qint64 nowSeconds();
