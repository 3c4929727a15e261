// QDReproductionThread: the background thread of one population's breeding run. A run culls the
// unrated genotypes (or, in random mode, all of them), then makes children one at a time until the
// list reaches the target size, the run is asked to stop, or the run gives up after
// QDGenotypePopulation::kMaxRejectedInARow children in a row were rejected (the population then
// reports that it gave up, so the interface can say what to change): each child is bred from two parents drawn
// by roulette over their ratings (or made at random), offered to the population's offspring test and
// kept unless it fails or scores like a child kept earlier in the run. At the end every rating is
// cleared and the finished listeners are told.
//
// The run takes the population lock around each use of the list: the cull, breeding a child from its
// parents (looked up by id under the same lock), appending the child and the final clearing; the test
// of a child, which renders it and takes most of the time, runs without the lock on the child alone,
// which no one else can reach. A stop request (the population clears its keep-breeding flag and
// signals the thread) is seen before the next child, so a stop takes at most one child's time.
#pragma once

#include "QDThread.h"

namespace quendra {

class QDGenotypePopulation;

class QDReproductionThread : public QDThread {
public:
    explicit QDReproductionThread(QDGenotypePopulation& population) : population_(population) {}
    ~QDReproductionThread() override;

    const char* getClassName() const override { return "QDReproductionThread"; }
    void run() override;

private:
    QDGenotypePopulation& population_;
};

} // namespace quendra
