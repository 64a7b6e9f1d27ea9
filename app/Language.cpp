/*
 * Keeps the Russian translator installed in the application only while Russian is active; any
 * other language number counts as English.
 */
#include "app/Language.h"

#include "core/Errors.h"

#include <QCoreApplication>

TLangDispatcher::TLangDispatcher() = default;

TLangDispatcher::~TLangDispatcher()
{
    // The application must not keep pointing at russian_ once it is destroyed.
    if (active_ == kRussian)
        QCoreApplication::removeTranslator(&russian_);
}

void TLangDispatcher::SetActiveLanguage(int language)
{
    if (language != kRussian)
        language = kEnglish;
    if (language == active_)
        return;
    if (language == kRussian) {
        // Loads only on first use; a failed load throws and leaves active_ unchanged.
        if (russian_.isEmpty() && !russian_.load(QStringLiteral(":/i18n/quintara_ru.qm")))
            throw EAppError(QStringLiteral("The Russian translation is missing from the program"));
        QCoreApplication::installTranslator(&russian_);
    } else {
        QCoreApplication::removeTranslator(&russian_);
    }
    active_ = language;
}
