#pragma once

#include "model/enums.h"

#include <QString>
#include <optional>

struct MonthlyFisycalSummary;

// The fixed titles and explanations of the help panel's topics.
class HelpData {
public:
    // Empty for a topic without an entry.
    static QString title(Helptype topic);
    static QString text(Helptype topic);
};

struct HelpContent {
    QString title;
    QString text;

    bool operator==(const HelpContent &) const = default;
};

// What the help panel shows for a topic; the finance topics fill their formula with the month's
// figures (0 for each when no summary is given).
HelpContent helpContent(Helptype topic, const std::optional<MonthlyFisycalSummary> &figures);
