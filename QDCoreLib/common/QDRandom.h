// The process-wide random source: the 48-bit linear congruential generator of the drand48 family
// (state × 0x5DEECE66D + 11 modulo 2^48, answering state bits 16 to 47). Ranges, chance, roulette-wheel
// choice, random bytes and bit flips are all derived from its 32-bit outputs through the virtual
// `nextBits`, `nextInRange` and `nextDouble` of the same object.
//
// The audio thread (noise), the breeding threads and the interface all draw from the one instance, so
// the state advances with an atomic compare-exchange: a single thread sees exactly the sequence above,
// and concurrent draws each take a distinct step without a data race or a lock.
#pragma once

#include "QDFRange.h"
#include "QDIRange.h"

#include <atomic>
#include <cstdint>

namespace quendra {

template <class T>
class QDVector;

class QDRandom {
public:
    class Run;
    class Chance;

    // Seeded from the clock reading in nanoseconds.
    QDRandom();
    virtual ~QDRandom();

    QDRandom(const QDRandom&) = delete;
    QDRandom& operator=(const QDRandom&) = delete;

    // The process-wide generator, created on first use (safe from any thread) and kept to process exit.
    static QDRandom* getInstance();

    virtual const char* getClassName() const { return "QDRandom"; }
    // Replaces the state; only its low 48 bits affect the sequence.
    virtual void setSeed(int64_t seed);
    virtual int64_t getSeed() const;
    // The lowest bit of one step.
    virtual bool nextBit();
    // -1 when `nextBit` is true, else +1.
    virtual int32_t nextSign();
    // True for p of 1.0 or more, false for p of 0.0 or less or not a number (no draw in either case);
    // otherwise whether p is at least 1.0 - u for u drawn over 0 to 1.
    virtual bool chance(double probability);
    // Same as `nextBits`.
    virtual int32_t nextInt();
    // One step masked with 0x7F: 0 to 127.
    virtual uint8_t nextByte();
    // start + (step as unsigned) modulo (length + 1), in 32 bits: start to start + length inclusive.
    // A length that is not positive answers start without drawing; a length whose 32-bit value plus one
    // wraps to 0 (0xFFFFFFFF) uses the whole step.
    virtual int32_t nextInRange(const QDIRange& range);
    // One generator step: bits 16 to 47 of the new state.
    virtual int32_t nextBits();
    // minimum + (31 random bits × span) × (1 / 2147483647): both ends can occur.
    virtual double nextDouble(const QDFRange& range);
    // An index chosen with probability proportional to its weight; -1 for a null or empty vector.
    virtual int32_t rouletteIndex(const QDVector<double>* weights);
    // Inverts one random bit of one random byte; nothing for a null or empty buffer.
    virtual void flipRandomBit(uint8_t* buffer, int32_t length);
    // Writes `nextByte` into each byte in order (every byte 0 to 127).
    virtual void fillBytes(uint8_t* buffer, int32_t length);

    // Makes the draws of `draws` (called with a Run) as one step of the sequence: they come from a private
    // copy of the state, which then becomes the state at once, so a long run of draws costs no atomic
    // operation per draw. When another thread drew meanwhile, `draws` is called again from the new state,
    // so it must leave the same result when repeated (writing completely again whatever it wrote). A single
    // thread sees exactly the draws it would make one by one. A subclass's own draws are honoured: its Run
    // passes every draw to it, and `draws` is called once.
    template <typename Draws>
    void drawInOneStep(Draws&& draws);

private:
    static constexpr uint64_t kMultiplier = 0x5DEECE66DULL;
    static constexpr uint64_t kAddend = 11;
    static constexpr double kScale = 1.0 / 2147483647.0; // the nearest double to 1 / 2147483647
    static constexpr uint64_t kMask = (uint64_t{1} << 48) - 1;

