/*
 * Derives ranges, probabilities, weighted choices, random bytes and bit flips from one generator
 * step, `nextBits`. The state is the only data the draws change, so they need no lock, only the
 * compare-exchange in `nextBits`. The `Run` versions at the end repeat the object's algorithms on
 * a private copy of the state, and they must take the same steps in the same order for both paths
 * to give one sequence.
 */
#include "QDRandom.h"

#include "QDFRange.h"
#include "QDIRange.h"
#include "QDSmartPtr.h"
#include "QDTime.h"
#include "QDVector.h"

#include <cmath>
#include <typeinfo>

namespace quendra {

QDRandom::QDRandom() : state_(static_cast<uint64_t>(QDTime::getNanoseconds())), scale_(kScale) {}

QDRandom::~QDRandom() = default;

QDRandom* QDRandom::getInstance()
{
    static QDSmartPtr<QDRandom> instance(new QDRandom());
    return instance.get();
}

void QDRandom::setSeed(int64_t seed) { state_.store(static_cast<uint64_t>(seed), std::memory_order_relaxed); }

// Answers the current state, not the last seed set; passing it to `setSeed` later resumes the
// sequence from this point.
int64_t QDRandom::getSeed() const { return static_cast<int64_t>(state_.load(std::memory_order_relaxed)); }

int32_t QDRandom::nextBits()
{
    // A failed exchange reloads `before` with the state another thread stored, so the next pass
    // steps from that value and no two draws share a step.
    uint64_t before = state_.load(std::memory_order_relaxed);
    uint64_t after = 0;
    do {
        after = step(before);
    } while (!state_.compare_exchange_weak(before, after, std::memory_order_relaxed, std::memory_order_relaxed));
    return bitsOf(after);
}

// An exact type match: even a subclass that overrides nothing counts as not plain, and its runs go
// through the virtual draws.
bool QDRandom::drawsArePlain() const { return typeid(*this) == typeid(QDRandom); }

int32_t QDRandom::nextInt() { return nextBits(); }

bool QDRandom::nextBit() { return (nextBits() & 1) != 0; }

int32_t QDRandom::nextSign() { return nextBit() ? -1 : 1; }

uint8_t QDRandom::nextByte() { return static_cast<uint8_t>(nextBits() & 0x7F); }

void QDRandom::fillBytes(uint8_t* buffer, int32_t length)
{
    if (buffer == nullptr)
        return;
    for (int32_t i = 0; i < length; ++i)
        buffer[i] = nextByte();
}

int32_t QDRandom::nextInRange(const QDIRange& range)
{
    if (range.length <= 0)
        return static_cast<int32_t>(static_cast<uint32_t>(range.start));
    return inRangeOf(nextBits(), range);
}

double QDRandom::nextDouble(const QDFRange& range) { return doubleOf(nextBits(), range, scale_); }

bool QDRandom::chance(double probability)
{
    if (probability >= 1.0)
        return true;
    // The negated comparison also catches a probability that is not a number.
    if (!(probability > 0.0))
        return false;
    const double u = nextDouble(QDFRange(0.0, 1.0));
    return probability >= 1.0 - u;
}

int32_t QDRandom::rouletteIndex(const QDVector<double>* weights)
{
    if (weights == nullptr || weights->size() <= 0)
        return -1;
    const int32_t count = weights->size();
    double total = 0.0;
    for (int32_t i = 0; i < count; ++i)
        total += weights->itemAt(i);
    const double u = nextDouble(QDFRange(0.0, total < 0.0 ? 0.0 : total));
    double running = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        running += weights->itemAt(i);
        // With weights 1 and 3, u = 2.5 passes over the first (running 1) and stops at the second
        // (running 4). The second test ends the walk once the total is reached, so a u rounded
        // just above it cannot fall through to trailing zero weights.
        if (u <= running || !(running < total))
            return i;
    }
    return count - 1;
}

void QDRandom::flipRandomBit(uint8_t* buffer, int32_t length)
{
    if (buffer == nullptr || length <= 0)
        return;
    const int32_t byteIndex = nextInRange(QDIRange(0, length - 1, true));
    const int32_t bitIndex = nextInRange(QDIRange(0, 7, true));
    if (byteIndex < 0 || byteIndex >= length)
        return; // only a subclass answering outside the range can get here
    buffer[byteIndex] = static_cast<uint8_t>(buffer[byteIndex] ^ (1u << (bitIndex & 7)));
}

QDRandom::Chance::Chance(double probability)
    : probability_(probability), draws_(probability < 1.0 && probability > 0.0), always_(probability >= 1.0)
{
    threshold_ = uint32_t{1} << 31;
    if (!draws_)
        return;
    // The smallest 31-bit value that `chance` answers true for (the answer only turns from false to true).
    uint32_t low = 0;
    // 2^31 lies one past the largest 31-bit value and remains the result if no value answers true.
    // For probability 0.5 the search ends at 1073741824.
    uint32_t high = uint32_t{1} << 31;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (chanceOf(static_cast<int32_t>(middle), probability, kScale))
            high = middle;
        else
            low = middle + 1;
    }
    threshold_ = low;
}

// Draws of a run: on the copy of the state, else passed to the owner.

void QDRandom::Run::flipRandomBit(uint8_t* buffer, int32_t length)
{
    if (!local_) {
        owner_.flipRandomBit(buffer, length);
        return;
    }
    if (buffer == nullptr || length <= 0)
        return;
    // Byte first, then bit, as in `QDRandom::flipRandomBit`; swapping them would change the
    // sequence.
    const int32_t byteIndex = nextInRange(QDIRange(0, length - 1, true));
    const int32_t bitIndex = nextInRange(QDIRange(0, 7, true));
    buffer[byteIndex] = static_cast<uint8_t>(buffer[byteIndex] ^ (1u << (bitIndex & 7)));
}

void QDRandom::Run::fillBytes(uint8_t* buffer, int32_t length)
{
    if (!local_) {
        owner_.fillBytes(buffer, length);
        return;
    }
    if (buffer == nullptr)
        return;
    for (int32_t i = 0; i < length; ++i)
        buffer[i] = nextByte();
}

} // namespace quendra
