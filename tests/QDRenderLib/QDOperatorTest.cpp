// The operator base: tap step, tap status codes, control mapping, voice notifications and the
// "op  " chunk, measured on the probe operator.
#include "QDOperator.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorTestUtils.h"
#include "QDProbeOperator.h"
#include "QDRenderEngineAttributes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace quendra;

namespace {

// Every tap call in order: which callback, its user pointer and what it was given.
struct TapCall {
    // One letter names the callback: A and B are the two meters, L is the listener. Tests join
    // these letters to check call order.
    std::string who;
    // Compared by address only. It shows which registration made the call when the same function
    // is registered with different users.
    void* user;
    int64_t operatorId;
    // Listener records hold 0.0 here, as a listener is given no level.
    double level;        // meters: the peak level handed over
    // Kept as a bare address, so tests can check that the listener saw the output buffer itself.
    // Meter records hold null.
    const void* block;   // listeners: the block handed over
    int32_t sampleCount; // listeners
};
// The callbacks are plain functions that can't reach a fixture, so they record here. The list
// grows across renders: SetUp empties it per test, and a test that renders twice has to clear it
// or count both passes.
std::vector<TapCall> gCalls;

// The level arrives as an address packed into an integer. It is read during the call and stored by
// value, so the record stays valid whatever happens to that address afterwards.
void meterA(void* user, int64_t id, uint64_t levelAddress, uint64_t zero)
{
    // This meter also pins the last argument to zero; meterB ignores it.
    EXPECT_EQ(zero, 0u);
    gCalls.push_back({"A", user, id, *reinterpret_cast<const double*>(levelAddress), nullptr, 0});
}
void meterB(void* user, int64_t id, uint64_t levelAddress, uint64_t)
{
    gCalls.push_back({"B", user, id, *reinterpret_cast<const double*>(levelAddress), nullptr, 0});
}
// Both leading pointers are expected to be null on each call. The block's samples are not copied,
// so a later render into the same buffer changes what the recorded pointer shows.
void listener(void* user, int64_t id, const void* p1, const void* p2, const void* block, int32_t n)
{
    EXPECT_EQ(p1, nullptr);
    EXPECT_EQ(p2, nullptr);
    gCalls.push_back({"L", user, id, 0.0, block, n});
}

// Only the addresses matter, as three distinct user pointers. The values are never read.
int userA = 0, userB = 0, userC = 0;

// A probe with 2 inputs and 3 outputs and known blocks: input i holds i+1 with a negative peak, so
// the measured peak tells the ports apart.
class TapFixture : public ::testing::Test {
protected:
    // Runs before each fixture test, so neither recorded calls nor rendered samples leak from one
    // test into the next.
    void SetUp() override
    {
        gCalls.clear();
        // Three rounds cover the three outputs. The third input block is a spare that the default
        // render call doesn't pass on.
        for (int32_t p = 0; p < 3; ++p) {
            in_[p].fill(0.0);
            out_[p].fill(0.0);
            // Sample 5 becomes -1, -2 and -3 for ports 0, 1 and 2. It lies inside the 16 rendered
            // samples, and because the rest is 0.0, a meter reports 2.0 for input 1 only if it
            // takes the absolute value; a signed maximum would give 0.0.
            in_[p][5] = -(p + 1.0);
            inPtr_[p] = in_[p].data();
            outPtr_[p] = out_[p].data();
        }
    }
    // Renders with the probe's own port counts unless told otherwise; outputs copy inputs 0 and 1
    // and fill output 2 with the probe's level 0.25.
    void render(int32_t inputs = 2, int32_t outputs = 3, int32_t n = 16)
    {
        probe_.render(inputs, inPtr_.data(), outputs, outPtr_.data(), n, nullptr);
    }

