#include "app/vemorapp.h"
#include "ui/style.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

// Only what waiting cannot mend stops the start (a server that is merely away is waited for); the
// technical cause follows the words, its password already taken out.
QString startFailureText(const Error &error)
{
    QString what;
    switch (error.code) {
    case ErrorCode::Unauthenticated:
        what = QStringLiteral(
            "数据库服务器拒绝登录：用户名或密码不正确（请检查设置中的 databaseUri 与 ~/.pgpass）。");
        break;
    case ErrorCode::NotFound:
        what = QStringLiteral("数据库服务器上没有设置中指定的数据库或用户。");
        break;
    case ErrorCode::PermissionDenied:
        what = QStringLiteral("没有权限：服务器不允许本机连接，或数据文件不可写。");
        break;
    case ErrorCode::FailedPrecondition:
        what = QStringLiteral("无法建立安全连接，或数据库的设置与本程序不符（TLS、证书或版本）。");
        break;
    case ErrorCode::ResourceExhausted:
        what = QStringLiteral("磁盘已满，无法打开数据库。");
        break;
    default:
        what = QStringLiteral("无法打开数据库。");
        break;
    }
    return QStringLiteral("%1\n\n原因：%2").arg(what, error.message);
}

} // namespace

// vemor --set-up-server OWNER-ADDRESS MEMBER-LOGIN, the members' password on standard input.
int setUpServer(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(
            stderr, "usage: %s --set-up-server OWNER-ADDRESS MEMBER-LOGIN < member-password\n", argv[0]);
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    const Result<void> done = setUpSharedServer(QString::fromLocal8Bit(argv[2]),
        QString::fromLocal8Bit(argv[3]), QByteArray::fromStdString(password));
    if (!done) {
        std::fprintf(stderr, "%s\n", qPrintable(done.error().message));
        return 1;
    }
    std::fprintf(stdout, "The shared database is set up; members connect as %s.\n", argv[3]);
    return 0;
}

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--set-up-server") == 0) return setUpServer(argc, argv);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Vemor"));
    QApplication::setApplicationName(QStringLiteral("VemorERP"));
    QApplication::setApplicationVersion(QStringLiteral(VEMOR_VERSION));
    ui::installAppStyle();

    VemorApp vemor;
    const Result<void> started = vemor.start();
    if (!started) {
        QMessageBox::critical(nullptr, QStringLiteral("VemorERP"), startFailureText(started.error()));
        return 1;
    }
    vemor.window()->show();
    return app.exec();
}
