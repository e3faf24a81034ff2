#pragma once

#include <QString>

// Why a copy asks the person for the team server's key: it has none, the server no longer takes the
// one it kept (the administrator changed it), or the server refused the one just typed.
enum class ServerKeyAsk { Missing, Changed, Wrong };

// What a person reads when they go on without the key: what is missing and whom to ask.
QString serverKeyMissingText(ServerKeyAsk why);