    // Declared before the probe because the probe's initializer takes its address. Members are
    // destroyed in reverse, so the attributes also outlive the probe.
    QDRenderEngineAttributes attributes_;
    QDProbeOperator probe_{&attributes_};
    std::array<std::array<double, 256>, 3> in_{}, out_{};
    std::array<const double*, 3> inPtr_{};
    std::array<double*, 3> outPtr_{};
};

// Taps are on by default, so the silence here comes from having nothing registered and not from
// the switch.
TEST_F(TapFixture, FreshOperatorHasNoSlotsAndCallsNothing)
{
    EXPECT_TRUE(probe_.areSignalTapsEnabled());
    render();
    EXPECT_TRUE(gCalls.empty());
}

TEST(QDOperatorTaps, StatusCodes)
{
    QDRenderEngineAttributes attributes;
    // With 2 inputs and 3 outputs, index 2 is valid for an output and out of range for an input,
    // which shows that the limit follows the port kind.
    QDProbeOperator probe(&attributes, 2, 3);
    struct Case {
        int32_t kind, index;
        QDResult expected;
    };
    // Kinds 7 and 0 use index 0, which both real kinds would accept here, so the refusal can only
    // come from the kind. Negative indices are refused like those at or above the port count.
    const Case cases[] = {
        {QD_PORT_INPUT, 0, QD_OK},
        {QD_PORT_INPUT, 1, QD_OK},
        {QD_PORT_INPUT, 2, QD_OUT_OF_RANGE},
        {QD_PORT_INPUT, 5, QD_OUT_OF_RANGE},
        {QD_PORT_INPUT, -1, QD_OUT_OF_RANGE},
        {QD_PORT_OUTPUT, 2, QD_OK},
        {QD_PORT_OUTPUT, 3, QD_OUT_OF_RANGE},
        {7, 0, QD_OUT_OF_RANGE},
        {0, 0, QD_OUT_OF_RANGE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(probe.addPortSignalListener(c.kind, c.index, meterA, &userA), c.expected)
            << "kind " << c.kind << " index " << c.index;

    // The listener takes no port index. It belongs to output 0, so it needs at least one output.
    EXPECT_EQ(probe.addOutputSignalListener(listener, &userA), QD_OK);
    // A listener is matched by function and user together. The wrong user finds nothing and leaves
    // the entry alone, which is why the next removal still succeeds.
    EXPECT_EQ(probe.removeOutputSignalListener(listener, &userB), QD_NOT_FOUND);
    EXPECT_EQ(probe.removeOutputSignalListener(listener, &userA), QD_OK);
    EXPECT_EQ(probe.removeOutputSignalListener(listener, &userA), QD_NOT_FOUND);

    // Without outputs the range check comes before the lookup: removing an unregistered listener
    // answers QD_OUT_OF_RANGE here, not the QD_NOT_FOUND seen above.
    QDProbeOperator noOutputs(&attributes, 1, 0);
    EXPECT_EQ(noOutputs.addOutputSignalListener(listener, &userA), QD_OUT_OF_RANGE);
    EXPECT_EQ(noOutputs.removeOutputSignalListener(listener, &userA), QD_OUT_OF_RANGE);
    EXPECT_EQ(noOutputs.addPortSignalListener(QD_PORT_OUTPUT, 0, meterA, &userA), QD_OUT_OF_RANGE);
}

// The listener of output 0 is reached through the output meter slots, so its calls depend on a
// meter having been added to some output.
TEST_F(TapFixture, MeterOnOutputTwoCreatesSlotsServingListenerOfOutputZero)
{
    ASSERT_EQ(probe_.addOutputSignalListener(listener, &userC), QD_OK);
    render();
    EXPECT_TRUE(gCalls.empty()) << "output 0 has no meter slot yet";

    // A meter on output 2 creates the slots below it too. Slot 0 then exists without a meter of
    // its own, and that is enough for the listener to be called.
    ASSERT_EQ(probe_.addPortSignalListener(QD_PORT_OUTPUT, 2, meterA, &userA), QD_OK);
    render(2, 3, 16);
    ASSERT_EQ(gCalls.size(), 2u);
    // Outputs are visited in ascending order, so the listener on output 0 comes before the meter
    // on output 2.
    EXPECT_EQ(gCalls[0].who, "L");
    EXPECT_EQ(gCalls[0].user, &userC);
    EXPECT_EQ(gCalls[0].block, out_[0].data());
    EXPECT_EQ(gCalls[0].sampleCount, 16);
    EXPECT_EQ(gCalls[0].operatorId, probe_.getUniqueId());
    EXPECT_EQ(gCalls[1].who, "A");
    EXPECT_EQ(gCalls[1].user, &userA);
    EXPECT_DOUBLE_EQ(gCalls[1].level, 0.25); // output 2 holds the probe's level
}

// Meters are added output first. Calls in order of registration would read BAB, while the port
// order expected here reads ABB.
TEST_F(TapFixture, OrderAndLevelsAcrossPorts)
{
    probe_.addPortSignalListener(QD_PORT_OUTPUT, 1, meterB, &userB);
    probe_.addPortSignalListener(QD_PORT_INPUT, 1, meterA, &userA);
    probe_.addPortSignalListener(QD_PORT_INPUT, 1, meterB, &userB);
    render();
    // Inputs before outputs; within a port, meters in the order added; input 0 and output 0 have
    // empty slots and call nothing.
    ASSERT_EQ(gCalls.size(), 3u);
    EXPECT_EQ(gCalls[0].who + gCalls[1].who + gCalls[2].who, "ABB");
    EXPECT_DOUBLE_EQ(gCalls[0].level, 2.0); // peak of input 1 (its sample is -2)
    EXPECT_DOUBLE_EQ(gCalls[1].level, 2.0);
    EXPECT_DOUBLE_EQ(gCalls[2].level, 2.0); // output 1 copies input 1
}

// A meter is unique per port by its function alone, unlike a listener, which is matched with its
// user. Adding A again turns the list A/userA, B/userB into B/userB, A/userC.
TEST_F(TapFixture, SameMeterTwiceKeepsOneEntryWithSecondUser)
{
    probe_.addPortSignalListener(QD_PORT_INPUT, 0, meterA, &userA);
    probe_.addPortSignalListener(QD_PORT_INPUT, 0, meterB, &userB);
    probe_.addPortSignalListener(QD_PORT_INPUT, 0, meterA, &userC);
    render();
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].who, "B");
    EXPECT_EQ(gCalls[1].who, "A"); // moved to the end
    EXPECT_EQ(gCalls[1].user, &userC);
}

TEST_F(TapFixture, DisabledTapsCallNothing)
{
    probe_.addPortSignalListener(QD_PORT_INPUT, 1, meterA, &userA);
    probe_.addPortSignalListener(QD_PORT_OUTPUT, 0, meterA, &userA);
    probe_.addOutputSignalListener(listener, &userB);
    // The switch silences meters and listeners but keeps what was registered, so nothing has to be
    // added again after switching back on.
    probe_.setSignalTapsEnabled(false);
    render();
    EXPECT_TRUE(gCalls.empty());
    probe_.setSignalTapsEnabled(true);
    render();
    // One call for the meter on input 1, one for the meter on output 0 and one for the listener on
    // output 0.
    EXPECT_EQ(gCalls.size(), 3u);
}

TEST_F(TapFixture, TapStepNeverReadsPastTheBlocksItWasGiven)
{
    probe_.addPortSignalListener(QD_PORT_INPUT, 1, meterA, &userA);
    probe_.addPortSignalListener(QD_PORT_OUTPUT, 2, meterB, &userB);
    // The ports shrink after the meters were added; the slots stay but render gets fewer blocks.
    ASSERT_TRUE(probe_.setPortCount(QD_PORT_INPUT, 1));
    // Lowering the port count doesn't remove meters, so the meters on input 1 and output 2 are
    // still registered when render runs.
    ASSERT_TRUE(probe_.setPortCount(QD_PORT_OUTPUT, 1));
    // Arrays with a single pointer: looking up the block for input 1 or output 2 would read
    // outside them. The tap step has to stop at the counts passed to render, not at its number of
    // slots.
    const double* oneInput[1] = {in_[0].data()};
    double* oneOutput[1] = {out_[0].data()};
    probe_.render(1, oneInput, 1, oneOutput, 16, nullptr);
    EXPECT_TRUE(gCalls.empty());
    // With counts of zero the pointer arrays may be null, so not even slot 0 may be looked up.
    probe_.render(0, nullptr, 0, nullptr, 16, nullptr);
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(TapFixture, CopiesKeepTapsButOwnTheirLists)
{
    probe_.addPortSignalListener(QD_PORT_OUTPUT, 0, meterA, &userA);
    probe_.addOutputSignalListener(listener, &userB);
    // The copy gets an id of its own. The unique_ptr takes ownership of the raw pointer that clone
    // returns.
    std::unique_ptr<QDProbeOperator> copy(probe_.clone());
    EXPECT_NE(copy->getUniqueId(), probe_.getUniqueId());
    // QD_OK proves that the copy inherited the listener. The removal must change the copy's list
    // only, which the source's render then confirms.
    EXPECT_EQ(copy->removeOutputSignalListener(listener, &userB), QD_OK);
    render();
    ASSERT_EQ(gCalls.size(), 2u) << "the source keeps its listener";
    gCalls.clear();
    // Both operators render into the same buffers, so the operator id is what shows that this call
    // came from the copy.
    copy->render(2, inPtr_.data(), 3, outPtr_.data(), 16, nullptr);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].who, "A");
    EXPECT_EQ(gCalls[0].operatorId, copy->getUniqueId());
}

