/*
 * Gives a CSV dialect its name and characters; any value but Czech counts as Plain.
 */
#include "csvdialect.h"

namespace tk4 {

QString csvDialectName(CsvDialect dialect)
{
    return dialect == CsvDialect::Czech ? QStringLiteral("CSV pro český tabulkový procesor")
                                        : QStringLiteral("CSV prosté");
}

char csvSeparator(CsvDialect dialect)
{
    return dialect == CsvDialect::Czech ? ';' : ',';
}

char csvDecimalSeparator(CsvDialect dialect)
{
    // Must differ from csvSeparator, or 1,5 would split into two fields.
    return dialect == CsvDialect::Czech ? ',' : '.';
}

QByteArray csvByteOrderMark(CsvDialect dialect)
{
    // Three bytes, without the literal's closing zero.
    return dialect == CsvDialect::Czech ? QByteArrayLiteral("\xEF\xBB\xBF") : QByteArray();
}

} // namespace tk4
