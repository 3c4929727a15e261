// Patch snapshots and the accessor the interface reads them through: the mirrored layer matches the
// live one (ids, routes, typed values), stays as it was when taken, and the accessor answers its
// status codes before a snapshot, with one, and after the renderer that made it is gone.
#include "QDOperator.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDPatchAccessorProxy.h"
#include "QDPolyPatch.h"
#include "QDPolyPatch_proxy.h"
#include "QDRenderEngineAttributes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

constexpr int32_t kLayer = 0;
// No operator of the fixture is expected to carry this id, so lookups by it take the unknown-id
// paths.
constexpr int64_t kMissingId = 0x7777;

// Layer 0: oscillator (0), an empty slot (1), sum (2), output (3); oscillator -> output input 1 and
// oscillator -> sum 0 -> output 0; patch parameter 2 named.
struct SnapshotVoice {
    // The voice keeps working against the attributes it is given here, so attributes is declared
    // before voice: members are built in declaration order and destroyed in reverse, and the voice
    // goes first.
    SnapshotVoice() : voice(std::make_unique<QDPolyPatch>(&attributes))
    {
        oscillator = voice->addOperator(kLayer, QDOperatorClassIds::kOscillator, {});
        // This operator exists only to take slot 1. Removing it once the others are in place
        // leaves a hole in the middle of the layer, with sum still at 2 and output still at 3.
        const int64_t doomed = voice->addOperator(kLayer, QDOperatorClassIds::kNoise, {});
        sum = voice->addOperator(kLayer, QDOperatorClassIds::kSum, {});
        output = voice->addOperator(kLayer, QDOperatorClassIds::kOutput, {});
        EXPECT_EQ(voice->addRouteById(kLayer, oscillator, 0, output, 1), QD_OK);
        EXPECT_EQ(voice->addRouteById(kLayer, oscillator, 0, sum, 0), QD_OK);
        EXPECT_EQ(voice->addRouteById(kLayer, sum, 0, output, 0), QD_OK);
        // The removal takes a slot range, so the id is first turned into an index; the check after
        // it confirms that the slot is emptied and the later operators do not move down.
        voice->removeNodes(kLayer, QDIRange(voice->findNodeIndexById(kLayer, doomed), 1), false);
        EXPECT_EQ(voice->getNode(kLayer, 1), nullptr);
        EXPECT_EQ(voice->setPatchParameterText(kLayer, 2, "Bright", 6, "Filter opening", 14), QD_OK);
    }

    // A lookup that finds nothing comes back null, since dynamic_cast passes null through. The
    // call goes through voice, so it cannot be used once a test has reset the voice.
    QDOperator* live(int64_t id) const { return dynamic_cast<QDOperator*>(voice->findNodeById(kLayer, id)); }

    QDRenderEngineAttributes attributes;
    // The comma expression runs the registration as a member initializer, before the constructor
    // body adds its first operator; the stored true carries no information.
    bool registeredOnce = (QDOperatorRegistry::registerAll(attributes), true);
    std::unique_ptr<QDPolyPatch> voice;
    int64_t oscillator = 0;
    int64_t sum = 0;
    int64_t output = 0;
};

// One accessor call with valid out-pointers, and the same call with a null out-pointer.
struct Call {
    const char* name;
    std::function<QDResult(const QDPatchAccessorProxy&, const SnapshotVoice&)> valid;
    std::function<QDResult(const QDPatchAccessorProxy&, const SnapshotVoice&)> nullOut;
    // The answer to the valid call while a snapshot is readable. Without one, the same call must
    // answer QD_NOT_READY whatever this field says.
    QDResult withSnapshot;
};