TEST(QDOperatorControl, FirstSampleScaledOnlyByAMappedEntry)
{
    QDRenderEngineAttributes attributes;
    QDProbeOperator probe(&attributes, 2, 1);
    // The stored control value is not exactly 0.5 when it is used as a factor: it comes out near
    // 0.49999999977. Hence 3.0 becomes 1.4999999993015081 and not 1.5.
    QDControlValue half;
    qdSetControl(half, 0.5);
    // The table has two entries, a real one at index 0 and a null at index 1. Index 2 is the first
    // one past the end.
    QDVector<QDControlValue*> table;
    table.append(&half);
    table.append(nullptr);
    // The later samples are 100.0, so a result based on another sample than the first would stand
    // out.
    const double block[4] = {3.0, 100.0, 100.0, 100.0};

    struct Case {
        bool withTable;
        int32_t controlIndex;
        double expected;
    };
    // Only table plus index 0 scales the sample. No table, index -1, a null entry and an index
    // past the end all return the 3.0 unchanged.
    const Case cases[] = {
        {false, 0, 3.0}, {true, -1, 3.0}, {true, 0, 1.4999999993015081},
        {true, 1, 3.0},  {true, 2, 3.0},  {true, 99, 3.0},
    };
    // One probe serves all rows. Each row sets both the table and the index, so no row depends on
    // the one before.
    for (const Case& c : cases) {
        probe.setControlValueTable(c.withTable ? &table : nullptr);
        probe.setInputControlIndex(0, c.controlIndex);
        EXPECT_DOUBLE_EQ(probe.firstSampleWithControl(0, block), c.expected)
            << "table " << c.withTable << " index " << c.controlIndex;
    }
}

