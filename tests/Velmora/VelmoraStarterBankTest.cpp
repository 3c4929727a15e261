// The starter bank that the build puts beside the program and the plug-ins: a first run in a fresh
// HOME lists it; every playable patch, played at note 60, sounds at the pitch and level its metadata
// gives and stays below full scale with eight notes held; every effect changes a test tone as its
// metadata says.
#include "VelmoraMainComponent.h"

#include "QDBankFile.h"
#include "QDFFT.h"
#include "QDFakePlatformServices.h"
#include "QDInterfaceTest.h"
#include "QDControlManager.h"
#include "QDLocker.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quendra::test {

namespace {

constexpr int32_t kBlock = 256;

juce::File programBank() { return juce::File(QD_PROGRAM_FOLDER).getChildFile(QD_STARTER_BANK_NAME); }

juce::String textOf(const QDString& text)
{
    return text.getText() != nullptr ? juce::String::fromUTF8(text.getText()) : juce::String();
}

// One slot of the bank: its metadata and the "ptch" tree of its patch.
struct StarterSlot {
    juce::String name;
    juce::String genre;
    juce::String description;
    QDSmartPtr<QDRiffPacker> patch;
};

std::vector<StarterSlot> readBank(const juce::File& file)
{
    std::vector<StarterSlot> slots;
    QDBankFile bank;
    if (bank.open(file.getFullPathName().toStdString(), true) != QD_OK || bank.validate() != QD_OK)
        return slots;
    for (int32_t slot = 0; slot < QDBankFile::kSlotCount; ++slot) {
        const std::vector<uint8_t> stored = bank.getSlotData(slot);
        if (stored.size() <= 1)
            continue;
        const QDRiffPacker tree(stored.data(), static_cast<int64_t>(stored.size()), false);
        const QDSmartPtr<QDRiffPacker> data = tree.findChild(QDRiffPacker::fourCC("data"), 0);
        const QDSmartPtr<QDMetaData> meta = bank.getSlotMetaData(slot);
        if (!tree.isValid() || data.isEmpty() || meta.isEmpty())
            return {};
        slots.push_back(
            {textOf(meta->getName()), textOf(meta->getGenre()), textOf(meta->getDescription()),
             QDSmartPtr<QDRiffPacker>(new QDRiffPacker(data->getConstData(), data->getDataLength(), true))});
    }
    return slots;
}

// The number after a label in a description ("Pitch: key -12 semitones." gives -12).
double numberAfter(const juce::String& text, const juce::String& label)
{
    const int at = text.indexOf(label);
    return at < 0 ? NAN : text.substring(at + label.length()).trimStart().getDoubleValue();
}

// The frequency of the strongest component of channel 0 (Hann window, parabolic interpolation) and its
// magnitude relative to a full-scale sine.
struct Peak {
    double hz = 0.0;
    double level = 0.0;
};

std::vector<double> spectrumOf(const std::vector<double>& signal, size_t start, int32_t length)
{
    std::vector<double> bins(static_cast<size_t>(2 * length), 0.0);
    for (int32_t i = 0; i < length; ++i)
        bins[static_cast<size_t>(2 * i)] =
            signal[start + static_cast<size_t>(i)] * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / length));
    QDFFT::forward(bins.data(), length);
    std::vector<double> magnitudes(static_cast<size_t>(length / 2));
    for (int32_t k = 0; k < length / 2; ++k)
        magnitudes[static_cast<size_t>(k)] =
            std::hypot(bins[static_cast<size_t>(2 * k)], bins[static_cast<size_t>(2 * k + 1)]) / (length / 4.0);
    return magnitudes;
}

Peak strongest(const std::vector<double>& magnitudes, double rate, int32_t length)
{
    size_t best = 1;
    for (size_t k = 2; k + 1 < magnitudes.size(); ++k)
        if (magnitudes[k] > magnitudes[best])
            best = k;
    const double a = magnitudes[best - 1];
    const double b = magnitudes[best];
    const double c = magnitudes[best + 1];
    const double shift = (a - 2.0 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2.0 * b + c) : 0.0;
    return {(static_cast<double>(best) + shift) * rate / length, b};
}

double levelAt(const std::vector<double>& magnitudes, double hz, double rate, int32_t length)
{
    const auto k = static_cast<size_t>(std::lround(hz * length / rate));
    double level = 0.0;
    for (size_t i = k - 2; i <= k + 2; ++i)
        level = std::max(level, magnitudes[i]);
    return level;
}

