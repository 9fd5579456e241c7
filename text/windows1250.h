// The single-byte code page of the user interface, Windows-1250 (Central European).
// The transmitter keeps the user note in it.
#pragma once

#include <QChar>
#include <QString>
#include <QtGlobal>

namespace tk4 {

// The code of `c` in Windows-1250; "?" (63) for a character the code page lacks.
quint8 toWindows1250(QChar c);
// The character of a Windows-1250 code. The five codes the code page leaves undefined
// (81, 83, 88, 90, 98 hex) map to the code point of the same number, so that a note read
// and written back keeps them.
QChar fromWindows1250(quint8 code);

QByteArray encodeWindows1250(const QString &text);
QString decodeWindows1250(const QByteArray &bytes);

// The code of the first character of `text`, 0 when it is empty.
quint8 str1ToZnak(const QString &text);

} // namespace tk4