// The six typed parameter getters ask for kMissingId, so their expected code does not depend on
// which parameter types the fixture's operators happen to have. Two other rows expect
// QD_NOT_FOUND: getAttributeBlock because it passes a capacity of 0, canAddInput because it
// reports its answer through the flag.
std::vector<Call> accessorCalls()
{
    using A = const QDPatchAccessorProxy&;
    using V = const SnapshotVoice&;
    // The lambdas write to these variables after this function has returned, so they must be
    // static; ordinary locals would be gone by then. All rows share them, which is fine because
    // only the returned codes are compared.
    static int32_t i32 = 0;
    static int64_t i64 = 0;
    static double real = 0.0;
    static bool flag = false;
    static const char* text = nullptr;
    static const double* data = nullptr;
    static char buffer[512];
    return {
        {"getPatchParameterName", [](A a, V) { return a.getPatchParameterName(2, &text, &i32); },
         [](A a, V) { return a.getPatchParameterName(2, nullptr, &i32); }, QD_OK},
        {"getPatchParameterDescription", [](A a, V) { return a.getPatchParameterDescription(2, &text, &i32); },
         [](A a, V) { return a.getPatchParameterDescription(2, &text, nullptr); }, QD_OK},
        {"getInputControlIndex", [](A a, V v) { return a.getInputControlIndex(v.output, 0, &i32); },
         [](A a, V v) { return a.getInputControlIndex(v.output, 0, nullptr); }, QD_OK},
        {"getInputScale", [](A a, V v) { return a.getInputScale(v.output, 0, &real); },
         [](A a, V v) { return a.getInputScale(v.output, 0, nullptr); }, QD_OK},
        {"getBooleanParameter", [](A a, V) { return a.getBooleanParameter(kMissingId, 0, &flag); },
         [](A a, V) { return a.getBooleanParameter(kMissingId, 0, nullptr); }, QD_UNKNOWN_ID},
        {"getValueArrayParameter", [](A a, V) { return a.getValueArrayParameter(kMissingId, 0, &i32, &data); },
         [](A a, V) { return a.getValueArrayParameter(kMissingId, 0, &i32, nullptr); }, QD_UNKNOWN_ID},
        {"getBreakpointParameter", [](A a, V) { return a.getBreakpointParameter(kMissingId, 0, &i32, &data); },
         [](A a, V) { return a.getBreakpointParameter(kMissingId, 0, nullptr, &data); }, QD_UNKNOWN_ID},
        {"getEnumerationParameter", [](A a, V) { return a.getEnumerationParameter(kMissingId, 0, &i32); },
         [](A a, V) { return a.getEnumerationParameter(kMissingId, 0, nullptr); }, QD_UNKNOWN_ID},
        {"getRealParameter", [](A a, V) { return a.getRealParameter(kMissingId, 0, &real); },
         [](A a, V) { return a.getRealParameter(kMissingId, 0, nullptr); }, QD_UNKNOWN_ID},
        {"getIntegerParameter", [](A a, V) { return a.getIntegerParameter(kMissingId, 0, &i32); },
         [](A a, V) { return a.getIntegerParameter(kMissingId, 0, nullptr); }, QD_UNKNOWN_ID},
        {"getInputSource", [](A a, V v) { return a.getInputSource(v.output, 0, &i64, &i32); },
         [](A a, V v) { return a.getInputSource(v.output, 0, nullptr, &i32); }, QD_OK},
        {"canAddInput", [](A a, V v) { return a.canAddInput(v.sum, &flag); },
         [](A a, V v) { return a.canAddInput(v.sum, nullptr); }, QD_NOT_FOUND},
        {"getPortName", [](A a, V v) { return a.getPortName(v.output, QD_PORT_INPUT, 0, buffer); },
         [](A a, V v) { return a.getPortName(v.output, QD_PORT_INPUT, 0, nullptr); }, QD_OK},
        {"getPortCount", [](A a, V v) { return a.getPortCount(v.output, QD_PORT_INPUT, &i32); },
         [](A a, V v) { return a.getPortCount(v.output, QD_PORT_INPUT, nullptr); }, QD_OK},
        {"getAttributeBlock", [](A a, V v) { return a.getAttributeBlock(v.oscillator, 0, buffer); },
         [](A a, V v) { return a.getAttributeBlock(v.oscillator, 0, nullptr); }, QD_NOT_FOUND},
        {"getAttributeBlockSize", [](A a, V v) { return a.getAttributeBlockSize(v.oscillator, &i32); },
         [](A a, V v) { return a.getAttributeBlockSize(v.oscillator, nullptr); }, QD_OK},
        {"getOperatorType", [](A a, V v) { return a.getOperatorType(v.oscillator, &i32); },
         [](A a, V v) { return a.getOperatorType(v.oscillator, nullptr); }, QD_OK},
        {"getOperatorId", [](A a, V) { return a.getOperatorId(0, &i64); },
         [](A a, V) { return a.getOperatorId(0, nullptr); }, QD_OK},
    };
}

