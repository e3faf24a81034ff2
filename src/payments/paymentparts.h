#pragma once

#include "ui/colors.h"

#include <QFrame>
#include <QString>

namespace payments {

// The thin rule between the sections of the payment screens.
inline QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1").arg(ui::namedColor(u"bg2").name()));
    return line;
}

} // namespace payments
