// The standalone main component started without an output device (the sound library's default device
// in the test's HOME is a card that does not exist, as when the audio server cannot be reached) and
// closed, then started with a device: the first start leaves the working preset's bytes as they were and
// tells the user once that no output device opened; the second start plays the working preset's renderer
// at its stored volume. In the second start the device manager is not activated and the test thread
// stands in for the device's output thread.
#include "QDAppMediaDeviceManager.h"
#include "QDAppPersistentProps.h"
#include "QDEnginePresetFile.h"
#include "QDFakePlatformServices.h"
#include "QDInterfaceTest.h"
#include "QDPatchRenderer.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"
#include "QDRenderEngineDisplayComponent.h"
#include "QDRenderMgrComponent.h"
#include "QDRendererDisplayComponent.h"
#include "QDSignalTestUtils.h"
#include "QDStandaloneTestEngine.h"
#include "VelmoraMainComponent.h"
#include "VelmoraStandaloneDevices.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace quendra;

namespace {

// The rate of the engine that writes the working preset.
constexpr double kRateHz = 48000.0;
constexpr double kStoredVolume = 0.6;
constexpr int kFrames = 256;

class VelmoraStartWithoutAudioTest : public test::QDInterfaceTest {
protected:
    void SetUp() override
    {
        test::QDInterfaceTest::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "device scans are too slow under AddressSanitizer";
#endif
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        ASSERT_TRUE(
            home()
                .getChildFile(".asoundrc")
                .replaceWithText(
                    "pcm.!default {\n    type hw\n    card 99\n}\nctl.!default {\n    type hw\n    card 99\n}\n"));
    }

    void TearDown() override
    {
        main_.reset();
        test::QDInterfaceTest::TearDown();
    }

    // A working preset of one polyphonic renderer of the reference synth, mapped to every key, whose
    // volume is kStoredVolume.
    static std::vector<uint8_t> workingPresetBytes()
    {
        test::QDStandaloneTestEngine rig(kRateHz, 2);
        QDRenderEngine& engine = rig.engine();
        unsigned short volume = 0;
        EXPECT_EQ(engine.getRendererVolumeControlId(rig.renderer(), &volume), QD_OK);
        EXPECT_NE(volume, 0);
        EXPECT_EQ(engine.setControlValue(volume, kStoredVolume), QD_OK);
        QDLocker& lock = engine.getAttributes().getLock();
        lock.lock();
        engine.getRendererManager()->setVoiceMode(rig.renderer(), QDPatchRenderer::kPolyMode);
        lock.unlock();
        // Rendered once, as a device would, so that the engine holds what was set.
        std::vector<float> block(static_cast<size_t>(kFrames) * 2);
        rig.render(block.data(), kFrames);
        int32_t size = 0;
        EXPECT_EQ(engine.getPresetDataSize(&size), 6);
        std::vector<uint8_t> preset(static_cast<size_t>(std::max(size, 0)));
        EXPECT_EQ(engine.savePresetData(preset.data(), size), 6);
        return QDEnginePresetFile::write(preset.data(), size, {});
    }

    juce::File workingPreset() const
    {
        return home()
            .getChildFile(".config")
            .getChildFile(VelmoraMainComponent::kSettingsName)
            .getChildFile(QDRenderMgrComponent::kWorkingPresetName);
    }

    // A start of the standalone form, and its start-up: on the devices the manager finds when it is
    // activated (as the program's own start does), else on a manager that opens nothing.
    void start(bool scanDevices)
    {
        VelmoraMainComponent::Options options;
        options.bankScanFolder = home().getChildFile("program");
        options.slideshowServerAddress = "http://127.0.0.1:9/";
        main_ = std::make_unique<VelmoraMainComponent>(
            [scanDevices](QDAppPersistentProps& settings) {
                auto manager = std::make_unique<QDAppMediaDeviceManager>(&settings);
                if (scanDevices)
                    manager->setActive(true);
                return std::make_unique<VelmoraStandaloneDevices>(std::move(manager));
            },
            options);
        main_->setSize(1024, 650);
        ASSERT_TRUE(pumpUntil([&] { return main_->hasStartedUp() && main_->getPresetPanel()->hasStartedUp(); }));
    }

    // Closed as the main window's close button closes it.
    void quit()
    {
        main_->userTriedToCloseWindow();
        main_.reset();
    }

