#pragma once

#include <QPixmap>

class QLabel;

namespace payments {

// The payment provider's mark at `side` points, sharp on high-density screens; `invertInDark`
// inverts its colours while the dark scheme is on, as the headers show it.
QPixmap providerMark(int side, bool invertInDark = false);
QLabel *providerMarkLabel(int side, bool invertInDark = false);

} // namespace payments
