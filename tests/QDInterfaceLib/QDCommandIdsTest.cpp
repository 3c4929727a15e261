/*
 * Pins down the numeric command ids and the way they travel as JUCE messages. The first test
 * compares the named constants with literal values, then checks the ordered application command
 * list and how many of its entries count as capture commands. The second posts ids to a component
 * that records them, and runs the message loop by hand so that the moment of delivery is under the
 * test's control.
 */
#include "QDCommandIds.h"
#include "QDInterfaceTest.h"

#include <map>
#include <set>

namespace quendra::test {

namespace {

// Posts ids to itself and records what arrives, in order.
class Receiver : public juce::Component {
public:
    // Called when the message loop dispatches a posted id, not from inside postCommandMessage, so
    // received is filled on the message thread even if the post came from another thread.
    void handleCommandMessage(int id) override { received.push_back(id); }
    std::vector<int> received;
};

} // namespace

using QDCommandIdsTest = QDInterfaceTest;

TEST_F(QDCommandIdsTest, ValuesAreTheFixedTable)
{
    namespace C = QDCommandIds;
    // Keyed by the constant, so two names with the same value would collapse into one entry and
    // the size would drop below 50. A new id needs a row here and a higher count.
    const std::map<int, int> table = {
        {C::loadPatch, 0x4000},
        {C::resetEngine, 0x4003},
        {C::audioSettings, 0x4008},
        {C::mapMidiCcInput, 0x4009},
        {C::mapMidiKeyInput, 0x400A},
        {C::stopMidiInputMapping, 0x400B},
        {C::showAbout, 0x400C},
        {C::openWebSite, 0x400D},
        {C::patchChanged, 0x4011},
        {C::patchViewChanged, 0x4015},
        {C::controlValuesChanged, 0x4016},
        {C::relayout, 0x4017},
        {C::windowLimitsChanged, 0x4018},
        {C::repaintView, 0x4019},
        {C::showLoadResult, 0x401A},
        {C::populationChanged, 0x401B},
        {C::offspringBred, 0x401C},
        {C::breedingFinished, 0x401D},
        {C::windowClosing, 0x4022},
        {C::contentWindowClosing, 0x4023},
        {C::populationInfoChanged, 0x4024},
        {C::voiceActivityChanged, 0x4025},
        {C::colorsChanged, 0x4026},
        {C::applyStoredAppValues, 0x4027},
        {C::lockStateChanged, 0x4028},
        {C::tileAllWindows, 0x4029},
        {C::stackAllWindows, 0x402A},
        {C::toggleContextHelp, 0x402B},
        {C::relayoutPanels, 0x402C},
        {C::startupInit, 0x402E},
        {C::newPopulation, 0x4030},
        {C::loadPopulation, 0x4031},
        {C::newRenderer, 0x4032},
        {C::loadPreset, 0x4033},
        {C::savePresetAs, 0x4034},
        {C::savePreset, 0x4035},
        {C::allOff, 0x4037},
        {C::startAudioCapture, 0x4038},
        {C::appendAudioCapture, 0x4039},
        {C::stopAudioCapture, 0x403A},
        {C::renderersChanged, 0x403B},
        {C::openUserGuide, 0x403C},
        {C::editColorMap, 0x403D},
        {C::saveColorMap, 0x403E},
        {C::loadColorMap, 0x403F},
        {C::brandColors, 0x4040},
        {C::randomColors, 0x4041},
        {C::windowActiveChanged, 0x4042},
        {C::toggleBankManager, 0x4043},
        {C::toggleKeyboardInfoPanel, 0x4044},
    };
    EXPECT_EQ(table.size(), 50u); // no two names share a value
    for (const auto& [id, expected] : table)
        EXPECT_EQ(id, expected);

    const std::vector<int> commands(std::begin(C::kApplicationCommands), std::end(C::kApplicationCommands));
    // Vector equality makes order and length part of the check. Notifications such as patchChanged
    // (0x4011) are in the table above but not in this list.
    const std::vector<int> expectedCommands = {0x4000, 0x4003, 0x4008, 0x4009, 0x400A, 0x400B, 0x400C, 0x400D,
                                               0x4029, 0x402A, 0x402B, 0x4030, 0x4031, 0x4032, 0x4033, 0x4034,
                                               0x4035, 0x4037, 0x4038, 0x4039, 0x403A, 0x403C, 0x403D, 0x403E,
                                               0x403F, 0x4040, 0x4041, 0x4043, 0x4044};
    EXPECT_EQ(commands, expectedCommands);
    int captures = 0;
    for (int id : commands)
        captures += C::isCaptureCommand(id) ? 1 : 0;
    EXPECT_EQ(captures, 3);
}

TEST_F(QDCommandIdsTest, MessagesArriveLaterInPostingOrderAndNotAfterTheReceiverIsGone)
{
    auto receiver = std::make_unique<Receiver>();
    receiver->postCommandMessage(QDCommandIds::relayout);
    receiver->postCommandMessage(QDCommandIds::repaintView);
    receiver->postCommandMessage(QDCommandIds::colorsChanged);
    // Still empty because nothing has run the message loop since the three posts.
    EXPECT_TRUE(receiver->received.empty());
    EXPECT_TRUE(pumpUntil([&] { return receiver->received.size() == 3; }));
    EXPECT_EQ(receiver->received,
              (std::vector<int>{QDCommandIds::relayout, QDCommandIds::repaintView, QDCommandIds::colorsChanged}));

    // Posted from another thread, then the receiver goes before delivery: nothing is delivered to it.
    std::thread([&] { receiver->postCommandMessage(QDCommandIds::patchChanged); }).join();
    // The join above guarantees that the post is finished while the receiver still exists; only
    // its delivery is left pending. JUCE's message holds a weak reference to its target, so the
    // pump below finds it gone and drops the id.
    receiver.reset();
    pumpMessages(20);
}

} // namespace quendra::test