// Runs the table in one state of the accessor. The ids in v are plain numbers, so they can still
// be asked for after v.voice has been reset.
void expectEveryCall(const QDPatchAccessorProxy& accessor, const SnapshotVoice& v, bool readable, const char* when)
{
    for (const Call& call : accessorCalls()) {
        SCOPED_TRACE(std::string(when) + ": " + call.name);
        EXPECT_EQ(call.valid(accessor, v), readable ? call.withSnapshot : QD_NOT_READY);
        // The null check outranks the other answers: QD_BAD_ARGUMENT is expected even without a
        // snapshot, and also in the rows whose id is unknown.
        EXPECT_EQ(call.nullOut(accessor, v), QD_BAD_ARGUMENT);
    }
    // The count includes the empty slot, so three operators and one hole give 4; an unreadable
    // snapshot counts 0.
    EXPECT_EQ(accessor.getOperatorCount(), readable ? 4 : 0) << when;
}

} // namespace

TEST(QDPatchSnapshot, AccessorStatusBeforeWithAndAfterItsRenderer)
{
    SnapshotVoice v;
    // A default-constructed accessor holds no snapshot at all, which has to look the same to a
    // caller as one that has been revoked or closed.
    expectEveryCall(QDPatchAccessorProxy(), v, false, "no snapshot");

    auto lifeline = QDSnapshotLifeline::create();
    QDSmartPtr<QDPolyPatch_proxy> snapshot = QDPolyPatch_proxy::capture(*v.voice, kLayer);
    QDPatchAccessorProxy accessor(snapshot, static_cast<uint64_t>(snapshot->getUniqueId()), lifeline);
    EXPECT_EQ(accessor.getSnapshotId(), static_cast<uint64_t>(snapshot->getUniqueId()));
    expectEveryCall(accessor, v, true, "with a snapshot");

    // The renderer drops its reference and its voice goes; the accessor alone keeps the copy alive.
    snapshot = QDSmartPtr<QDPolyPatch_proxy>();
    v.voice.reset();
    // Reading goes on because nobody has revoked the lifeline yet: the end of the voice alone does
    // not cut the accessor off.
    expectEveryCall(accessor, v, true, "voice gone, renderer still there");

    lifeline->revoke();
    // The accessor still holds its copy here, yet the revoked lifeline alone turns the answers to
    // QD_NOT_READY.
    expectEveryCall(accessor, v, false, "renderer gone");

    // The temporary voice lives until the end of this declaration and is then destroyed, so only
    // the copy remains. Its ids need not match those in v, because a closed accessor is expected
    // to answer before any id matters.
    QDPatchAccessorProxy closed(QDPolyPatch_proxy::capture(*SnapshotVoice().voice, kLayer), 1,
                                QDSnapshotLifeline::create());
    closed.close();
    expectEveryCall(closed, v, false, "closed");
}

