#include "app/appsetup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QStringList>
#include <QTranslator>

namespace {

// Qt 6 asks for the names of file kinds ("Folder", "Drive", …) under the icon provider's context,
// which its Chinese translations of this version still keep under the file dialog's: they are
// looked up there.
class MovedQtTexts : public QTranslator {
public:
    MovedQtTexts(const QTranslator &qt, QObject *parent)
        : QTranslator(parent)
        , m_qt(qt)
    {
    }

    QString translate(const char *context, const char *sourceText, const char *, int n) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
        return m_qt.translate("QFileDialog", sourceText, nullptr, n);
    }

    bool isEmpty() const override { return false; }

private:
    const QTranslator &m_qt;
};

} // namespace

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
    // Goes with the translator it reads.
    QCoreApplication::installTranslator(new MovedQtTexts(*translator, translator));
    return translator;
}

void useInterfaceLocale()
{
    const QLocale desktop = QLocale::system();
    QLocale::setDefault(
        desktop.language() == QLocale::Chinese ? desktop : QLocale(QLocale::Chinese, QLocale::China));
}

void quietDebugOutput()
{
    // The environment's rules are applied after these, so they still win.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\nvemor.*.debug=false"));
}

QString startupErrorText(const Error &error)
{
    QString what;
    switch (error.code) {
    case ErrorCode::PermissionDenied:
        what = QStringLiteral("数据库文件不可写，请检查该文件及其所在文件夹的权限后再启动。");
        break;
    case ErrorCode::ResourceExhausted:
        what = QStringLiteral("磁盘空间已满，请清理磁盘后再启动。");
        break;
    // A shared server that is merely away is waited for; these are what waiting cannot mend.
    case ErrorCode::Unauthenticated:
        what = QStringLiteral("数据库服务器拒绝登录：团队服务器的密钥不正确或未输入（请向管理员索取），"
                              "或设置中 databaseUri 的用户名与 ~/.pgpass 中的密码不正确。");
        break;
    case ErrorCode::NotFound:
        what = QStringLiteral("数据库服务器上没有设置中指定的数据库或用户。");
        break;
    case ErrorCode::FailedPrecondition:
        what = QStringLiteral(
            "无法与数据库服务器建立安全连接，或服务器上的数据库与本程序不符（TLS、证书或版本）。");
        break;
    case ErrorCode::DataLoss:
        what = QStringLiteral("数据库文件已损坏，或不是 VemorERP 的数据库文件。");
        break;
    default:
        what = QStringLiteral("无法打开数据库。");
        break;
    }
    // libpq's own advice for a certificate it cannot check is to stop checking it, which would let
    // an impostor read the passwords: the safe fix is said instead.
    QStringList cause = error.message.split(u'\n');
    cause.removeIf([](const QString &line) { return line.startsWith(u"Either provide the file"); });
    if (error.message.contains(u"root certificate file"))
        what += QStringLiteral(
            "\n请将数据库服务器的证书复制到本机的 ~/.postgresql/root.crt（见 README 共用数据库第 4 步），"
            "不要关闭证书校验。");
    else if (error.message.contains(u"does not match host name"))
        what += QStringLiteral(
            "\n设置中数据库地址里的服务器名称须与服务器证书中的名称一致（见 README 共用数据库第 2 步）。");
    return what + QStringLiteral("\n\n") + cause.join(u'\n');
}
