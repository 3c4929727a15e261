/*
 * Shapes a source signal with four band-pass filters tuned to the formants of a vowel, which the
 * inputs for X and Y pick from a 32 x 32 map. The source is input 0 or, when that is not routed, a
 * generated glottal pulse with optional noise. setAttributes turns the stored codes into working
 * values, setActive builds the filters, generators and buffers, and render uses them. Since
 * activation frees and rebuilds what render works on, the two are kept apart by waitAndDisarm, arm
 * and the render step. Each block is retuned if needed, modulated, filtered and last passed
 * through the gain memory.
 */
#include "QDOpFormavox.h"

#include "QDOperatorRenderStep.h"
#include "QDMath.h"
#include "QDNodeExecDesc.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"
#include "QDVectorizedFuncs.h"
#include "QDWaveforms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace quendra {

namespace {

constexpr int32_t kTopologyParameter = 0;
constexpr int32_t kQuaverDepthParameter = 1;
constexpr int32_t kQuaverRateParameter = 2;
constexpr int32_t kBreathinessParameter = 3;

constexpr int32_t kSourceInput = 0;
constexpr int32_t kMapXInput = 1;
constexpr int32_t kMapYInput = 2;
constexpr int32_t kArticulationInput = 3;
constexpr int32_t kReductionInput = 4;
constexpr int32_t kShiftInput = 5;
constexpr int32_t kInputCount = 6;

const QDFRange kQuaverDepthRange(0.0, 1.0);
const QDFRange kQuaverRateRange(0.0, 16.0);
const QDFRange kBreathinessRange(0.0, 1.0);

// The row of the formant table that the filters are tuned to on activation, before a block has
// picked its own vowel.
constexpr int32_t kInitialVowel = 6;
constexpr double kFilterQ = qdSingle(0.35f); // bandwidth, octaves
constexpr double kInitialGlide = qdSingle(0.01f);
constexpr double kPulseWidth = qdSingle(0.6f);
constexpr double kPulseShape = qdSingle(0.4f);
// Just below 32, so that a coordinate of 1.0 lands on the last cell, 31, instead of wrapping to
// cell 0.
constexpr double kMapScale = qdSingle(31.999f);
constexpr double kQuaverThreshold = qdSingle(0.01f);
constexpr double kQuaverDepthScale = qdSingle(0.05f);

// One row per vowel, one column per filter, in Hz and rising along the row.
constexpr double kVowelFormants[QDOpFormavox::kVowelCount][QDOpFormavox::kFormantCount] = {
    {400, 2050, 2600, 3500}, {530, 1900, 2500, 3500}, {670, 1750, 2500, 3500}, {720, 1380, 2500, 3500},
    {700, 1110, 2500, 3500}, {590, 980, 2500, 3500},  {450, 950, 2300, 3400},  {320, 900, 2200, 3200},
    {250, 1250, 2100, 3150}, {320, 1650, 2200, 3150}, {270, 2050, 2300, 3250}, {290, 2150, 2800, 3500},
};

// The 32 x 32 vowel map, row by row: four 16 x 16 quadrants, each split into three vowel regions
// by a diagonal.
constexpr std::array<int32_t, 32 * 32> makeVowelMap()
{
    // The upper left and lower right quadrants are split by c - r, the other two by c + r. Row 10,
    // column 20 lies in the upper right with a sum of 30, which is above 27 and at most 34, so it
    // gives vowel 3. Row 16, column 16 has a difference of 0 and gives vowel 6.
    std::array<int32_t, 32 * 32> map{};
    for (int32_t r = 0; r < 32; ++r) {
        for (int32_t c = 0; c < 32; ++c) {
            int32_t vowel = 0;
            if (r < 16 && c < 16)
                vowel = (c - r <= -4) ? 11 : (c - r <= 3) ? 0 : 1;
            else if (r < 16)
                vowel = (c + r <= 27) ? 2 : (c + r <= 34) ? 3 : 4;
            else if (c < 16)
                vowel = (c + r <= 27) ? 10 : (c + r <= 34) ? 9 : 8;
            else
                vowel = (c - r <= -4) ? 7 : (c - r <= 3) ? 6 : 5;
            // Rows stand for Y and columns for X; lookupVowel and render index the map in the same
            // way.
            map[static_cast<size_t>(r * 32 + c)] = vowel;
        }
    }
    return map;
}

constexpr std::array<int32_t, 32 * 32> kVowelMap = makeVowelMap();

// A map coordinate: trunc(value x 31.999), of which only the low five bits count (NaN gives 0).
int32_t mapIndex(double value) { return qdTruncToInt32(value * kMapScale) & 31; }

// Code = trunc(value x factor), low 32 bits (the value has passed the parameter's range test).
uint32_t toCode(double value, double factor)
{
    // Truncation makes a value read back slightly low: 0.5 x 32767 is 16383.5, stored as 16383,
    // which reads as about 0.49998.
    return static_cast<uint32_t>(static_cast<uint64_t>(qdTruncToInt64(value * factor)));
}

bool isRealParameter(int32_t index)
{
    return index == kQuaverDepthParameter || index == kQuaverRateParameter || index == kBreathinessParameter;
}

} // namespace