    VelmoraStandaloneDevices& devices() { return *static_cast<VelmoraStandaloneDevices*>(main_->getAudioDevices()); }
    QDRenderEngineDisplayComponent& panel() { return *main_->getEngineDisplay(); }

    // One output block as the device's output thread asks for it; answers the left channel.
    std::vector<double> renderLeft(int blocks)
    {
        std::vector<double> left;
        std::vector<float> block(static_cast<size_t>(kFrames) * 2);
        for (int b = 0; b < blocks; ++b) {
            VelmoraStandaloneDevices::audioOutputCallback(&devices(), block.data(), 2, kFrames);
            for (int i = 0; i < kFrames; ++i)
                left.push_back(block[static_cast<size_t>(2 * i)]);
        }
        return left;
    }

    test::QDFakePlatformServices services_;
    std::unique_ptr<VelmoraMainComponent> main_;
};

} // namespace

TEST_F(VelmoraStartWithoutAudioTest, AStartWithoutAnOutputDeviceChangesNoStoredPresetAndTheNextStartPlaysAtItsVolume)
{
    const std::vector<uint8_t> stored = workingPresetBytes();
    ASSERT_TRUE(workingPreset().getParentDirectory().createDirectory());
    ASSERT_TRUE(workingPreset().replaceWithData(stored.data(), stored.size()));

    start(true);
    ASSERT_NE(devices().getDeviceManager(), nullptr);
    EXPECT_FALSE(devices().getDeviceManager()->isOutputStreamOpen());
    // The preset's renderer comes up as its strip, though no block is ever rendered.
    pumpUntil([&] { return panel().getStripCount() > 0; }, 3000);
    ASSERT_EQ(services_.warnings.size(), 1u);
    EXPECT_EQ(services_.warnings[0].title, VelmoraStandaloneDevices::kNoOutputTitle);
    EXPECT_EQ(services_.warnings[0].message, VelmoraStandaloneDevices::kNoOutputMessage);
    quit();
    juce::MemoryBlock after;
    ASSERT_TRUE(workingPreset().loadFileAsData(after));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(after.getData()),
                                   static_cast<const uint8_t*>(after.getData()) + after.getSize()),
              stored);

    // Now with a device: the test thread renders its blocks.
    start(false);
    ASSERT_TRUE(pumpUntil([&] {
        renderLeft(1);
        return panel().getStripCount() == 1 && panel().getStrip(0)->getVolumeId() != 0;
    }));
    QDRendererDisplayComponent& strip = *panel().getStrip(0);
    double volume = 0.0;
    ASSERT_EQ(panel().getRenderEngine().getControlValue(strip.getVolumeId(), &volume), QD_OK);
    EXPECT_NEAR(volume, kStoredVolume, 1e-6);
    const uint8_t noteOn[] = {0x90, 69, 100};
    QDRenderEngineDisplayComponent::midiInputCallback(&panel(), noteOn, 1, 3);
    ASSERT_TRUE(pumpUntil([&] { return test::rms(renderLeft(4)) > 0.01; }));
    const double deviceRateHz = devices().getDeviceManager()->getAudioFormat().outputRate;
    const std::vector<double> played = renderLeft(60);
    const std::vector<double> steady(played.begin() + 4800, played.end());
    EXPECT_NEAR(test::spectralPeakHz(steady, deviceRateHz), 440.0, 2.0);
    // At its stored volume: as loud as the same renderer at that volume in an engine of its own.
    test::QDStandaloneTestEngine reference(deviceRateHz, 2);
    unsigned short referenceVolume = 0;
    ASSERT_EQ(reference.engine().getRendererVolumeControlId(reference.renderer(), &referenceVolume), QD_OK);
    ASSERT_EQ(reference.engine().setControlValue(referenceVolume, kStoredVolume), QD_OK);
    std::vector<float> block(static_cast<size_t>(kFrames) * 2);
    reference.render(block.data(), kFrames);
    reference.noteOn(69);
    std::vector<double> expected;
    while (expected.size() < played.size()) {
        reference.render(block.data(), kFrames);
        for (int i = 0; i < kFrames; ++i)
            expected.push_back(block[static_cast<size_t>(2 * i)]);
    }
    EXPECT_NEAR(test::rms(steady) / test::rms(std::vector<double>(expected.begin() + 4800, expected.end())), 1.0, 0.05);
    quit();
    EXPECT_EQ(services_.warnings.size(), 1u) << "a start with its output says nothing";
}
