/*
 * The worker count is count, capped at threads or the core count; no pieces gives 0.
 */
#include "core/ParallelPieces.h"

#include <QThread>

#include <algorithm>

int TParallelPieces::Workers(int threads, qsizetype count)
{
    const int wanted = threads > 0 ? threads : QThread::idealThreadCount();
    return int(std::clamp<qsizetype>(count, 0, std::max(wanted, 1)));
}