int32_t QDOpFormavox::lookupVowel(double x, double y)
{
    return kVowelMap[static_cast<size_t>(mapIndex(y) * 32 + mapIndex(x))];
}

double QDOpFormavox::vowelFormant(int32_t vowel, int32_t formant)
{
    // Indices outside the table give 0.0 instead of reading past it.
    if (vowel < 0 || vowel >= kVowelCount || formant < 0 || formant >= kFormantCount)
        return 0.0;
    return kVowelFormants[vowel][formant];
}

QDOpFormavox::QDOpFormavox(QDRenderEngineAttributes* owner)
    : QDOperator(owner), lastArticulation_(1.0 / owner->getEngineSampleRate())
{
    const Attributes defaults{kSeries, 0, 0, 0};
    // May run before the quaver table is fetched: without filters, setAttributes returns before it
    // reaches restartQuaver, the part that reads the table.
    setAttributes(&defaults);
    quaverTable_ = QDWaveforms::getInstance()->getTable(QDWaveforms::kSine, &quaverTableLength_);
    // The output count comes first here: one output, six inputs.
    setOperatorPortCounts(1, kInputCount);
}

QDOpFormavox::QDOpFormavox(QDRenderEngineAttributes* owner, const QDSmartPtr<QDRiffPacker>& chunk)
    : QDOperator(owner, chunk), lastArticulation_(1.0 / owner->getEngineSampleRate())
{
    // Blocks stored before 1.2.0 had another meaning and are not applied.
    const uint32_t version = static_cast<uint32_t>(readStoredVersion(chunk, 104000));
    Attributes defaults{kSeries, 0, 0, 0};
    // Either branch ends with a block applied, so the values derived from the codes match the
    // block even when the stored one is passed over.
    if (version >= 102000)
        applyAttributeChunk(chunk, &defaults, sizeof defaults);
    else
        setAttributes(&defaults);
    quaverTable_ = QDWaveforms::getInstance()->getTable(QDWaveforms::kSine, &quaverTableLength_);
    setOperatorPortCounts(1, kInputCount);
}

QDOpFormavox::QDOpFormavox(const QDOpFormavox& other)
    : QDOperator(other),
      block_(other.block_),
      lastVowel_(other.lastVowel_),
      lastFormantShift_(other.lastFormantShift_),
      lastArticulation_(other.lastArticulation_),
      lastReduction_(other.lastReduction_),
      quaverDepth_(other.quaverDepth_),
      quaverRate_(other.quaverRate_),
      breathiness_(other.breathiness_),
      quaverTable_(other.quaverTable_),
      quaverTableLength_(other.quaverTableLength_),
      shiftControlLink_(other.shiftControlLink_)
{
    // A copy starts inactive (as every node copy does): its filters, generators, buffers and gain
    // memory are built when it is activated.
    shiftControlLink_.source = nullptr;
    for (int32_t i = 0; i < kFormantCount; ++i) {
        quaverSteps_[i] = other.quaverSteps_[i];
        quaverPhases_[i] = other.quaverPhases_[i];
    }
}

