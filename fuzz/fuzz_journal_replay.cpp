// Recording journals as a window or a recorder finds them after a crash: any
// bytes (a write torn by a power cut, a disk's garbage). Reading stops at the
// first record that is not whole; what it gives is a table that the restore
// reads as a record file, and that a journal begun from it gives back line
// for line.

#include "FuzzSupport.h"

#include "core/Errors.h"
#include "core/Formats.h"
#include "record/RecordFileReader.h"
#include "record/RecordJournal.h"
#include "record/RecordLines.h"

#include <QFile>


namespace {

void writeFile(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(path);
    FUZZ_REQUIRE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_REQUIRE(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
}

void checkReplay(const TJournalReplay& replay)
{
    qsizetype previous = 0;
    for (const qsizetype start : replay.lineStarts) {
        FUZZ_REQUIRE(start >= previous && start <= replay.lineBuffer.size());
        previous = start;
    }
    QByteArray text;
    bool marker = false;
    for (qsizetype i = 0; i < replay.lineCount(); ++i) {
        // A line may hold a line end: the journal keeps it escaped.
        const QByteArrayView line = replay.line(i);
        marker = marker || line.startsWith('>');
        text += line;
        text += '\n';
    }
    FUZZ_REQUIRE(replay.text() == text);
    FUZZ_REQUIRE(!replay.firstMarkerTime() || marker);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzCoreApplication("fuzz_journal_replay");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = FuzzFolder() + QStringLiteral("/bath.journal");
    writeFile(path, data, size);
    QString error;
    const std::optional<TJournalReplay> replay = TRecordJournal::read(path, &error);
    FUZZ_REQUIRE(replay.has_value());
    checkReplay(*replay);

    // The restore: the journal's lines read as a record file (a line too long
    // for one is refused with a message).
    try {
        const TRecordFileContent content = ParseRecordBytes(replay->text(), MakeDisplayFormat());
        for (const TSeriesPoints& series : content.series)
            FUZZ_REQUIRE(series.x.size() == series.y.size() && series.x.size() <= content.lineCount());
    } catch (const EAppError& refused) {
        FUZZ_REQUIRE(!refused.message().isEmpty());
    }

    // Journaled on in the same place: a journal begun from the lines gives them back.
    TRecordLines table;
    table.assign(replay->lineBuffer, replay->lineStarts);
    const QString again = FuzzFolder() + QStringLiteral("/again.journal");
    {
        TRecordJournal journal(again);
        FUZZ_REQUIRE(journal.begin(table));
    }
    const std::optional<TJournalReplay> reread = TRecordJournal::read(again, &error);
    FUZZ_REQUIRE(reread && reread->complete);
    FUZZ_REQUIRE(reread->lineCount() == replay->lineCount());
    FUZZ_REQUIRE(reread->lineBuffer == replay->lineBuffer);
    FUZZ_REQUIRE(reread->lineStarts == replay->lineStarts);
    QFile::remove(again);
    return 0;
}