TEST(QDOperatorBase, VoiceNotificationsAndBaseAnswers)
{
    QDRenderEngineAttributes attributes;
    // The base class can be created directly, so its default answers are tested without a subclass
    // in between.
    QDOperator base(&attributes);
    EXPECT_STREQ(base.getClassName(), "QDOperator");
    EXPECT_STREQ(base.getDisplayName(), "base-operator");
    EXPECT_STREQ(base.getDescription(), "no description");
    EXPECT_EQ(base.getClassId(), 0u);
    EXPECT_EQ(base.getOwner(), &attributes);
    EXPECT_FALSE(base.setPortCount(QD_PORT_INPUT, 2));
    EXPECT_EQ(base.getPortCount(QD_PORT_INPUT), 0);
    EXPECT_TRUE(base.getPortName(QD_PORT_OUTPUT, 0).isEmpty());

    // The base has no tail to play out: it reports finished before, during and after a release.
    EXPECT_TRUE(base.isVoiceFinished());
    base.releaseVoice();
    EXPECT_TRUE(base.isVoiceReleased());
    EXPECT_TRUE(base.isVoiceFinished());
    // Setting the active state clears the released flag in both directions: here on activation,
    // and below on deactivation after a second release.
    base.setActive(true);
    EXPECT_TRUE(base.isActive());
    EXPECT_FALSE(base.isVoiceReleased());
    base.releaseVoice();
    base.setActive(false);
    EXPECT_FALSE(base.isVoiceReleased());

    // Parameter interface: neutral answers, every setter refused.
    EXPECT_EQ(base.getParameterCount(), 0);
    EXPECT_EQ(base.getParameterName(0), nullptr);
    EXPECT_EQ(base.getParameterType(0), QD_PARAMETER_NONE);
    EXPECT_EQ(base.getEnumerationOptionCount(0), -1);
    EXPECT_EQ(base.getRealParameterDefault(0), -1.0);
    // Starts as a valid pointer, so finding null afterwards proves that the call cleared it and
    // didn't just leave it alone.
    const double* values = &attributes.getSilenceBuffer()[0];
    EXPECT_EQ(base.getValueArrayParameter(0, &values), 0);
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(base.setRealParameter(0, 0.0), QD_REJECTED);
    EXPECT_EQ(base.setIntegerParameter(0, 0), QD_REJECTED);
    EXPECT_EQ(base.setEnumerationParameter(0, 0), QD_REJECTED);
    EXPECT_EQ(base.setBooleanParameter(0, true), QD_REJECTED);
    // The array pointer is null by now although the count says 1, so the refusal must come before
    // any read of the values.
    EXPECT_EQ(base.setValueArrayParameter(0, 1, values), QD_REJECTED);
    EXPECT_EQ(base.setBreakpointParameter(0, 1, values), QD_REJECTED);
    EXPECT_FALSE(base.canAddPort(QD_PORT_INPUT));
    EXPECT_FALSE(base.isInputMappable(0));
    // No block and size 0 go together. When written, this gives an attribute child without data,
    // as the layout test checks.
    EXPECT_EQ(base.getAttributeBlock(), nullptr);
    EXPECT_EQ(base.getAttributeBlockSize(), 0);
}