TEST(QDPatchSnapshot, MirrorsTheLiveLayer)
{
    SnapshotVoice v;
    QDPatchAccessorProxy accessor(QDPolyPatch_proxy::capture(*v.voice, kLayer), 1, QDSnapshotLifeline::create());

    // Positions follow the layer, the empty slot included, and ids are the live operators' ids.
    const std::vector<int64_t> ids = {v.oscillator, 0, v.sum, v.output};
    // Position 4 lies one past the last slot. It must answer just like the empty slot at position
    // 1: QD_UNKNOWN_ID with the id set to 0.
    for (int32_t position = 0; position < 5; ++position) {
        // Starting from -1 shows that the call really writes 0 for an empty position instead of
        // leaving the variable alone.
        int64_t id = -1;
        const int64_t expected = position < 4 ? ids[static_cast<size_t>(position)] : 0;
        EXPECT_EQ(accessor.getOperatorId(position, &id), expected ? QD_OK : QD_UNKNOWN_ID) << position;
        EXPECT_EQ(id, expected) << position;
    }

    // Both start at values that are no expected answer, so an output left unwritten would fail the
    // checks.
    int64_t source = -1;
    int32_t port = -2;
    EXPECT_EQ(accessor.getInputSource(v.output, 1, &source, &port), QD_OK);
    EXPECT_EQ(source, v.oscillator);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(accessor.getInputSource(v.output, 0, &source, &port), QD_OK);
    EXPECT_EQ(source, v.sum);
    // An input without a route is not an error: it answers QD_OK with source 0 and port -1. Only
    // an unknown operator id, as in the last call of this group, answers QD_UNKNOWN_ID.
    EXPECT_EQ(accessor.getInputSource(v.output, 2, &source, &port), QD_OK);
    EXPECT_EQ(source, 0);
    EXPECT_EQ(port, -1);
    EXPECT_EQ(accessor.getInputSource(kMissingId, 0, &source, &port), QD_UNKNOWN_ID);

    // Every parameter of every operator reads back as the live value through its own type only.
    for (int64_t id : {v.oscillator, v.sum, v.output}) {
        QDOperator* op = v.live(id);
        ASSERT_NE(op, nullptr);
        int32_t type = 0;
        EXPECT_EQ(accessor.getOperatorType(id, &type), QD_OK);
        EXPECT_EQ(type, QDPatchAccessorProxy::typeIndexFromClassId(op->getClassId()));
        // The loop runs one index past the last parameter on purpose. There t is 0, which matches
        // no getter, so all six must answer QD_UNKNOWN_ID.
        for (int32_t p = 0; p <= op->getParameterCount(); ++p) {
            SCOPED_TRACE(std::string(op->getClassName()) + " parameter " + std::to_string(p));
            // The live operator is asked for a type only within its own range; the index past the
            // end gets 0 without touching it.
            const int32_t t = p < op->getParameterCount() ? op->getParameterType(p) : 0;
            double real = 0.0;
            int32_t integer = 0;
            bool flag = false;
            int32_t count = 0;
            const double* data = nullptr;
            // Each getter accepts a single type code: 1 real, 2 integer, 3 enumeration, 4 boolean,
            // 6 value array, 7 breakpoint. An integer parameter read as a real is refused, not
            // converted.
            EXPECT_EQ(accessor.getRealParameter(id, p, &real), t == 1 ? QD_OK : QD_UNKNOWN_ID);
            EXPECT_EQ(accessor.getIntegerParameter(id, p, &integer), t == 2 ? QD_OK : QD_UNKNOWN_ID);
            if (t == 1) {
                EXPECT_EQ(real, op->getRealParameter(p));
            }
            if (t == 2) {
                EXPECT_EQ(integer, op->getIntegerParameter(p));
            }
            EXPECT_EQ(accessor.getEnumerationParameter(id, p, &integer), t == 3 ? QD_OK : QD_UNKNOWN_ID);
            if (t == 3) {
                EXPECT_EQ(integer, op->getEnumerationParameter(p));
            }
            EXPECT_EQ(accessor.getBooleanParameter(id, p, &flag), t == 4 ? QD_OK : QD_UNKNOWN_ID);
            if (t == 4) {
                EXPECT_EQ(flag, op->getBooleanParameter(p));
            }
            EXPECT_EQ(accessor.getValueArrayParameter(id, p, &count, &data), t == 6 ? QD_OK : QD_UNKNOWN_ID);
            EXPECT_EQ(accessor.getBreakpointParameter(id, p, &count, &data), t == 7 ? QD_OK : QD_UNKNOWN_ID);
        }
    }

    // Attribute block: exact capacity copies it, one byte less answers 6 and writes nothing.
    QDOperator* oscillator = v.live(v.oscillator);
    const int32_t size = oscillator->getAttributeBlockSize();
    // With a size of 0 the capacity size - 1 below would be negative and the comparison would
    // prove nothing, so the test stops here.
    ASSERT_GT(size, 0);
    // The 0xEE fill makes a partial copy visible: after the refused call every byte must still
    // hold it.
    std::vector<unsigned char> block(static_cast<size_t>(size), 0xEE);
    EXPECT_EQ(accessor.getAttributeBlock(v.oscillator, size - 1, block.data()), QD_NOT_FOUND);
    EXPECT_EQ(block, std::vector<unsigned char>(static_cast<size_t>(size), 0xEE));
    EXPECT_EQ(accessor.getAttributeBlock(v.oscillator, size, block.data()), QD_OK);
    EXPECT_EQ(std::memcmp(block.data(), oscillator->getAttributeBlock(), static_cast<size_t>(size)), 0);

    bool canAdd = false;
    EXPECT_EQ(accessor.canAddInput(v.sum, &canAdd), QD_NOT_FOUND);
    EXPECT_TRUE(canAdd);
    // The flag is still true from the call before, so reading false afterwards proves that an
    // unknown id overwrites it. The status is the same in both calls, and only the flag tells them
    // apart.
    EXPECT_EQ(accessor.canAddInput(kMissingId, &canAdd), QD_NOT_FOUND);
    EXPECT_FALSE(canAdd);
    int32_t type = 0;
    // Unlike the other getters, this one answers QD_OK for an unknown id and reports type 1.
    EXPECT_EQ(accessor.getOperatorType(kMissingId, &type), QD_OK);
    EXPECT_EQ(type, 1);
    // The stated capacity of 1048576 rules out a block that is too small as the reason for the
    // refusal, which leaves the unknown id.
    EXPECT_EQ(accessor.getAttributeBlock(kMissingId, 1 << 20, block.data()), QD_NOT_FOUND);

    int32_t index = 0;
    // Valid inputs run from 0 to the port count minus 1, so the count itself is the first index
    // out of range. A negative index gets a different code, QD_BAD_ARGUMENT.
    EXPECT_EQ(accessor.getInputControlIndex(v.output, v.live(v.output)->getPortCount(QD_PORT_INPUT), &index),
              QD_OUT_OF_RANGE);
    EXPECT_EQ(accessor.getInputControlIndex(v.output, -1, &index), QD_BAD_ARGUMENT);
    char name[512];
    // The operator id is valid here; it is the port kind 3 that gets the unknown-id answer.
    EXPECT_EQ(accessor.getPortName(v.output, 3, 0, name), QD_UNKNOWN_ID);
    int32_t ports = 0;
    EXPECT_EQ(accessor.getPortCount(kMissingId, QD_PORT_INPUT, &ports), QD_UNKNOWN_ID);
    // A failed count reads -1, which keeps it distinct from an operator that has 0 ports.
    EXPECT_EQ(ports, -1);
}