QDOpFormavox::~QDOpFormavox()
{
    // A virtual call from a destructor runs this class's version, so the working state is released
    // here while all members are still alive.
    setActive(false);
    waitAndDisarm();
}

QDOpFormavox* QDOpFormavox::clone() const { return new QDOpFormavox(*this); }

const char* QDOpFormavox::getClassName() const { return "QDOpFormavox"; }

// Clears what the signal has left behind but keeps the tuning: the last vowel, shift and reduction
// stay, so the next block retunes the filters only if its inputs differ. Each part is tested first
// because an inactive operator has none of them.
void QDOpFormavox::reset()
{
    for (int32_t i = 0; i < kFormantCount; ++i) {
        if (formantFilters_[i]) {
            formantFilters_[i]->reset();
            quaverPhases_[i] = 0.0;
        }
    }
    shiftControlLink_.clearValues();
    if (gainMemory_)
        gainMemory_->reset();
    if (glottalPulse_)
        glottalPulse_->reset();
}

uint32_t QDOpFormavox::getClassId() const { return QDOperatorClassIds::kFormavox; }

// Leaves the operator in the state render recognises as inactive, with formantFilters_[0] empty
// and no control source. The caller must have called waitAndDisarm before, since the buffers go
// too.
void QDOpFormavox::freeWorkingState()
{
    for (auto& filter : formantFilters_)
        filter.reset();
    shiftControlLink_.source = nullptr;
    glottalPulse_.reset();
    breathNoise_.reset();
    gainMemory_.reset();
    scratchBuffer_.reset();
    sourceBuffer_.reset();
}

// Gives one filter its own place and speed in the sine table. The starts lie a fifth of the table
// apart, at 0, 0.2, 0.4 and 0.6 of its length. The steps grow as 1/3, 2/3, 3/3 and 4/3 of a tenth
// of the table divided by the sample rate, so the four modulations drift against each other. The
// filter and the table must exist.
void QDOpFormavox::restartQuaver(int32_t filter)
{
    const float length = static_cast<float>(quaverTableLength_);
    const float step = static_cast<float>(filter + 1) / 3.0f * 0.1f * length;
    quaverSteps_[filter] = step / getOwner()->getEngineSampleRate();
    quaverPhases_[filter] = static_cast<float>(filter) * 0.2f * length;
    const double sweep = quaverTable_[qdTruncToInt32(quaverPhases_[filter])];
    // The sine moves the rate between half and one and a half times the set value.
    formantFilters_[filter]->setModulation(quaverDepth_ * kQuaverDepthScale * filter,
                                           quaverRate_ * (0.5 * sweep + 1.0));
}

