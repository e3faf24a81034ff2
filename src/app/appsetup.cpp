#include "app/appsetup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

QTranslator *installQtChineseTranslations(QObject *owner)
{
    auto *translator = new QTranslator(owner);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

void quietDebugOutput()
{
    // The environment's rules are applied after these, so they still win.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\nvemor.*.debug=false"));
}
