#pragma once

#include "model/result.h"

#include <QString>

class QObject;
class QTranslator;

// Loads Qt's own Chinese texts (the standard buttons, the file chooser) from the system's Qt
// translations, whatever the desktop's language: the whole interface is Chinese. The translator is
// owned by `owner`; none when the translations are not installed.
QTranslator *installQtChineseTranslations(QObject *owner);

// Dates, times and numbers written in the interface's language: the desktop's own Chinese variant
// when it speaks Chinese, else simplified Chinese ("2026/12/15", not "15 Dec 2026").
void useInterfaceLocale();

// Debug lines (user ids among them) stay out of the terminal in normal use; QT_LOGGING_RULES turns
// them on again, e.g. "vemor.*.debug=true;default.debug=true".
void quietDebugOutput();

// What the start-up box says when the database cannot be opened: what is wrong in words the user
// can act on, then the technical cause.
QString startupErrorText(const Error &error);