    // The formulas shared by the object's draws and a Run's.
    static uint64_t step(uint64_t state) { return (state * kMultiplier + kAddend) & kMask; }
    static int32_t bitsOf(uint64_t state) { return static_cast<int32_t>(static_cast<uint32_t>(state >> 16)); }
    static double doubleOf(int32_t bits, const QDFRange& range, double scale)
    {
        const double r = static_cast<double>(bits & 0x7FFFFFFF);
        return r * range.span * scale + range.minimum;
    }
    static int32_t inRangeOf(int32_t bits, const QDIRange& range)
    {
        const uint32_t start = static_cast<uint32_t>(range.start);
        if (range.length <= 0)
            return static_cast<int32_t>(start);
        const uint32_t modulus = static_cast<uint32_t>(range.length) + 1u;
        const uint32_t offset = modulus != 0 ? static_cast<uint32_t>(bits) % modulus : static_cast<uint32_t>(bits);
        return static_cast<int32_t>(start + offset);
    }
    // The draw `chance` makes from a step's bits (the probability lying above 0 and below 1).
    static bool chanceOf(int32_t bits, double probability, double scale)
    {
        const double u = doubleOf(bits, QDFRange(0.0, 1.0), scale);
        return probability >= 1.0 - u;
    }
    // The draws of this very class, not a subclass's: a Run may then make them on a copy of the state.
    bool drawsArePlain() const;

    std::atomic<uint64_t> state_; // stepped by any thread through compare-exchange
    const double scale_;          // the nearest double to 1 / 2147483647
};

// The draws of `QDRandom::drawInOneStep`, with the results of the object's draws of the same names.
class QDRandom::Run {
public:
    int32_t nextBits()
    {
        if (!local_)
            return owner_.nextBits();
        state_ = step(state_);
        return bitsOf(state_);
    }
    uint8_t nextByte() { return local_ ? static_cast<uint8_t>(nextBits() & 0x7F) : owner_.nextByte(); }
    double nextDouble(const QDFRange& range)
    {
        return local_ ? doubleOf(nextBits(), range, owner_.scale_) : owner_.nextDouble(range);
    }
    bool chance(double probability)
    {
        if (!local_)
            return owner_.chance(probability);
        if (probability >= 1.0)
            return true;
        if (!(probability > 0.0))
            return false;
        return chanceOf(nextBits(), probability, owner_.scale_);
    }
    int32_t nextInRange(const QDIRange& range)
    {
        if (!local_)
            return owner_.nextInRange(range);
        return range.length <= 0 ? inRangeOf(0, range) : inRangeOf(nextBits(), range);
    }
    // The same draw as `chance` with the chance's probability, decided on the step's bits alone.
    bool chance(const Chance& chance);
    void flipRandomBit(uint8_t* buffer, int32_t length);
    void fillBytes(uint8_t* buffer, int32_t length);

private:
    friend class QDRandom;
    Run(QDRandom& owner, bool local, uint64_t state) : owner_(owner), local_(local), state_(state) {}

    QDRandom& owner_;
    const bool local_; // drawing on the copy of the state; else through the owner's own draws
    uint64_t state_;
};

// A probability for `Run::chance`, for draws repeated many times. u grows with a step's 31 bits, so the steps
// `chance` answers true for are exactly those whose bits reach a threshold, found once here.
class QDRandom::Chance {
public:
    explicit Chance(double probability);
    double getProbability() const { return probability_; }

private:
    friend class Run;
    double probability_;
    bool draws_;         // false for 1.0 or more, 0.0 or less and not a number: no step is drawn
    bool always_;        // the answer when nothing is drawn
    uint32_t threshold_; // drawn: true when the step's 31 bits are at least this (2^31: never)
};

inline bool QDRandom::Run::chance(const Chance& chance)
{
    if (!local_)
        return owner_.chance(chance.probability_);
    if (!chance.draws_)
        return chance.always_;
    return (static_cast<uint32_t>(nextBits()) & 0x7FFFFFFFu) >= chance.threshold_;
}

template <typename Draws>
void QDRandom::drawInOneStep(Draws&& draws)
{
    if (!drawsArePlain()) {
        Run run(*this, false, 0);
        draws(run);
        return;
    }
    uint64_t before = state_.load(std::memory_order_relaxed);
    for (;;) {
        Run run(*this, true, before);
        draws(run);
        if (state_.compare_exchange_strong(before, run.state_, std::memory_order_relaxed, std::memory_order_relaxed))
            return;
    }
}

} // namespace quendra