// ---- the "op  " chunk --------------------------------------------------------------------------

std::vector<uint32_t> childIds(const QDSmartPtr<QDRiffPacker>& chunk)
{
    // Lists direct children only, in stored order and with repeats, so comparing two lists also
    // catches reordered, missing or extra children.
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < chunk->getChildCount(); ++i)
        ids.push_back(chunk->childAt(i)->getChunkId());
    return ids;
}

TEST(QDOperatorChunk, WrittenLayout)
{
    namespace ids = QDOperatorChunkIds;
    QDRenderEngineAttributes attributes;
    QDProbeOperator probe(&attributes, 2, 1);
    // Each input gets one changed setting, a scale on input 1 and a control index on input 0.
    // Values written to the wrong input would therefore show.
    probe.setInputScale(1, 0.5);
    probe.setInputControlIndex(0, 4);
    const QDSmartPtr<QDRiffPacker> chunk = probe.writeRiff();
    EXPECT_EQ(chunk->getChunkId(), ids::fourCC("op  "));
    EXPECT_EQ(childIds(chunk),
              (std::vector<uint32_t>{ids::kClass, ids::kAttributes, ids::kGuid, ids::kVersion, ids::kInputs}));

    // Returns a copy of the data of the first child with that id. The temporary vector lives until
    // the end of the memcpy statement that uses it.
    const auto dataOf = [&](uint32_t id) {
        const QDSmartPtr<QDRiffPacker> c = chunk->findChild(id, 0);
        return std::vector<uint8_t>(c->getConstData(), c->getConstData() + c->getDataLength());
    };
    int32_t classId = 0;
    std::memcpy(&classId, dataOf(ids::kClass).data(), 4);
    EXPECT_EQ(static_cast<uint32_t>(classId), QDProbeOperator::kProbeClassId);
    EXPECT_EQ(dataOf(ids::kAttributes), qdAttributeBytes(probe));
    int64_t guid = 0;
    std::memcpy(&guid, dataOf(ids::kGuid).data(), 8);
    EXPECT_EQ(guid, probe.getUniqueId());
    const std::vector<uint8_t> version = dataOf(ids::kVersion);
    // Must stop the test on failure, because the next copy reads 16 bytes from this vector.
    ASSERT_EQ(version.size(), 16u);
    int32_t record[4];
    std::memcpy(record, version.data(), 16);
    EXPECT_EQ(std::vector<int32_t>(record, record + 4), (std::vector<int32_t>{1, 4, 0, 1}));

    const QDSmartPtr<QDRiffPacker> inputs = chunk->findChild(ids::kInputs, 0);
    EXPECT_EQ(inputs->getDataLength(), 0);
    EXPECT_EQ(childIds(inputs),
              (std::vector<uint32_t>{ids::kInputScale, ids::kControlMap, ids::kInputScale, ids::kControlMap}));
    // Each input writes its scale and then its control index, so input i has its scale at child 2i
    // and its index at child 2i+1. Child 2 is the scale of input 1, and children 1 and 3 are the
    // indices of inputs 0 and 1.
    double scale = 0.0;
    int32_t controlIndex = 0;
    std::memcpy(&scale, inputs->childAt(2)->getConstData(), 8);
    std::memcpy(&controlIndex, inputs->childAt(1)->getConstData(), 4);
    EXPECT_EQ(scale, 0.5);
    EXPECT_EQ(controlIndex, 4);
    std::memcpy(&controlIndex, inputs->childAt(3)->getConstData(), 4);
    // An unmapped input is written as -1 and not left out, which keeps the pairs of children
    // complete.
    EXPECT_EQ(controlIndex, -1);

    // Without inputs: an empty "inpt"; without a block: an "attr" without data.
    QDOperator base(&attributes);
    const QDSmartPtr<QDRiffPacker> bare = base.writeRiff();
    EXPECT_EQ(bare->findChild(ids::kInputs, 0)->getChildCount(), 0);
    EXPECT_EQ(bare->findChild(ids::kAttributes, 0)->getDataLength(), 0);
    EXPECT_EQ(bare->countChildren(ids::kEvolution), 0);
}