// The order matters: waitAndDisarm comes before anything is freed, and arm comes last, once every
// part render uses has been built. Activating an active operator also starts from nothing, because
// the old state is freed in both cases.
void QDOpFormavox::setActive(bool active)
{
    waitAndDisarm();
    QDOperator::setActive(active);
    lastVowel_ = kInitialVowel;
    freeWorkingState();
    if (!active)
        return;

    const double sampleRate = getOwner()->getEngineSampleRate();
    int32_t pulseTableLength = 0;
    const double* pulseTable = QDWaveforms::getInstance()->getTable(QDWaveforms::kPulseSlope, &pulseTableLength);
    glottalPulse_.reset(new QDPulseWidthMod());
    glottalPulse_->prepare(true, sampleRate);
    glottalPulse_->setWaveform(pulseTable, pulseTableLength, QDPulseWidthMod::kShapeModulated);
    breathNoise_.reset(new QDNoiseGenerator());
    for (int32_t i = 0; i < kFormantCount; ++i) {
        formantFilters_[i].reset(new QDBiquadFilter());
        QDBiquadFilter& filter = *formantFilters_[i];
        filter.setFilterType(QDBiquadFilter::kBandPass);
        filter.prepare(true, sampleRate);
        // The filters start at the plain formants of the initial vowel; lastVowel_ holds that row,
        // so a block that picks another one retunes them.
        filter.setFrequency(kVowelFormants[lastVowel_][i]);
        filter.setQ(kFilterQ);
        filter.setGlide(kInitialGlide);
        // Comes after the filter has been created and prepared, since it sets the filter's
        // modulation.
        restartQuaver(i);
    }
    // The trailing parentheses zero the buffers. Their fixed size is why render handles at most
    // kMaxBlockSamples per call.
    scratchBuffer_.reset(new double[kMaxBlockSamples]());
    sourceBuffer_.reset(new double[kMaxBlockSamples]());
    gainMemory_.reset(new QDPowerFollower());
    // Bound again at each activation, because freeWorkingState has just dropped the source.
    bindControlTrack(shiftControlLink_, kShiftInput);
    arm();
}

void* QDOpFormavox::getAttributeBlock() { return &block_; }

int32_t QDOpFormavox::getAttributeBlockSize() const { return sizeof block_; }

QDSmartPtr<QDString> QDOpFormavox::getPortName(int32_t kind, int32_t index) const
{
    static const char* const kInputNames[kInputCount] = {"Glottal Source", "Formant Map X", "Formant Map Y",
                                                         "Articulation",   "Reduction",     "Formant Shift"};
    const char* name = nullptr;
    if (kind == QD_PORT_INPUT && index >= 0 && index < kInputCount)
        name = kInputNames[index];
    else if (kind == QD_PORT_OUTPUT && index == 0)
        name = "Vocalized Signal";
    return name != nullptr ? QDSmartPtr<QDString>(new QDString(name)) : QDSmartPtr<QDString>();
}

const char* QDOpFormavox::getDisplayName() const { return "Sound Color"; }

const char* QDOpFormavox::getDescription() const { return "A vocal filter."; }

// Stores the block and derives the working values from its codes: 32767 stands for a depth or
// breathiness of 1.0 and for a rate of 16. An inactive operator stops there, and setActive applies
// the values to the filters it builds. A null block changes nothing.
void QDOpFormavox::setAttributes(const void* newBlock)
{
    if (newBlock == nullptr)
        return;
    std::memmove(&block_, newBlock, sizeof block_); // the block may be our own
    block_.filterTopology = wrapIntToRange(block_.filterTopology, kSeries, kParallel);
    quaverDepth_ = block_.quaverDepthCode / 32767.0;
    quaverRate_ = (static_cast<float>(block_.quaverRateCode) * 16.0f) / 32767.0;
    breathiness_ = block_.breathinessCode / 32767.0;
    if (!isActive() || !formantFilters_[0])
        return;
    for (int32_t i = 0; i < kFormantCount; ++i) {
        // With a depth of zero the phases and steps are cleared and the modulation is switched
        // off; a later depth above zero sets them up again through restartQuaver.
        if (quaverDepth_ > 0.0) {
            restartQuaver(i);
        } else {
            quaverSteps_[i] = 0.0;
            quaverPhases_[i] = 0.0;
            formantFilters_[i]->setModulation(0.0, 0.0);
        }
    }
}