double peakOf(const std::vector<double>& signal)
{
    double peak = 0.0;
    for (double s : signal)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

double dB(double level) { return 20.0 * std::log10(std::max(level, 1e-12)); }

} // namespace

class VelmoraStarterBankTest : public QDInterfaceTest {
protected:
    void SetUp() override
    {
        QDInterfaceTest::SetUp();
        engine.setActive(true);
        ASSERT_EQ(engine.addRenderer(false, &renderer), QD_OK);
        manager().setRendererOffline(renderer, true);
        chordRenderer = manager().addRenderer(0, 8, false, 0, false);
        ASSERT_NE(chordRenderer, 0);
        manager().setRendererOffline(chordRenderer, true);
        rate = engine.getAttributes().getEngineSampleRate();
    }
    void TearDown() override
    {
        main.reset();
        QDInterfaceTest::TearDown();
    }

    QDRendererManager& manager() { return *engine.getRendererManager(); }

    // Loads a patch into an offline renderer and renders `seconds` of channel 0, with the notes held
    // from the start (none for an effect, which plays on its own) and input channel 0 from a function
    // of the sample index. The renderer that the engine adds plays one voice (mono mode, as a new strip
    // does); the chord renderer plays one voice per note (polyphonic mode, eight voices).
    std::vector<double> play(const StarterSlot& slot, const std::vector<int32_t>& keys, double seconds,
                             const std::function<double(int64_t)>& input = {}, bool chord = false)
    {
        std::vector<double> signal;
        const int64_t id = chord ? chordRenderer : renderer;
        manager().stopRenderer(id, 0.0);
        manager().clearLayer(id, 0);
        manager().setVoiceMode(id, chord ? 2 : 1);
        if (manager().loadLayerPatch(id, 0, QDSmartPtr<QDObject>(slot.patch), 0) != QD_OK)
            return signal;
        if (!chord)
            manager().startPlaying(id);
        {
            // The control poll that the audio thread runs before each block: the renderer's pitch
            // control takes its unbent value.
            std::lock_guard<QDLocker> lock(engine.getAttributes().getLock());
            engine.getControlManager()->pollValues();
        }
        for (int32_t note : keys)
            manager().noteOn(id, note + 1, 1.0, 0.0); // the renderer counts keys from 1
        double in[2][kBlock] = {};
        double out[2][kBlock];
        const double* inputs[2] = {in[0], in[1]};
        double* outputs[2] = {out[0], out[1]};
        const auto frames = static_cast<int64_t>(seconds * rate);
        for (int64_t done = 0; done < frames; done += kBlock) {
            for (int32_t i = 0; i < kBlock; ++i)
                in[0][i] = in[1][i] = input ? input(done + i) : 0.0;
            std::fill(&out[0][0], &out[0][0] + 2 * kBlock, 0.0);
            if (manager().renderOffline(id, 2, inputs, 2, outputs, kBlock, 0) != QD_OK)
                return {};
            signal.insert(signal.end(), out[0], out[0] + kBlock);
        }
        return signal;
    }

    QDFakePlatformServices services;
    QDRenderEngine engine;
    int64_t renderer = 0;
    int64_t chordRenderer = 0;
    double rate = 44100.0;
    std::unique_ptr<VelmoraMainComponent> main;
};

// The build put the bank beside the program and beside each plug-in library; a first run in a fresh HOME
// loads it from the program's folder and lists its patches by name.
TEST_F(VelmoraStarterBankTest, AFirstRunListsTheStarterBank)
{
    ASSERT_TRUE(programBank().existsAsFile()) << programBank().getFullPathName();
    const juce::StringArray pluginFolders = juce::StringArray::fromTokens(QD_PLUGIN_FOLDERS, "|", "");
    EXPECT_EQ(pluginFolders.size(), 2);
    for (const juce::String& folder : pluginFolders) {
        const juce::File copy = juce::File(folder).getChildFile(QD_STARTER_BANK_NAME);
        EXPECT_TRUE(copy.existsAsFile()) << copy.getFullPathName();
        EXPECT_TRUE(copy.hasIdenticalContentTo(programBank())) << copy.getFullPathName();
    }

    VelmoraMainComponent::Options options;
    options.bankScanFolder = juce::File(QD_PROGRAM_FOLDER);
    options.slideshowServerAddress = "http://127.0.0.1:9/"; // nothing listens there
    main = std::make_unique<VelmoraMainComponent>(VelmoraAudioDevices::Factory{}, options);
    main->setSize(1024, 650);
    ASSERT_TRUE(pumpUntil([&] { return main->hasStartedUp(); }));
    EXPECT_TRUE(main->isFirstRun());
    const auto& banks = main->getBankFileManager();
    ASSERT_EQ(banks->getBankCount(), 1);
    EXPECT_EQ(banks->getBankPath(0), programBank().getFullPathName());
    EXPECT_EQ(textOf(banks->getBankMetaData(0)->getName()), "Velmora Starter");
    juce::StringArray names;
    for (int32_t slot = 0; slot < QDBankFile::kSlotCount; ++slot)
        if (const QDSmartPtr<QDMetaData> meta = banks->getBankSlotMetaData(0, slot);
            !meta.isEmpty() && meta->getName().length() > 0)
            names.add(textOf(meta->getName()));
    EXPECT_GE(names.size(), 12) << names.joinIntoString(", ").toStdString();
    EXPECT_TRUE(services.warnings.empty());
    pumpMessages(50);
    writeScreenshot(snapshot(*main), "starter_bank_first_run");
}

