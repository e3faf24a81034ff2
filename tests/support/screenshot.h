#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QWidget>

namespace testsupport {

/// Saves the widget as "<name>.png" in the folder VEMOR_SCREENSHOT_DIR names, so the pages can be
/// looked at; does nothing when the variable is not set. False when the picture cannot be written.
inline bool saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("VEMOR_SCREENSHOT_DIR");
    if (dir.isEmpty()) return true;
    QDir().mkpath(dir);
    QCoreApplication::processEvents();
    return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace testsupport