void QDOpFormavox::render(int32_t inputCount, const double* const* inputs, int32_t outputCount, double* const* outputs,
                          int32_t sampleCount, const QDNodeExecDesc* execDesc)
{
    // The step spans the whole call. If it was not entered, render returns without touching the
    // outputs or the working state, which may be in the middle of being rebuilt.
    const QDOperatorRenderStep step(*this);
    if (!step.isEntered())
        return;
    if (outputCount < 1 || sampleCount <= 0)
        return QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
    double* out = outputs[0];
    if (inputCount < kInputCount || !formantFilters_[0]) { // inactive: nothing to filter with
        std::fill(out, out + sampleCount, 0.0);
        return QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
    }
    // Samples beyond the scratch buffers' size are not computed but set to silence.
    const int32_t n = std::min(sampleCount, kMaxBlockSamples);
    std::fill(out + n, out + sampleCount, 0.0);

    // The controls are taken from the first sample of their inputs and hold for the whole block;
    // only the shift also uses its input scale.
    double x = inputs[kMapXInput][0];
    double y = inputs[kMapYInput][0];
    double articulation = inputs[kArticulationInput][0];
    double reduction = inputs[kReductionInput][0];
    double shift = getInputScale(kShiftInput) * inputs[kShiftInput][0];
    if (const QDControlValue* control = controlValueAt(getInputControlIndex(kMapXInput)))
        x *= control->getCurrentValue();
    if (const QDControlValue* control = controlValueAt(getInputControlIndex(kMapYInput)))
        y *= control->getCurrentValue();
    if (const QDControlValue* control = controlValueAt(getInputControlIndex(kArticulationInput)))
        articulation *= control->getCurrentValue();
    if (const QDControlValue* control = controlValueAt(getInputControlIndex(kReductionInput)))
        reduction *= control->getCurrentValue();
    if (shiftControlLink_.source != nullptr) {
        shiftControlLink_.advance();
        shift *= shiftControlLink_.current;
    }

    const double* source = inputs[kSourceInput];
    // A missing exec desc counts as unrouted, so the operator then plays its own source.
    const bool sourceRouted = execDesc != nullptr && execDesc->getInputBuffer(kSourceInput) >= 0;
    if (!sourceRouted) {
        // The glottal pulse, its frequency in Hz being input 5 times its scale and control value.
        const double scale = getInputScale(kShiftInput);
        // Without a control source both ends are equal and the scale stays constant; with one, it
        // runs from the previous control value to the current one.
        double startScale = scale;
        double endScale = scale;
        if (shiftControlLink_.source != nullptr) {
            shiftControlLink_.advance();
            startScale = scale * shiftControlLink_.previous;
            endScale = scale * shiftControlLink_.current;
        }
        glottalPulse_->process(sourceBuffer_.get(), inputs[kShiftInput], n, startScale, endScale, kPulseWidth,
                               kPulseShape);
        // Noise is added to the generated pulse alone; a routed source is used as it comes and is
        // not written to.
        if (breathiness_ > 0.0)
            breathNoise_->addWhite(sourceBuffer_.get(), breathiness_, n);
        source = sourceBuffer_.get();
    }

    articulation = clampToRange(articulation, 0.0, 1.0);
    // The power is computed only when the articulation has changed. The glide is (0.93a + 0.07)^7:
    // 1 at full articulation, about 0.0125 at 0.5 and about 8e-9 at 0.
    if (articulation != lastArticulation_) {
        lastArticulation_ = articulation;
        const double glide = std::pow(0.93 * articulation + qdSingle(0.07f), 7.0);
        for (auto& filter : formantFilters_)
            filter->setGlide(glide);
    }

    const int32_t vowel = kVowelMap[static_cast<size_t>(mapIndex(y) * 32 + mapIndex(x))];
    reduction = clampToRange(reduction, 0.0, 1.0);
    shift = clampToRange(shift, 0.0, 4.0);
    // The filters are retuned only if one of the three values has changed; otherwise they keep
    // their target. The comparison uses the clamped values, so movement beyond the limits does not
    // count.
    if (reduction != lastReduction_ || vowel != lastVowel_ || shift != lastFormantShift_) {
        lastReduction_ = reduction;
        lastVowel_ = vowel;
        lastFormantShift_ = shift;
        const double* formants = kVowelFormants[vowel];
        // Reduction pulls each formant up to three quarters of the way to the midpoint of the
        // first two. For vowel 6 that point is 700 Hz, so full reduction moves 450 to 637.5 and
        // 3400 to 1375. The shift then scales all four alike: 0 halves them, 0.25 leaves them as
        // they are and 4 multiplies them by 8.5.
        const double middle = formants[0] + (formants[1] - formants[0]) * 0.5;
        const double factor = shift * 2.0 + 0.5;
        for (int32_t i = 0; i < kFormantCount; ++i)
            formantFilters_[i]->setFrequency(((middle - formants[i]) * reduction * 0.75 + formants[i]) * factor);
    }

    // At a depth of 0.01 or less the modulation is off and the phases stand still.
    if (quaverDepth_ > kQuaverThreshold) {
        const double length = quaverTableLength_;
        for (int32_t i = 0; i < kFormantCount; ++i) {
            // The depth grows with the filter number: at full depth the first filter gets 0.015
            // and the last 0.165.
            const double depth = static_cast<double>(static_cast<float>(i) + 0.3f) * quaverDepth_ * kQuaverDepthScale;
            // Reading before the phase moves is what keeps the index valid: the steps below leave
            // each phase at 0 or more and below the table length.
            const double sweep = quaverTable_[qdTruncToInt32(quaverPhases_[i])];
            formantFilters_[i]->setModulation(depth, quaverRate_ * (0.5 * sweep + 1.0));
            double phase = quaverPhases_[i] + quaverSteps_[i];
            if (phase >= length)
                phase -= length;
            if (!(phase >= 0.0 && phase < length)) { // a step of a whole table or more (tiny sample rates)
                phase = std::fmod(phase, length);
                // Catches a negative remainder and NaN alike, neither of which could be used as a
                // table index.
                if (!(phase >= 0.0))
                    phase = 0.0;
            }
            quaverPhases_[i] = phase;
        }
    } else {
        for (auto& filter : formantFilters_)
            filter->setModulation(0.0, 0.0);
    }

    double* scratch = scratchBuffer_.get();
    if (block_.filterTopology == kSeries) {
        // The stages swap between the two buffers so that none reads the buffer it writes, and the
        // even number of stages leaves the result in out.
        formantFilters_[0]->process(scratch, source, n);
        formantFilters_[1]->process(out, scratch, n);
        formantFilters_[2]->process(scratch, out, n);
        formantFilters_[3]->process(out, scratch, n);
    } else {
        // Each filter reads the unchanged source, and the results are combined as first minus
        // second plus third minus fourth. Since out is written while the source is still needed,
        // input 0 and the output must not share a buffer.
        formantFilters_[0]->process(out, source, n);
        formantFilters_[1]->process(scratch, source, n);
        for (int32_t i = 0; i < n; ++i)
            out[i] -= scratch[i];
        formantFilters_[2]->process(scratch, source, n);
        QDVectorizedFuncs::add(out, scratch, n);
        formantFilters_[3]->process(scratch, source, n);
        for (int32_t i = 0; i < n; ++i)
            out[i] -= scratch[i];
    }

    // Takes the filtered block together with the unfiltered source, so it has to follow the last
    // filter and still find the source intact.
    gainMemory_->process(out, source, n);
    QDOperator::render(inputCount, inputs, outputCount, outputs, sampleCount, execDesc);
}

