#pragma once

#include "core/TextLanguage.h"

#include <QString>

// The numbered string table: every message and text that the program's code sets
// itself. The English texts live here; the Russian ones in the translation file,
// under the context "Astr" and the id "IDS_n" as disambiguation.
constexpr int kIdsCount = 34;

// Text IDS_n in the active language; n of 34 or more gives IDS_0. A missing or
// empty translation falls back to the English text.
QString IdsText(int n);
// The same in language, whatever language is active (a record's lines keep the
// language the record started in).
QString IdsText(TTextLanguage language, int n);

// The entries by what they say.
enum class Ids : int {
    BathPrefix = 0,       // "Bath: "
    BathNotSelected = 1,
    RecordCaption = 2,
    StopCaption = 3,
    ClearQuestion = 5,
    TraceNone = 6,
    TraceNoTitle = 7,
    ChartHint = 9,
    UnexpectedResponse = 10,
    InvalidRequestStatus = 11, // followed by the status code and its explanation
    SetpointNotANumber = 12,
    StatusExplanation1 = 13, // the explanations of status codes 1 to 6
    BathIsOff = 19,
    NoAlarm = 20,
    AlarmCause1 = 21, // the six alarm causes, from the field's last character
    OpenUnsavedQuestion = 27,
    SaveChangesQuestion = 28,
    AdapterSuffix = 29,
    SeriesTitle1 = 30, // the titles of the three series
    PreviousVersionLoaded = 33,
};

inline QString IdsText(Ids id)
{
    return IdsText(int(id));
}

// Entry first + offset, for the runs of entries (status explanations, alarm
// causes, series titles).
inline QString IdsText(Ids first, int offset)
{
    return IdsText(int(first) + offset);
}

inline QString IdsText(TTextLanguage language, Ids first, int offset = 0)
{
    return IdsText(language, int(first) + offset);
}
