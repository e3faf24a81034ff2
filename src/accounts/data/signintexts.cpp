/*
 * Composes the sign-in page's sentences on where the data is kept, adding network advice.
 */
#include "accounts/data/signintexts.h"

namespace {

QString place(bool onServer)
{
    return onServer ? QStringLiteral("VemorERP的数据保存在团队服务器上")
                    : QStringLiteral("VemorERP的数据保存在本机");
}

} // namespace

// Reachability is tested first, so a refusal counts only while unreachable, and only for a server.
// Otherwise the advice names the server or the general network.
QString dataPlaceLine(bool onServer, bool reachable, ServerRefusal refusal)
{
    if (reachable) return place(onServer);
    if (onServer && refusal != ServerRefusal::None)
        return place(onServer) + u'\n' + serverRefusalText(refusal);
    return place(onServer)
        + (onServer ? QStringLiteral("\n当前无法连接团队服务器，请检查网络")
                    : QStringLiteral("\n当前网络连接失败，需联网的功能暂不可用"));
}

QString networkNoticeText(bool onServer)
{
    return place(onServer)
        + QStringLiteral("。付款二维码、快递下单、图片上传等服务需要联网，如当前网络无法访问这些服务，需先自"
                         "行对网络进行“适当”设置后使用");
}