int32_t QDOpFormavox::getParameterCount() const { return 4; }

const char* QDOpFormavox::getParameterName(int32_t index) const
{
    switch (index) {
    case kTopologyParameter:
        return "Filter Topology";
    case kQuaverDepthParameter:
        return "Quaver Depth";
    case kQuaverRateParameter:
        return "Quaver Rate";
    case kBreathinessParameter:
        return "Breathniess";
    default:
        return nullptr;
    }
}

const char* QDOpFormavox::getParameterDescription(int32_t index) const
{
    switch (index) {
    case kTopologyParameter:
        return "Arrangement of formant filters";
    case kQuaverDepthParameter:
        return "Vocal quaver depth";
    case kQuaverRateParameter:
        return "Vocal quaver rate";
    case kBreathinessParameter:
        return "Breathy glottal noise level";
    default:
        return nullptr;
    }
}

int32_t QDOpFormavox::getParameterType(int32_t index) const
{
    if (index == kTopologyParameter)
        return QD_PARAMETER_ENUMERATION;
    return isRealParameter(index) ? QD_PARAMETER_REAL : QD_PARAMETER_NONE;
}

QDFRange QDOpFormavox::getRealParameterRange(int32_t index) const
{
    switch (index) {
    case kQuaverDepthParameter:
        return kQuaverDepthRange;
    case kQuaverRateParameter:
        return kQuaverRateRange;
    case kBreathinessParameter:
        return kBreathinessRange;
    default:
        return QDFRange(0.0, 0.0);
    }
}

