// Program files (.qtprog) as "Open…" on the Program page and the start-up's
// last program read them: any bytes. A file is either refused with a message
// naming what is wrong, or gives a program within the editor's limits that,
// saved, reads back as the same program.

#include "FuzzSupport.h"

#include "core/Errors.h"
#include "program/ProgramFile.h"

#include <cmath>

namespace {

bool within(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

void checkLimits(const TProgram& program)
{
    using namespace ProgramLimits;
    FUZZ_REQUIRE(program.Name.size() <= ProgramFile::kMaxNameLength);
    FUZZ_REQUIRE(program.Steps.size() >= size_t(kMinSteps) && program.Steps.size() <= size_t(kMaxSteps));
    for (const TProgramStep& step : program.Steps) {
        FUZZ_REQUIRE(within(step.Target, kMinTarget, kMaxTarget));
        // Two decimals, as the editor shows it.
        FUZZ_REQUIRE(std::round(step.Target * 100.0) / 100.0 == step.Target);
        FUZZ_REQUIRE(!step.RampRate || within(*step.RampRate, kMinRate, kMaxRate));
        FUZZ_REQUIRE(within(step.HoldMinutes, kMinHold, kMaxHold));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartFuzzCoreApplication("fuzz_program_file");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TProgram program;
    try {
        program = ParseProgram(bytes);
    } catch (const EAppError& refused) {
        FUZZ_REQUIRE(!refused.message().isEmpty());
        return 0;
    }
    checkLimits(program);
    const QByteArray saved = SerializeProgram(program);
    const TProgram reread = ParseProgram(saved);
    FUZZ_REQUIRE(reread == program);
    FUZZ_REQUIRE(SerializeProgram(reread) == saved);
    return 0;
}
