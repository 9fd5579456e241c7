// The trace a user can switch on, for the link and the network ports: logging categories,
// off but for warnings unless a rule switches them on (QT_LOGGING_RULES="tk4.link*=true",
// tk4ctl --trace). The line monitor is the window's view of the same attempts.
//
//   tk4.link       each attempt of each exchange: the device, the command, the address and
//                  count, the operation, the outcome and the times; refused exchanges
//   tk4.link.wire  each attempt's request and answer in hex, and bytes no attempt waited for
//   tk4.network    network ports: connection, tries after a refusal, the Telnet and RFC 2217
//                  negotiation, a kept connection taken up again, failures and losses
#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

namespace tk4 {

Q_DECLARE_LOGGING_CATEGORY(linkTrace)
Q_DECLARE_LOGGING_CATEGORY(wireTrace)
Q_DECLARE_LOGGING_CATEGORY(networkTrace)

// "FF FF 82 3A", or "(none)" for no bytes.
QString traceHex(const QByteArray &bytes);

} // namespace tk4
