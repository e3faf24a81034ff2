#include "app/appsetup.h"
#include "app/vemorapp.h"
#include "model/config.h"
#include "ui/style.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vemor"));
    QApplication::setApplicationName(QStringLiteral("VemorERP"));
    QApplication::setApplicationVersion(QStringLiteral(VEMOR_VERSION));
    quietDebugOutput();
    if (const Result<void> made = makeUserFilesPrivate(); !made) qWarning().noquote() << made.error().message;
    installQtChineseTranslations(&app);
    ui::installAppStyle();

    VemorApp vemor;
    const Result<void> started = vemor.start();
    if (!started) {
        QMessageBox::critical(nullptr, QStringLiteral("VemorERP"), startupErrorText(started.error()));
        return 1;
    }
    vemor.window()->show();
    return app.exec();
}
