/*
 * Builds the set of operator factories from one macro list and hands them to the engine
 * attributes. The list is expanded twice, first into declarations of the factory functions and
 * then into calls that create each factory and find out its class id by constructing a throwaway
 * operator. The factories are gathered first and registered afterwards, because registration walks
 * the class table instead of the list. The two are matched by class id, so a list name may differ
 * from the table's class name, as QDOpPassThrough does from "QDOpWire".
 */
#include "QDOperatorRegistry.h"

#include "QDOperator.h"
#include "QDOperatorClassIds.h"
#include "QDRenderEngineAttributes.h"
#include "QDVirtualOperatorFactory.h"
#include "QDWaveforms.h"

#include <memory>
#include <vector>

// Built-in operator classes: adding a class is one line here, X(QDOpXxx), plus
// QD_DEFINE_OPERATOR_FACTORY(QDOpXxx) at the end of QDOpXxx.cpp. The order of the lines does not
// matter: registration follows the class table.
#define QD_OPERATOR_CLASSES(X)                                                                                         \
    X(QDOpValueSequencer)                                                                                              \
    X(QDOpTimeSequencer)                                                                                               \
    X(QDOpFormavox)                                                                                                    \
    X(QDOpSignalShaper)                                                                                                \
    X(QDOpSampler)                                                                                                     \
    X(QDOpSampleHold)                                                                                                  \
    X(QDOpRouter)                                                                                                      \
    X(QDOpPitchTracker)                                                                                                \
    X(QDOpFreqTweaker)                                                                                                 \
    X(QDOpGate)                                                                                                        \
    X(QDOpInput)                                                                                                       \
    X(QDOpMidiKeyIn)                                                                                                   \
    X(QDOpNoise)                                                                                                       \
    X(QDOpPulseWidthModulator)                                                                                         \
    X(QDOpSmoother)                                                                                                    \
    X(QDOpExponential)                                                                                                 \
    X(QDOpEnvFollower)                                                                                                 \
    X(QDOpDelay)                                                                                                       \
    X(QDOpBiquad)                                                                                                      \
    X(QDOpAdsrEnvelope)                                                                                                \
    X(QDOpProduct)                                                                                                     \
    X(QDOpSum)                                                                                                         \
    X(QDOpOscillator)                                                                                                  \
    X(QDOpOutput)                                                                                                      \
    X(QDOpConstantPcm)                                                                                                 \
    X(QDOpPassThrough)

namespace quendra {

// The signature must match the one QD_DEFINE_OPERATOR_FACTORY defines. A class listed without that
// definition compiles here but fails at link time.
#define QD_DECLARE_OPERATOR_FACTORY(T) QDVirtualOperatorFactory* qdNewOperatorFactory_##T();
QD_OPERATOR_CLASSES(QD_DECLARE_OPERATOR_FACTORY)
#undef QD_DECLARE_OPERATOR_FACTORY

void QDOperatorRegistry::registerAll(QDRenderEngineAttributes& attributes)
{
    // Operators read the shared waveform tables while rendering; build them all now, while the engine
    // is being built, so the audio thread never builds (allocates) one.
    QDWaveforms::getInstance()->buildAllTables();

    // Pairs a factory with the class id its operators report. It owns the factory until
    // registration releases it, and the pointer is null from then on.
    struct Candidate {
        std::unique_ptr<QDVirtualOperatorFactory> factory;
        uint32_t classId;
    };
    // Filled in list order, which is not the final order: QDOpOutput is 24th in the list but heads
    // the class table, so it is registered first. A factory whose id matches no table row stays
    // here and is deleted when the vector goes out of scope.
    std::vector<Candidate> candidates;
    // Takes ownership of the raw factory. The probe is built with the real attributes as its
    // owner, so these must already be fit for constructing operators when registerAll runs. The
    // empty chunk pointer makes the factory choose the constructor with default settings, and the
    // probe is deleted when the call ends.
    const auto add = [&](QDVirtualOperatorFactory* factory) {
        // A default operator tells the class id the factory serves.
        std::unique_ptr<QDOperator> probe(factory->createOperator(&attributes, QDSmartPtr<QDRiffPacker>()));
        // The id is copied out because the probe does not outlive this call.
        candidates.push_back({std::unique_ptr<QDVirtualOperatorFactory>(factory), probe->getClassId()});
    };
#define QD_ADD_OPERATOR_FACTORY(T) add(qdNewOperatorFactory_##T());
    QD_OPERATOR_CLASSES(QD_ADD_OPERATOR_FACTORY)
#undef QD_ADD_OPERATOR_FACTORY

    for (const QDOperatorClassInfo& info : kQDOperatorClassTable)
        for (Candidate& candidate : candidates)
            if (candidate.factory && candidate.classId == info.classId)
                attributes.registerOperatorFactory(info.classId, candidate.factory.release());
}

} // namespace quendra