// A chunk the probe's chunk constructor reads, assembled child by child.
struct ChunkBuilder {
    QDSmartPtr<QDRiffPacker> chunk{new QDRiffPacker(QDOperatorChunkIds::kOperator)};
    // Null until the first call of input(), so a builder that never calls it produces a chunk
    // without an input container.
    QDSmartPtr<QDRiffPacker> inputs;
    ChunkBuilder& add(uint32_t id, const void* data, int32_t length)
    {
        chunk->addChild(qdDataChunk(id, data, length));
        return *this;
    }
    ChunkBuilder& input(uint32_t id, const void* data, int32_t length)
    {
        if (inputs.isEmpty()) {
            inputs = QDSmartPtr<QDRiffPacker>(new QDRiffPacker(QDOperatorChunkIds::kInputs));
            // Attached while still empty. The chunk and this member share one object, so children
            // added later also appear in the chunk.
            chunk->addChild(inputs);
        }
        inputs->addChild(qdDataChunk(id, data, length));
        return *this;
    }
};

TEST(QDOperatorChunk, ReadingGuidEvolAndInputs)
{
    namespace ids = QDOperatorChunkIds;
    QDRenderEngineAttributes attributes;
    const int64_t guid = 0x0123456789ABCDEFll;
    const unsigned char evol = 9;
    const double scales[3] = {0.5, 2.0, 4.0};
    const int32_t maps[2] = {3, 8};
    ChunkBuilder b;
    b.add(ids::kGuid, &guid, 8).add(ids::kEvolution, &evol, 1);
    // Scales come first and control indices after, not in pairs as the writer stores them. The
    // reader matches the nth child of each id to input n, so grouping them makes no difference.
    for (const double& s : scales)
        b.input(ids::kInputScale, &s, 8);
    b.input(ids::kControlMap, &maps[0], 4).input(ids::kControlMap, &maps[1], 2); // the second is short

    QDProbeOperator probe(&attributes, b.chunk);
    EXPECT_EQ(probe.getUniqueId(), guid);
    EXPECT_EQ(probe.getEvolutionFlag(), 9);
    // Three stored scales don't add an input: the probe keeps its own count of 2.
    ASSERT_EQ(probe.getPortCount(QD_PORT_INPUT), 2);
    EXPECT_EQ(probe.getInputScale(0), 0.5);
    EXPECT_EQ(probe.getInputScale(1), 2.0); // the third scale belongs to no input and is dropped
    // Asking for the scale of an input that doesn't exist answers the neutral 1.0.
    EXPECT_EQ(probe.getInputScale(2), 1.0);
    EXPECT_EQ(probe.getInputControlIndex(0), 3);
    EXPECT_EQ(probe.getInputControlIndex(1), -1); // short child skipped
    EXPECT_TRUE(probe.lastSetAttributesWasNull) << "no attr child: setAttributes(null)";

    // A 4-byte guid keeps the fresh id; a missing evol leaves 0.
    ChunkBuilder shortGuid;
    shortGuid.add(ids::kGuid, &guid, 4);
    QDProbeOperator fresh(&attributes, shortGuid.chunk);
    // The new id must also be nonzero, so the short record neither supplies part of the stored id
    // nor wipes the generated one.
    EXPECT_NE(fresh.getUniqueId(), guid);
    EXPECT_NE(fresh.getUniqueId(), 0);
    EXPECT_EQ(fresh.getEvolutionFlag(), 0);
}