int32_t QDOpFormavox::getEnumerationOptionCount(int32_t index) const { return index == kTopologyParameter ? 2 : 0; }

int64_t QDOpFormavox::getEnumerationOptionCode(int32_t index, int32_t option) const
{
    if (index != kTopologyParameter || option < 0 || option > 1)
        return 0;
    // Gives the code kept in the block, whereas getEnumerationParameter returns the option's
    // position, 0 or 1.
    return option == 0 ? kSeries : kParallel;
}

const char* QDOpFormavox::getEnumerationOptionName(int32_t index, int32_t option) const
{
    if (index != kTopologyParameter)
        return nullptr;
    if (option == 0)
        return "Series";
    if (option == 1)
        return "Parallel";
    return nullptr;
}

int32_t QDOpFormavox::getIntegerParameter(int32_t) const { return -1; }

double QDOpFormavox::getRealParameter(int32_t index) const
{
    // Reads the stored codes, so the result is the rounded value that was kept, not the exact one
    // passed to setRealParameter.
    switch (index) {
    case kQuaverDepthParameter:
        return block_.quaverDepthCode / 32767.0;
    case kQuaverRateParameter:
        return (static_cast<float>(block_.quaverRateCode) * 16.0f) / 32767.0;
    case kBreathinessParameter:
        return block_.breathinessCode / 32767.0;
    default:
        return 0.0;
    }
}

int32_t QDOpFormavox::getEnumerationParameter(int32_t index) const
{
    return (index == kTopologyParameter && block_.filterTopology == kParallel) ? 1 : 0;
}

// Stores a value as a code after the range test; a refused value leaves the block as it was. The
// rate is first divided by 16 to fit the same scale: 8.0 becomes 0.5, then code 16383, and reads
// back as about 7.9998.
QDResult QDOpFormavox::setRealParameter(int32_t index, double value)
{
    if (!isRealParameter(index))
        return QD_REJECTED;
    const QDFRange range = getRealParameterRange(index);
    if (!range.contains(value)) // NaN fails too
        return QD_REJECTED;
    if (index == kQuaverDepthParameter)
        block_.quaverDepthCode = toCode(value, 32767.0);
    else if (index == kQuaverRateParameter)
        block_.quaverRateCode = toCode(value * 0.0625, 32767.0);
    else
        block_.breathinessCode = toCode(value, 32767.0);
    // Applying the whole block restarts the quaver of all four filters on an active operator with
    // depth above zero, even if only the breathiness has changed.
    setAttributes(&block_);
    return QD_OK;
}

QDResult QDOpFormavox::setEnumerationParameter(int32_t index, int32_t option)
{
    if (index != kTopologyParameter || option < 0 || option > 1)
        return QD_REJECTED;
    block_.filterTopology = option == 0 ? kSeries : kParallel;
    setAttributes(&block_);
    return QD_OK;
}

QDResult QDOpFormavox::setBooleanParameter(int32_t, bool) { return QD_OK; }

bool QDOpFormavox::isInputMappable(int32_t input) const
{
    return input == kArticulationInput || input == kReductionInput;
}

QD_DEFINE_OPERATOR_FACTORY(QDOpFormavox)

} // namespace quendra
