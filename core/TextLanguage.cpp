#include "core/TextLanguage.h"

#include <QCoreApplication>
#include <QTranslator>

namespace {

// The Russian translation, apart from the one the language switch installs:
// it answers while English is active too.
struct TRussianTexts {
    TRussianTexts() { loaded = translator.load(QStringLiteral(":/i18n/quintara_ru.qm")); }
    QTranslator translator;
    bool loaded = false;
};

Q_GLOBAL_STATIC(TRussianTexts, russianTexts)

// A text the Russian translation gives otherwise than its source: which one
// comes back tells the language that is active.
const char* const kLanguageContext = "TextLanguage";
const char* const kLanguageName = QT_TRANSLATE_NOOP("TextLanguage", "English");

} // namespace

TTextLanguage ActiveTextLanguage()
{
    return QCoreApplication::translate(kLanguageContext, kLanguageName) == QLatin1String(kLanguageName)
               ? TTextLanguage::English
               : TTextLanguage::Russian;
}

QString TextIn(TTextLanguage language, const char* context, const char* source, const char* disambiguation)
{
    if (language == TTextLanguage::Russian) {
        const TRussianTexts& russian = *russianTexts();
        if (russian.loaded) {
            QString text = russian.translator.translate(context, source, disambiguation);
            if (!text.isEmpty())
                return text;
        }
    }
    return QString::fromUtf8(source);
}

std::optional<TTextLanguage> TextLanguageOf(const QString& text)
{
    for (const QChar c : text) {
        if (c.isLetter())
            return c.script() == QChar::Script_Cyrillic ? TTextLanguage::Russian : TTextLanguage::English;
    }
    return std::nullopt;
}