TEST(QDOperatorChunk, AttributePayloadsOfOtherSizes)
{
    namespace ids = QDOperatorChunkIds;
    QDRenderEngineAttributes attributes;
    // Expected values come from a default block and not from literals, so the test follows the
    // block's own defaults.
    const QDProbeOperator::Block defaults;
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        int32_t mode, spare;
        double level;
        bool nullBlock;
    };
    // The long payload keeps 0xFF in bytes 16 to 39 after the block is copied in. The short one
    // holds 4 bytes, just enough for mode.
    std::vector<uint8_t> full(16), longer(40, 0xFF), shortOne(4);
    const QDProbeOperator::Block stored{11, 12, 0.75};
    std::memcpy(full.data(), &stored, 16);
    std::memcpy(longer.data(), &stored, 16);
    const int32_t five = 5;
    std::memcpy(shortOne.data(), &five, 4);
    const Case cases[] = {
        {"whole block", full, 11, 12, 0.75, false},
        {"extra bytes ignored", longer, 11, 12, 0.75, false},
        {"short: the rest from the defaults", shortOne, 5, defaults.spare, defaults.level, false},
        {"empty: null block", {}, defaults.mode, defaults.spare, defaults.level, true},
    };
    for (const Case& c : cases) {
        ChunkBuilder b;
        // The chunk keeps an exactly sized copy, so ASan sees any read past the payload.
        b.add(ids::kAttributes, c.payload.empty() ? nullptr : c.payload.data(), static_cast<int32_t>(c.payload.size()));
        QDProbeOperator probe(&attributes, b.chunk);
        EXPECT_EQ(probe.block.mode, c.mode) << c.name;
        EXPECT_EQ(probe.block.spare, c.spare) << c.name;
        EXPECT_EQ(probe.block.level, c.level) << c.name;
        EXPECT_EQ(probe.lastSetAttributesWasNull, c.nullBlock) << c.name;
        // setAttributes runs exactly once per construction, even for an empty payload, where it is
        // called with null.
        EXPECT_EQ(probe.setAttributesCalls, 1) << c.name;
    }
}

TEST(QDOperatorChunk, StoredVersionNumber)
{
    namespace ids = QDOperatorChunkIds;
    struct Case {
        std::vector<int32_t> record; // empty: no "ver " child
        int32_t bytes;               // how many bytes of it are stored
        int32_t expected;
    };
    // The first three words become first * 100000 + second * 1000 + third * 100, so 1, 3, 9 gives
    // 103900. The 12-byte row would decode to 102000, but a record under 16 bytes is not decoded
    // at all.
    const Case cases[] = {
        {{}, 0, -7},                // missing: the caller's default
        {{1, 4, 0, 1}, 16, 104000}, //
        {{1, 3, 9, 9}, 16, 103900}, // the build word does not count
        {{1, 4, 1, 1}, 16, 104100}, //
        {{1, 2, 0, 0}, 12, 104000}, // shorter than 16 bytes: the current format
        {{0, 0, 0, 0}, 0, 104000},  // a "ver " without data
    };
    for (const Case& c : cases) {
        ChunkBuilder b;
        // An empty record adds no child and yields the caller's default. A child without data is a
        // different case and yields 104000.
        if (!c.record.empty())
            b.add(ids::kVersion, c.bytes > 0 ? c.record.data() : nullptr, c.bytes);
        EXPECT_EQ(QDOperator::readStoredVersion(b.chunk, -7), c.expected);
    }
    EXPECT_EQ(QDOperator::readStoredVersion(QDSmartPtr<QDRiffPacker>(), 3), 3);
}

TEST(QDOperatorChunk, ProbeRoundTripThroughRegistry)
{
    QDRenderEngineAttributes attributes;
    // Registered before the reload, so that the stored class id can be turned back into a probe.
    attributes.registerOperatorFactory(QDProbeOperator::kProbeClassId, new QDOperatorClassFactory<QDProbeOperator>());
    QDProbeOperator probe(&attributes);
    // All the fractions used here are exact in binary, so they can be compared without a
    // tolerance.
    probe.block = {21, 22, -0.5};
    probe.setInputScale(0, 0.125);
    probe.setInputScale(1, -3.0);
    probe.setInputControlIndex(1, 17);
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(probe, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(probe, *back);
}

} // namespace
