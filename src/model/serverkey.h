#pragma once

#include "model/result.h"

#include <QString>

// Why a copy asks the person for the team server's key: it has none, the server no longer takes the
// one it kept (the administrator changed it), or the server refused the one just typed.
enum class ServerKeyAsk { Missing, Changed, Wrong };

// What a person reads when they go on without the key: what is missing and whom to ask.
QString serverKeyMissingText(ServerKeyAsk why);

// Why a shared server that answers keeps this copy out: the shared login wants the team's key (the
// copy has none, or the administrator changed it), or the signed-in person's own login was shut by
// the administrator. None while the copy gets in, and while the server is only away.
enum class ServerRefusal { None, KeyMissing, KeyChanged, LoginClosed };

// What the person reads about it; empty for None.
QString serverRefusalText(ServerRefusal refusal);

// What a step that needs the server says while the copy works without it: \a whenAway (the server
// or the network is away and comes back), or, once the server shut the person's login, the
// account's own words, since waiting does not mend that.
QString notConnectedText(ServerRefusal refusal, const QString &whenAway);

// The error of a step that needs the server while the person's login is shut: Unavailable, as any
// step without the server, told as the account's (failureReason()) rather than as a server away.
Error loginClosedError(const QString &detail);
bool isLoginClosed(const Error &error);

// Whether the shared login takes its server key once the administrator's setup is done.
struct ServerKeyCheck {
    enum class Outcome {
        // A connection made with the key after the setup got in.
        SignsIn,
        // An older setup gave the key and did not keep it: the setup had none to try.
        Unknown,
        // The server refused the key, or the connection failed: see the message.
        Refused,
    };
    Outcome outcome = Outcome::Unknown;
    QString message;
};