// Every playable patch at note 60: the strongest component is the fundamental the metadata's pitch gives
// (within a sixth of a semitone), the peak of one note is the metadata's level (within 3 dB), and eight
// notes held together on eight voices stay at or below full scale. There are basses, leads, pads and plucks.
TEST_F(VelmoraStarterBankTest, EveryPatchSoundsAtThePitchAndLevelItsMetadataGives)
{
    const std::vector<StarterSlot> slots = readBank(programBank());
    ASSERT_GE(slots.size(), 12u);
    juce::StringArray genres;
    for (const StarterSlot& slot : slots) {
        SCOPED_TRACE(slot.name.toStdString());
        genres.addIfNotAlreadyThere(slot.genre);
        EXPECT_FALSE(slot.name.isEmpty());
        EXPECT_FALSE(slot.description.isEmpty());
        if (slot.genre == "Effect")
            continue;
        const double semitones = numberAfter(slot.description, "Pitch: key");
        const double level = numberAfter(slot.description, "Level:");
        ASSERT_TRUE(std::isfinite(semitones) && std::isfinite(level)) << slot.description;

        // Pads rise slowly: the sound is measured after two seconds.
        const std::vector<double> note = play(slot, {60}, 3.0);
        ASSERT_FALSE(note.empty());
        constexpr int32_t kLength = 32768;
        const Peak peak = strongest(spectrumOf(note, note.size() - kLength, kLength), rate, kLength);
        const double expected = 440.0 * std::pow(2.0, (60.0 + semitones - 69.0) / 12.0);
        EXPECT_NEAR(12.0 * std::log2(peak.hz / expected), 0.0, 1.0 / 6.0) << peak.hz << " Hz, not " << expected;
        EXPECT_NEAR(dB(peakOf(note)), level, 3.0);

        // Eight voices at once: the worst case of a polyphonic renderer.
        const std::vector<double> chord = play(slot, {60, 62, 64, 65, 67, 69, 71, 72}, 3.0, {}, true);
        ASSERT_FALSE(chord.empty());
        EXPECT_LE(peakOf(chord), 1.0);
        EXPECT_GT(peakOf(chord), 2.0 * peakOf(note)); // all eight sound
        std::printf("%-16s %-6s %8.2f Hz (key %+3.0f)  one note %6.1f dBFS (says %3.0f)  eight %5.3f\n",
                    slot.name.toRawUTF8(), slot.genre.toRawUTF8(), peak.hz, semitones, dB(peakOf(note)), level,
                    peakOf(chord));
    }
    for (const char* genre : {"Bass", "Lead", "Pad", "Pluck", "Effect"})
        EXPECT_TRUE(genres.contains(genre)) << genre;
}

