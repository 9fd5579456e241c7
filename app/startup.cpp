#include "startup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace tk4 {

std::unique_ptr<QTranslator> setUpApplication(const QString &version)
{
    QCoreApplication::setApplicationName(QStringLiteral("TK4_KONF"));
    QCoreApplication::setApplicationVersion(version);

    // The user interface is Czech, the standard buttons of the message boxes too.
    auto qtTexts = std::make_unique<QTranslator>();
    if (qtTexts->load(QLocale(QLocale::Czech, QLocale::CzechRepublic), QStringLiteral("qtbase"),
                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts.get());
    return qtTexts;
}

} // namespace tk4
