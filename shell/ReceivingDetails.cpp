/*
 * Formats the receive counts as six lines for the about box's details. Each line gives a Chinese
 * label, the number, and an English gloss in parentheses.
 */
#include "ReceivingDetails.h"

#include "CSourceCheck.h"

QString ReceivingDetails(const ReceiveCounts& c)
{
    const auto n = [](uint64_t v) { return QString::number(v); };
    // Each arg call fills the lowest placeholders still left: first %1, then %2 to %4, then both
    // %5 with MAX_USERS, then %6 and %7.
    return QStringLiteral("接收端口的套接字: %1 (sockets sharing the port)\n"
                          "队列已满丢弃: %2 (dropped, queue full)\n"
                          "系统缓冲区已满丢弃: %3 (dropped by the kernel, buffer full)\n"
                          "来源地址不符丢弃: %4 (dropped, not sent from the speaker's address)\n"
                          "超出每个地址%5个用户丢弃: %6 (dropped, over %5 users per address)\n"
                          "接收出错后恢复: %7 (receive errors recovered from)")
        .arg(c.sockets)
        .arg(n(c.queueDropped), n(c.kernelDropped), n(c.forged))
        .arg(int(CSourceCheck::MAX_USERS))
        .arg(n(c.overLimit), n(c.failures));
}
