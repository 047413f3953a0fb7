/*
 * Turns a LocalAddressChoice into lines of text, each Chinese line followed by its English gloss.
 * Reason maps the choice's reason to such a pair, and Where names the address together with its
 * interface. AddressLines joins these into two lines, or four when Setup.ini named an address or
 * interface that the host does not have.
 */
#include "AddressText.h"

#include "GbkText.h"

namespace {

struct Gloss {
    QString zh;
    QString en;
};

// LoopbackOnly leaves the switch by break and gets the text after it, as does any value the switch
// does not list, so every call returns a gloss.
Gloss Reason(AddressReason reason)
{
    switch (reason) {
    case AddressReason::SetupKey:
        return {QStringLiteral("Setup.ini 的 [Network] Address 指定"),
                QStringLiteral("named by [Network] Address in Setup.ini")};
    case AddressReason::DefaultRoute:
        return {QStringLiteral("默认路由所在的接口"),
                QStringLiteral("the interface of the default route")};
    case AddressReason::HostName:
        return {QStringLiteral("主机名解析到的地址"),
                QStringLiteral("the address the host name resolves to")};
    case AddressReason::Ranking:
        return {QStringLiteral("按接口排序最优先, 隧道和虚拟网桥靠后"),
                QStringLiteral("first of the interfaces by rank; tunnels and virtual bridges "
                               "come last")};
    case AddressReason::OnlyInterface:
        return {QStringLiteral("唯一的网络接口"), QStringLiteral("the only network interface")};
    case AddressReason::LoopbackOnly:
        break;
    }
    return {QStringLiteral("没有别的网络接口, 只能用本机回环"),
            QStringLiteral("loopback only, there is no other network interface")};
}

QString Where(const LocalAddressChoice& c)
{
    const QString address = QString::fromStdString(c.address);
    return c.interfaceName.empty()
               ? address
               : QStringLiteral("%1 (%2)").arg(address, QString::fromStdString(c.interfaceName));
}

} // namespace

QStringList AddressLines(const std::string& inUse, const LocalAddressChoice& now)
{
    const Gloss why = Reason(now.reason);
    QStringList lines;
    // Equal strings mean the address in use is also the one chosen now, so one pair is enough;
    // otherwise each line names the earlier address first, then the current choice and its reason.
    if (inUse == now.address) {
        lines << QStringLiteral("本机地址 %1: %2").arg(Where(now), why.zh)
              << QStringLiteral("Address %1: %2").arg(Where(now), why.en);
    } else {
        const QString used = QString::fromStdString(inUse);
        lines << QStringLiteral("本机地址 %1, 较早选定; 现在会选 %2: %3").arg(used, Where(now), why.zh)
              << QStringLiteral("Address %1, chosen earlier; the choice now is %2: %3")
                     .arg(used, Where(now), why.en);
    }
    // Only a non-empty unmatchedKey adds this second pair, so the result holds two or four lines.
    // The key is shown as Setup.ini holds it, passed through FromGbk.
    if (!now.unmatchedKey.empty()) {
        const QString key = FromGbk(now.unmatchedKey);
        lines << QStringLiteral("Setup.ini 的 [Network] Address=%1 不是本机的地址或接口, 已自动选择")
                     .arg(key)
              << QStringLiteral("[Network] Address=%1 in Setup.ini is no address or interface of "
                                "this computer; chosen automatically")
                     .arg(key);
    }
    return lines;
}