// Each effect plays its input without a note and does to a test tone what its metadata says.
TEST_F(VelmoraStarterBankTest, EffectPatchesChangeATestToneAsTheySay)
{
    auto tone = [this](double hz, double amplitude) {
        return [this, hz, amplitude](int64_t i) { return amplitude * std::sin(2.0 * M_PI * hz * i / rate); };
    };
    constexpr int32_t kLength = 16384;
    const auto settled = [](const std::vector<double>& s) { return s.size() - kLength; };

    int32_t effects = 0;
    for (const StarterSlot& slot : readBank(programBank())) {
        if (slot.genre != "Effect")
            continue;
        SCOPED_TRACE(slot.name.toStdString());
        ++effects;
        if (slot.description.contains("low-pass at")) {
            // Well below the corner the tone passes at its level; two and a half octaves above it is at
            // least 30 dB down (a second-order low-pass falls 12 dB per octave).
            const double corner = numberAfter(slot.description, "low-pass at");
            const std::vector<double> low = play(slot, {}, 1.0, tone(corner / 8.0, 0.5));
            const std::vector<double> high = play(slot, {}, 1.0, tone(corner * 5.66, 0.5));
            ASSERT_FALSE(low.empty() || high.empty());
            const double lowLevel = levelAt(spectrumOf(low, settled(low), kLength), corner / 8.0, rate, kLength);
            const double highLevel = levelAt(spectrumOf(high, settled(high), kLength), corner * 5.66, rate, kLength);
            EXPECT_NEAR(dB(lowLevel), dB(0.5), 1.0);
            EXPECT_LT(dB(highLevel), dB(0.5) - 30.0);
            std::printf("%s: %.0f Hz passes at %+.1f dB, %.0f Hz at %+.1f dB\n", slot.name.toRawUTF8(), corner / 8.0,
                        dB(lowLevel / 0.5), corner * 5.66, dB(highLevel / 0.5));
        } else if (slot.description.contains("echo after")) {
            // A 20 ms burst comes back once after the delay, at the level given.
            const double delay = numberAfter(slot.description, "echo after") / 1000.0;
            const auto burstStart = static_cast<int64_t>(0.1 * rate);
            const auto burstLength = static_cast<int64_t>(0.02 * rate);
            const std::vector<double> out = play(slot, {}, 1.0, [&](int64_t i) {
                return i >= burstStart && i < burstStart + burstLength ? 0.5 * std::sin(2.0 * M_PI * 1000.0 * i / rate)
                                                                       : 0.0;
            });
            ASSERT_FALSE(out.empty());
            auto peakBetween = [&](double from, double to) {
                const auto a = static_cast<size_t>(from * rate);
                const auto b = std::min(out.size(), static_cast<size_t>(to * rate));
                return peakOf(std::vector<double>(out.begin() + static_cast<std::ptrdiff_t>(a),
                                                  out.begin() + static_cast<std::ptrdiff_t>(b)));
            };
            const double direct = peakBetween(0.1, 0.12);
            const double echo = peakBetween(0.1 + delay - 0.002, 0.12 + delay + 0.002);
            EXPECT_NEAR(direct, 0.5, 0.05);
            EXPECT_NEAR(dB(echo / direct), dB(0.5), 1.5);
            EXPECT_LT(peakBetween(0.13, 0.09 + delay), 0.01);             // silence between
            EXPECT_LT(peakBetween(0.14 + delay, 0.09 + 2 * delay), 0.01); // no second repeat
            std::printf("%s: burst %.3f, repeat after %.0f ms %.3f (%+.1f dB)\n", slot.name.toRawUTF8(), direct,
                        delay * 1000.0, echo, dB(echo / direct));
        } else if (slot.description.contains("ring modulation by a")) {
            // A tone at f becomes f - carrier and f + carrier; f itself is gone.
            const double carrier = numberAfter(slot.description, "ring modulation by a");
            const std::vector<double> out = play(slot, {}, 1.0, tone(1000.0, 0.5));
            ASSERT_FALSE(out.empty());
            const std::vector<double> spectrum = spectrumOf(out, settled(out), kLength);
            EXPECT_NEAR(dB(levelAt(spectrum, 1000.0 - carrier, rate, kLength)), dB(0.25), 1.5);
            EXPECT_NEAR(dB(levelAt(spectrum, 1000.0 + carrier, rate, kLength)), dB(0.25), 1.5);
            EXPECT_LT(dB(levelAt(spectrum, 1000.0, rate, kLength)), dB(0.25) - 30.0);
            std::printf("%s: 1000 Hz in, %.0f Hz %.3f, %.0f Hz %.3f, 1000 Hz %.5f out\n", slot.name.toRawUTF8(),
                        1000.0 - carrier, levelAt(spectrum, 1000.0 - carrier, rate, kLength), 1000.0 + carrier,
                        levelAt(spectrum, 1000.0 + carrier, rate, kLength), levelAt(spectrum, 1000.0, rate, kLength));
        } else {
            ADD_FAILURE() << "an effect the test does not know: " << slot.description;
        }
    }
    EXPECT_GE(effects, 3);
}

} // namespace quendra::test
