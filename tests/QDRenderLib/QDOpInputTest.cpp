// The input operator: the channel range offered for the host's channel count, stored channels
// wrapped into the host's channels, a voice copying the selected host channel, a channel the host
// does not provide reading silence (never outside the host's buffers), and the stored round trip.
#include "QDOpInput.h"
#include "QDOperatorRegistry.h"
#include "QDOpStoredFormTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"
#include "QDTestVoice.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace quendra;

namespace {

// Checks how an input operator picks one host channel, from the integer parameter through stored
// data to rendered samples. The channel count in the engine attributes decides what the setter
// accepts and how a stored channel wraps, while the count given to the voice decides what can be
// read at render time. The two counts can differ, so a channel that was valid when selected may
// have no host block behind it later.
constexpr int32_t kInputClass = 0xA7000C;

TEST(QDOpInput, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpInput op(&attributes);
    EXPECT_FALSE(op.isInputMappable(0));
    EXPECT_EQ(op.getAttributeBlockSize(), 4);
    EXPECT_STREQ(op.getParameterDescription(0), "The input channel from which signal originates.");
    EXPECT_EQ(op.getIntegerParameter(0), 0);
    EXPECT_EQ(op.getIntegerParameter(1), 0);
    // A start of -1 with length 0 is the answer for an index that has no integer parameter.
    EXPECT_EQ(op.getIntegerParameterRange(1).start, -1);
    EXPECT_EQ(op.getIntegerParameterRange(1).length, 0);
    EXPECT_EQ(op.getEnumerationOptionCount(0), 0);
    EXPECT_EQ(op.setRealParameter(0, 1.0), QD_REJECTED);
}

TEST(QDOpInput, ChannelRangeFollowsTheHost)
{
    struct Case {
        int32_t hostChannels;
        int64_t offered; // length of the integer range (start 0)
    };
    // The offered length follows the host count up to 7 and is 0 for a negative count, in which
    // case the setter refuses every channel tried below.
    const Case cases[] = {{2, 2}, {1, 1}, {7, 7}, {10, 7}, {0, 0}, {-3, 0}};
    for (const Case& c : cases) {
        QDRenderEngineAttributes attributes;
        attributes.setInputChannelCount(c.hostChannels);
        QDOpInput op(&attributes);
        const QDIRange range = op.getIntegerParameterRange(0);
        EXPECT_EQ(range.start, 0);
        EXPECT_EQ(range.length, c.offered) << c.hostChannels << " host channels";
        // Trying -1 to 8 crosses both ends of even the longest range, 0 to 6.
        for (int32_t channel = -1; channel <= 8; ++channel) {
            const bool inside = channel >= 0 && channel < c.offered;
            EXPECT_EQ(op.setIntegerParameter(0, channel), inside ? QD_OK : QD_REJECTED) << channel;
            if (inside) {
                EXPECT_EQ(op.getIntegerParameter(0), channel);
            }
        }
        EXPECT_EQ(op.setIntegerParameter(1, 0), QD_REJECTED);
    }
}

// Values from 0 to the last channel are kept, and others wrap with a period of the last channel's
// index, not the channel count. With 10 channels the period is 9, so 10 gives 1 and -1 gives 8;
// with 2 channels the period is 1, so 3 gives 0 and -1 gives 1.
TEST(QDOpInput, StoredChannelsWrapIntoTheHostChannels)
{
    struct Case {
        int32_t hostChannels, stored, expected;
    };
    const Case cases[] = {
        {2, 0, 0}, {2, 1, 1},  {2, 2, 0},  {2, 3, 0},  {2, -1, 1},  {2, -2, 1},  {1, 0, 0},
        {1, 5, 0}, {1, -4, 0}, {10, 7, 7}, {10, 9, 9}, {10, 10, 1}, {10, -1, 8}, // not capped at the 7 offered
        {0, 3, 3}, {0, -2, 0}, // no host channels: kept, negatives give 0
    };
    for (const Case& c : cases) {
        QDRenderEngineAttributes attributes;
        attributes.setInputChannelCount(c.hostChannels);
        const std::vector<uint8_t> payload = qdRecordBytes(c.stored);
        QDOpInput fromChunk(&attributes, qdOperatorChunk(kInputClass, &payload));
        QDOpInput fromBlock(&attributes);
        // The attribute block is the bare 4-byte channel, and this path must wrap exactly as the
        // chunk constructor does.
        fromBlock.setAttributes(&c.stored);
        EXPECT_EQ(fromChunk.getIntegerParameter(0), c.expected) << c.hostChannels << " " << c.stored;
        EXPECT_EQ(fromBlock.getIntegerParameter(0), c.expected) << c.hostChannels << " " << c.stored;
    }
    QDRenderEngineAttributes attributes;
    attributes.setInputChannelCount(10);
    QDOpInput op(&attributes);
    // The setter stops at the 7 offered channels, yet a stored 7 is valid among 10, so loading
    // must not go through the setter's check.
    EXPECT_EQ(op.setIntegerParameter(0, 7), QD_REJECTED);
    const int32_t seven = 7;
    op.setAttributes(&seven);
    EXPECT_EQ(op.getIntegerParameter(0), 7);
    const std::vector<uint8_t> empty;
    // An empty payload leaves the default channel 0.
    EXPECT_EQ(QDOpInput(&attributes, qdOperatorChunk(kInputClass, &empty)).getIntegerParameter(0), 0);
}

// Gives each of four host channels a sine of its own frequency, 100 to 400 Hz, so output from a
// wrong channel can't match. The block pointers refer into the host vectors, which must not be
// resized after SetUp.
class InputVoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        attributes_.setInputChannelCount(4);
        for (int32_t c = 0; c < 4; ++c) {
            host_[c] = test::makeSine(100.0 * (c + 1), 44100.0, 256, 0.5);
            hostBlocks_[c] = host_[c].data();
        }
    }

    // Renders one block with `channels` host channels and answers the operator's output block.
    std::vector<double> renderChannel(int32_t channel, int32_t channels)
    {
        QDTestVoice voice(attributes_);
        const int32_t slot = voice.add(new QDOpInput(&attributes_));
        voice.setRoot(slot);
        // Accepted against the 4 channels in the attributes, whatever count is rendered; that is
        // how channel 3 can be selected for a 2-channel host.
        EXPECT_EQ(voice.getOperator(slot)->setIntegerParameter(0, channel), QD_OK);
        // Host blocks past `channels` stay out of reach: the operator gets a copy of just these.
        std::vector<const double*> given(hostBlocks_, hostBlocks_ + channels);
        voice.setHostInput(channels, given.data());
        EXPECT_TRUE(voice.prepare());
        voice.renderBlock();
        const double* out = voice.getOutputBlock(slot, 0);
        // The samples are copied out because the voice is destroyed on return.
        return std::vector<double>(out, out + 256);
    }

    QDRenderEngineAttributes attributes_;
    std::vector<double> host_[4];
    const double* hostBlocks_[4] = {};
};

