#pragma once

// The program's texts in a language of the caller's choice. tr() gives the
// language active now; a record keeps the language it started in, so its
// lines are asked for in that one, whatever the window shows meanwhile.

#include <QString>

#include <optional>

enum class TTextLanguage { English, Russian };

// The language of the program's texts now: Russian while the Russian
// translation is installed (the window's language switch, the recorder's
// settings), English otherwise.
[[nodiscard]] TTextLanguage ActiveTextLanguage();

// source, marked for translation with QT_TRANSLATE_NOOP(context, source) (or
// QT_TRANSLATE_NOOP3 with disambiguation), in language: English is the source
// itself; Russian the embedded translation ":/i18n/quintara_ru.qm", loaded once
// into a translator of its own, or the source where it has none.
[[nodiscard]] QString TextIn(TTextLanguage language, const char* context, const char* source,
                             const char* disambiguation = nullptr);

// The language a text of the program is written in, told by its first letter
// (every text of the program begins with a word of its own, never with a
// device's or a user's): Cyrillic is Russian, any other letter English. None
// for a text without a letter.
[[nodiscard]] std::optional<TTextLanguage> TextLanguageOf(const QString& text);