TEST(QDPatchSnapshot, KeepsTheMomentItWasTaken)
{
    SnapshotVoice v;
    QDPatchAccessorProxy accessor(QDPolyPatch_proxy::capture(*v.voice, kLayer), 1, QDSnapshotLifeline::create());
    // Picks the first real parameter, or -1 when there is none, so the test does not depend on the
    // operator's parameter order.
    const int32_t realIndex = [&] {
        QDOperator* op = v.live(v.oscillator);
        for (int32_t p = 0; p < op->getParameterCount(); ++p)
            if (op->getParameterType(p) == 1)
                return p;
        return -1;
    }();
    ASSERT_GE(realIndex, 0);
    double before = 0.0;
    ASSERT_EQ(accessor.getRealParameter(v.oscillator, realIndex, &before), QD_OK);

    // Later edits of the live layer leave the snapshot as it was.
    const QDFRange range = v.live(v.oscillator)->getRealParameterRange(realIndex);
    const double middle = range.minimum + range.span * 0.5;
    // The new value has to differ from the old one or the test would pass without proving
    // anything. For a minimum of 0 and a span of 10, an old value of 5 gives 2.5, and any other
    // old value gives 5.
    const double changed = before == middle ? range.minimum + range.span * 0.25 : middle;
    ASSERT_EQ(v.live(v.oscillator)->setRealParameter(realIndex, changed), QD_OK);
    EXPECT_EQ(v.voice->setPatchParameterText(kLayer, 2, "Dark", 4, "", 0), QD_OK);
    // Removing sum empties its place in the live layer, while position 2 of the snapshot must
    // still answer its id at the end.
    EXPECT_EQ(v.voice->removeOperator(kLayer, v.sum), QD_OK);

    double after = 0.0;
    EXPECT_EQ(accessor.getRealParameter(v.oscillator, realIndex, &after), QD_OK);
    EXPECT_EQ(after, before);
    const char* text = nullptr;
    int32_t length = -1;
    EXPECT_EQ(accessor.getPatchParameterName(2, &text, &length), QD_OK);
    // The string is built from pointer and length together, so the check covers the reported
    // length as well as the characters.
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "Bright");
    EXPECT_EQ(accessor.getPatchParameterDescription(2, &text, &length), QD_OK);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "Filter opening");
    // Index 16 is past the last parameter text, since they run from 0 to 15. The call still
    // answers QD_OK and replaces the pointer left from the previous read with null and the length
    // with 0.
    EXPECT_EQ(accessor.getPatchParameterName(16, &text, &length), QD_OK);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(length, 0);
    int64_t id = 0;
    EXPECT_EQ(accessor.getOperatorId(2, &id), QD_OK);
    EXPECT_EQ(id, v.sum);
}

