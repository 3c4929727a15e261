/*
 * Spreads a mono source over pairs of channels, taking the pair gains from a square-root table
 * that a privately owned distorter builds. The constructors activate that distorter at once, so a
 * new mixer can be used without a setActive call. mix picks a path by channel count; a single
 * channel needs only the gain ramp and no table. getInstance and release share one registry, whose
 * lock covers creation and removal.
 */
#include "QDSurroundMixer.h"

#include <atomic>
#include <mutex>

#include "QDSmartPtr.h"
#include "QDVectorizedFuncs.h"

namespace quendra {

namespace {

constexpr double kSquareRootCurve = 0.5;

// The process-wide instance: the holder owns it, `current` lets getInstance answer without a lock.
struct MixerRegistry {
    std::mutex lock;
    QDSmartPtr<QDSurroundMixer> holder;
    std::atomic<QDSurroundMixer*> current{nullptr};

    // A destructor body runs before the members are destroyed, so the pointer is null by the time
    // the holder lets go of the mixer.
    ~MixerRegistry() { current.store(nullptr, std::memory_order_release); }
};

MixerRegistry& registry()
{
    static MixerRegistry instance;
    return instance;
}

// Pan law: the table entry at |v * 4096| truncated, the last entry beyond the table.
inline double panGain(const double* table, double v)
{
    // -0.25 and 0.25 both pick entry 1024. The upper test has to come before the cast, and NaN
    // would pass both tests, which is why mixPair replaces it beforehand.
    double index = v * 4096.0;
    if (index < 0.0)
        index = -index;
    if (index >= 4096.0)
        return table[QDSignalDistorter::kTableLength - 1];
    return table[static_cast<int32_t>(index)];
}

// Adds the source into one left/right pair; the pan is scaled by a ramp (panScale, panStep).
inline void mixPair(double* left, double* right, const double* source, int32_t count, const double* pan,
                    double panScale, double panStep, double gain, double gainStep, const double* table)
{
    for (int32_t i = 0; i < count; ++i) {
        // A p of 0.25 gives left T(0.75), about 0.866, and right T(0.25) = 0.5; the squares 0.75
        // and 0.25 add up to 1, which keeps the power constant across the pan.
        double p = pan[i] * panScale;
        if (p != p)
            p = 0.5;
        left[i] += source[i] * panGain(table, 1.0 - p) * gain;
        right[i] += source[i] * panGain(table, p) * gain;
        panScale += panStep;
        gain += gainStep;
    }
}

} // namespace

QDSurroundMixer::QDSurroundMixer() : distorter_(new QDSignalDistorter(kSquareRootCurve, QDSignalDistorter::kPowerCurve))
{
    // The distorter has no table until it is activated, and without one mix adds nothing to a
    // pair.
    distorter_->setActive(true);
}

QDSurroundMixer::QDSurroundMixer(const QDSurroundMixer& other)
    : QDDspBase(other), distorter_(new QDSignalDistorter(kSquareRootCurve, QDSignalDistorter::kPowerCurve))
{
    distorter_->setActive(true);
}

QDSurroundMixer::~QDSurroundMixer() { delete distorter_; }

void QDSurroundMixer::setActive(bool active)
{
    QDDspBase::setActive(active);
    distorter_->setActive(active);
}

QDSurroundMixer* QDSurroundMixer::getInstance()
{
    MixerRegistry& r = registry();
    QDSurroundMixer* mixer = r.current.load(std::memory_order_acquire);
    if (mixer != nullptr)
        return mixer;
    std::lock_guard<std::mutex> guard(r.lock);
    // Read again under the lock, because another thread may have created the mixer while this one
    // waited.
    mixer = r.current.load(std::memory_order_acquire);
    if (mixer == nullptr) {
        r.holder.reset(new QDSurroundMixer());
        mixer = r.holder.get();
        // Stored only after the constructor has built the table; the release store pairs with the
        // acquire load above, so a thread that sees the pointer also sees the finished table.
        r.current.store(mixer, std::memory_order_release);
    }
    return mixer;
}

void QDSurroundMixer::release()
{
    MixerRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.current.store(nullptr, std::memory_order_release);
    r.holder.release();
}

void QDSurroundMixer::mix(double** channels, int32_t channelCount, const double* source, int32_t count,
                          const double* pan, double panScaleStart, double panScaleEnd, const double* position, double,
                          double, double gainStart, double gainEnd)
{
    if (channels == nullptr || source == nullptr || count <= 0 || channelCount <= 0)
        return;
    if (channelCount == 1) {
        if (channels[0] != nullptr)
            QDVectorizedFuncs::multiplyAddRamp(channels[0], source, count, gainStart, gainEnd);
        return;
    }
    const double* table = distorter_->getTable();
    if (table == nullptr || pan == nullptr)
        return;
    // count is above 0 here because of the first check, so both divisions are defined.
    const double gainStep = (gainEnd - gainStart) / count;
    const double panStep = (panScaleEnd - panScaleStart) / count;
    if (channelCount == 2) {
        if (channels[0] != nullptr && channels[1] != nullptr)
            mixPair(channels[0], channels[1], source, count, pan, panScaleStart, panStep, gainStart, gainStep, table);
        return;
    }
    // Clears the lowest bit: 5 channels become 4. At least 3 channels reach this line, so used is
    // 2 or more and used - 2 is a valid index.
    const int32_t used = channelCount & ~1;
    if (position != nullptr && position[0] == 1.0) {
        // The last pair alone, with the pan signal unscaled.
        double* left = channels[used - 2];
        double* right = channels[used - 1];
        if (left != nullptr && right != nullptr)
            mixPair(left, right, source, count, pan, 1.0, 0.0, gainStart, gainStep, table);
        return;
    }
    // Every pair gets the same pan and gain ramps from their start values; a pair with a null
    // channel is skipped whole.
    for (int32_t c = 0; c + 1 < used; c += 2) {
        if (channels[c] != nullptr && channels[c + 1] != nullptr)
            mixPair(channels[c], channels[c + 1], source, count, pan, panScaleStart, panStep, gainStart, gainStep,
                    table);
    }
}

} // namespace quendra
