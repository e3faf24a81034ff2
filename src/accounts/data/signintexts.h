#pragma once

#include <QString>

// What the sign-in page says about where the data is kept: in this computer's database file, or on
// the team's shared server.

// The line under the sign-in form, with what the network's state means for that place.
QString dataPlaceLine(bool onServer, bool reachable);
// The notice shown once on the first start: where the data is and what needs the network.
QString networkNoticeText(bool onServer);