// An editor thread changes the layer under the engine lock while snapshots are taken and read on
// another thread and a third revokes the lifeline: every snapshot is one whole moment (both
// oscillator routes present, or neither), and reads after revocation answer 19, never crash.
TEST(QDPatchSnapshotThreaded, CapturesAConsistentMomentUnderTheEngineLock)
{
    SnapshotVoice v;
    auto lifeline = QDSnapshotLifeline::create();
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        QDLocker& lock = v.attributes.getLock();
        // The layer starts with both routes, so even rounds remove the pair and odd rounds put it
        // back. Each round changes both under one lock; releasing it between the two edits would
        // expose a half-changed layer.
        for (int32_t round = 0; !stop.load(); ++round) {
            lock.lock();
            if (round % 2 == 0) {
                v.voice->disconnectInput(kLayer, v.output, 1);
                v.voice->disconnectInput(kLayer, v.sum, 0);
            } else {
                v.voice->addRouteById(kLayer, v.oscillator, 0, v.output, 1);
                v.voice->addRouteById(kLayer, v.oscillator, 0, v.sum, 0);
            }
            lock.unlock();
        }
    });
    std::thread revoker([&] {
        // The delay lets some snapshots be read before the lifeline is revoked, so both sides of
        // the revocation can be met.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lifeline->revoke();
    });
    for (int32_t i = 0; i < 200; ++i) {
        // No lock is taken here. The pair can stay whole only if capture itself keeps the editor
        // out while it copies.
        QDPatchAccessorProxy accessor(QDPolyPatch_proxy::capture(*v.voice, kLayer), 1, lifeline);
        int64_t intoOutput = 0;
        int64_t intoSum = 0;
        int32_t port = 0;
        const QDResult first = accessor.getInputSource(v.output, 1, &intoOutput, &port);
        const QDResult second = accessor.getInputSource(v.sum, 0, &intoSum, &port);
        // The revocation may fall before or between the two reads. The ids are then not both
        // filled in, so the pair is not compared.
        if (first == QD_NOT_READY || second == QD_NOT_READY) {
            continue;
        }
        // Compares two yes-or-no answers: both routes lead from the oscillator or neither does.
        // One true and one false would mean a capture taken halfway through an edit.
        EXPECT_EQ(intoOutput == v.oscillator, intoSum == v.oscillator) << "round " << i;
    }
    // Joining the revoker first guarantees that the lifeline is revoked before the last check.
    // Both threads must be joined before v goes out of scope, because they use it or the lifeline
    // by reference.
    revoker.join();
    stop = true;
    editor.join();
    int64_t id = 0;
    // A capture can still be taken after the revocation, but an accessor tied to the revoked
    // lifeline never becomes readable.
    QDPatchAccessorProxy late(QDPolyPatch_proxy::capture(*v.voice, kLayer), 1, lifeline);
    EXPECT_EQ(late.getOperatorId(0, &id), QD_NOT_READY);
}