TEST_F(InputVoice, CopiesTheSelectedChannel)
{
    // Vectors are compared exactly, so the operator must pass samples through without scaling or
    // smoothing.
    for (int32_t channel = 0; channel < 4; ++channel)
        EXPECT_EQ(renderChannel(channel, 4), host_[channel]) << "channel " << channel;
}

TEST_F(InputVoice, ChannelTheHostDoesNotProvideIsSilent)
{
    // Selected while the host had 4 channels; the host now renders with 2, then with none.
    const std::vector<double> silence(256, 0.0);
    EXPECT_EQ(renderChannel(3, 2), silence);
    // Channel 2 is the first index past a 2-channel host, the edge where an off-by-one check would
    // read too far.
    EXPECT_EQ(renderChannel(2, 2), silence);
    EXPECT_EQ(renderChannel(1, 2), host_[1]);
    EXPECT_EQ(renderChannel(0, 0), silence);
}

TEST(QDOpInput, CloneAndRoundTrip)
{
    QDRenderEngineAttributes attributes;
    attributes.setInputChannelCount(4);
    QDOperatorRegistry::registerAll(attributes);
    QDOpInput op(&attributes);
    // Channel 3 differs from the default 0 and is the last of 4, so it survives reloading
    // unwrapped and a lost value would show.
    ASSERT_EQ(op.setIntegerParameter(0, 3), QD_OK);
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    EXPECT_EQ(back->getIntegerParameter(0), 3);
    std::unique_ptr<QDOpInput> copy(op.clone());
    EXPECT_EQ(copy->getIntegerParameter(0), 3);
    EXPECT_NE(copy->getUniqueId(), op.getUniqueId());
}

} // namespace
