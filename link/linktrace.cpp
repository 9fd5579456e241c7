/*
 * Defines the trace categories, which stay silent below warnings until a rule enables them, and
 * formats bytes as spaced upper-case hex.
 */
#include "linktrace.h"

namespace tk4 {

Q_LOGGING_CATEGORY(linkTrace, "tk4.link", QtWarningMsg)
Q_LOGGING_CATEGORY(wireTrace, "tk4.link.wire", QtWarningMsg)
Q_LOGGING_CATEGORY(networkTrace, "tk4.network", QtWarningMsg)

QString traceHex(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("(none)");
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace tk4
