#pragma once

#include "model/serverkey.h"

#include <QString>

// What the sign-in page says about where the data is kept: in this computer's database file, or on
// the team's shared server.

// The line under the sign-in form, with what the network's state means for that place; a server
// that answers but keeps the copy out (\a refusal) is said to, not taken for a network failure.
QString dataPlaceLine(bool onServer, bool reachable, ServerRefusal refusal = ServerRefusal::None);
// The notice shown once on the first start: where the data is and what needs the network.
QString networkNoticeText(bool onServer);
