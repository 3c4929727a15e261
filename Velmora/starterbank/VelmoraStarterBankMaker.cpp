// Makes the starter bank that ships beside the program and the plug-ins, so a first run has sounds to
// play: basses, leads, pads, plucks and a few effects that process the input, each built from the
// operators through a voice's own editing calls and stored with its name and metadata.
//
//     VelmoraStarterBankMaker <bank file>
//
// Every playable patch's description ends with what the tests check: "Pitch: key <n> semitones."
// (the fundamental relative to the key played) and "Level: <n> dBFS." (the peak of one note at
// velocity 1). Effects have no key and say what they do to the input instead ("Effect: ...").
// One note peaks near 1/8 of full scale, so eight voices held together stay below clipping.
#include "QDBankFile.h"
#include "QDBankFileManager.h"
#include "QDDataBlock.h"
#include "QDException.h"
#include "QDFilePacker.h"
#include "QDMetaData.h"
#include "QDOperator.h"
#include "QDOperatorClassIds.h"
#include "QDOperatorRegistry.h"
#include "QDPolyPatch.h"
#include "QDRenderEngineAttributes.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace quendra {
namespace {

// Editing calls on layer 0 of a scratch voice.
class PatchBuilder {
public:
    explicit PatchBuilder(QDRenderEngineAttributes& attributes) : voice_(&attributes) {}

    int64_t add(uint32_t classId) { return voice_.addOperator(0, classId, QDSmartPtr<QDDataBlock>()); }
    void real(int64_t id, int32_t index, double value) { set(id, index, QD_PARAMETER_REAL, &value); }
    void option(int64_t id, int32_t index, int32_t value) { set(id, index, QD_PARAMETER_ENUMERATION, &value); }
    void integer(int64_t id, int32_t index, int32_t value) { set(id, index, QD_PARAMETER_INTEGER, &value); }
    void route(int64_t from, int32_t output, int64_t to, int32_t input)
    {
        if (voice_.addRouteById(0, from, output, to, input) != QD_OK)
            throw QDException(9, "a route of the starter bank was refused");
    }
    void inputs(int64_t id, int32_t count) { voice_.setOperatorInputCount(0, id, count); }

    int64_t constant(double value)
    {
        const int64_t id = add(QDOperatorClassIds::kConstantPcm);
        real(id, 0, value);
        return id;
    }

    // The output at a fixed volume, its compressor out of the way (threshold at its top).
    int64_t output(double volume)
    {
        const int64_t id = add(QDOperatorClassIds::kOutput);
        real(id, 0, 0.06);
        real(id, 1, 0.06);
        real(id, 2, volume);
        real(id, 4, 0.89);
        return id;
    }

    std::vector<uint8_t> storedSlot() const
    {
        const QDSmartPtr<QDRiffPacker> layer = voice_.writeLayerRiff(0);
        std::vector<uint8_t> patch(static_cast<size_t>(layer->getPackedSize()));
        layer->pack(patch.data(), true);
        QDSmartPtr<QDRiffPacker> stored(new QDRiffPacker(QDRiffPacker::fourCC("RIFF")));
        stored->addChild(QDSmartPtr<QDRiffPacker>(
            new QDRiffPacker(QDRiffPacker::fourCC("data"), patch.data(), static_cast<int32_t>(patch.size()))));
        return QDFilePacker::packTree(stored);
    }

private:
    void set(int64_t id, int32_t index, int32_t type, const void* value)
    {
        if (voice_.setOperatorParameter(0, id, index, type, value, QDSmartPtr<QDDataBlock>()) != QD_OK)
            throw QDException(
                9, ("parameter " + std::to_string(index) + " of an operator of the starter bank was refused").c_str());
    }

    QDPolyPatch voice_;
};

enum Wave : int32_t { kSine = 0, kSquare = 1, kTriangle = 2, kSawtooth = 3 };

struct Envelope {
    double attack;
    double decay;
    double sustain;
    double release;
};

// One keyed voice: key -> oscillators (the first at the key, the others at a ratio of it, mixed with
// a gain each) -> optional low-pass -> ADSR triggered by the velocity -> output.
struct Voice {
    int32_t transpose = 0;
    std::vector<Wave> waves{kSawtooth};
    std::vector<double> ratios{1.0};
    std::vector<double> gains{1.0};
    double cutoff = 0.0; // Hz; 0 for no filter
    double q = 0.7;
    Envelope envelope{0.01, 0.2, 0.7, 0.3};
    double volume = 0.1;
};

std::vector<uint8_t> makeVoice(QDRenderEngineAttributes& attributes, const Voice& v)
{
    PatchBuilder b(attributes);
    const int64_t key = b.add(QDOperatorClassIds::kMidiKeyIn);
    b.integer(key, 0, v.transpose);
    const auto count = static_cast<int32_t>(v.waves.size());
    const int64_t mix = b.add(QDOperatorClassIds::kSum);
    b.inputs(mix, count);
    for (int32_t i = 0; i < count; ++i) {
        const int64_t osc = b.add(QDOperatorClassIds::kOscillator);
        b.option(osc, 0, v.waves[static_cast<size_t>(i)]);
        if (v.ratios[static_cast<size_t>(i)] == 1.0) {
            b.route(key, 0, osc, 0);
        } else {
            const int64_t ratio = b.add(QDOperatorClassIds::kProduct);
            b.inputs(ratio, 2);
            b.route(key, 0, ratio, 0);
            b.route(b.constant(v.ratios[static_cast<size_t>(i)]), 0, ratio, 1);
            b.route(ratio, 0, osc, 0);
        }
        const int64_t gain = b.add(QDOperatorClassIds::kProduct);
        b.inputs(gain, 2);
        b.route(osc, 0, gain, 0);
        b.route(b.constant(v.gains[static_cast<size_t>(i)]), 0, gain, 1);
        b.route(gain, 0, mix, i);
    }
    int64_t tone = mix;
    if (v.cutoff > 0.0) {
        const int64_t filter = b.add(QDOperatorClassIds::kBiquad);
        b.option(filter, 0, 0); // low-pass
        b.route(b.constant(v.cutoff), 0, filter, 0);
        b.route(b.constant(v.q), 0, filter, 1);
        b.route(mix, 0, filter, 3);
        tone = filter;
    }
    const int64_t envelope = b.add(QDOperatorClassIds::kAdsrEnvelope);
    b.real(envelope, 0, v.envelope.attack);
    b.real(envelope, 1, v.envelope.decay);
    b.real(envelope, 2, v.envelope.release);
    b.real(envelope, 3, v.envelope.sustain);
    b.real(envelope, 4, 0.01); // any velocity starts it
    b.route(tone, 0, envelope, 0);
    b.route(key, 1, envelope, 1);
    b.route(envelope, 0, b.output(v.volume), 0);
    return b.storedSlot();
}

// Input channel 0 through a low-pass.
std::vector<uint8_t> makeLowPass(QDRenderEngineAttributes& attributes, double cutoff)
{
    PatchBuilder b(attributes);
    const int64_t in = b.add(QDOperatorClassIds::kInput);
    const int64_t filter = b.add(QDOperatorClassIds::kBiquad);
    b.option(filter, 0, 0);
    b.route(b.constant(cutoff), 0, filter, 0);
    b.route(b.constant(0.7), 0, filter, 1);
    b.route(in, 0, filter, 3);
    b.route(filter, 0, b.output(0.999), 0);
    return b.storedSlot();
}

// The input plus one repeat of it, delayed and at a gain.
std::vector<uint8_t> makeEcho(QDRenderEngineAttributes& attributes, double seconds, double gain)
{
    PatchBuilder b(attributes);
    const int64_t in = b.add(QDOperatorClassIds::kInput);
    const int64_t delay = b.add(QDOperatorClassIds::kDelay);
    constexpr double kMaxDelay = 1.0;
    b.real(delay, 0, gain);
    b.real(delay, 1, kMaxDelay);
    b.route(in, 0, delay, 0);
    b.route(b.constant(seconds / kMaxDelay), 0, delay, 1);
    const int64_t mix = b.add(QDOperatorClassIds::kSum);
    b.inputs(mix, 2);
    b.route(in, 0, mix, 0);
    b.route(delay, 0, mix, 1);
    b.route(mix, 0, b.output(0.999), 0);
    return b.storedSlot();
}

// The input times a sine: every input frequency f comes out at f - carrier and f + carrier.
std::vector<uint8_t> makeRingModulator(QDRenderEngineAttributes& attributes, double carrier)
{
    PatchBuilder b(attributes);
    const int64_t in = b.add(QDOperatorClassIds::kInput);
    const int64_t osc = b.add(QDOperatorClassIds::kOscillator);
    b.option(osc, 0, kSine);
    b.route(b.constant(carrier), 0, osc, 0);
    const int64_t product = b.add(QDOperatorClassIds::kProduct);
    b.inputs(product, 2);
    b.route(in, 0, product, 0);
    b.route(osc, 0, product, 1);
    b.route(product, 0, b.output(0.999), 0);
    return b.storedSlot();
}

struct StarterPatch {
    const char* name;
    const char* genre;
    std::string description;
    std::function<std::vector<uint8_t>(QDRenderEngineAttributes&)> make;
};

// The description of a voice: its prose, then the fundamental relative to the key played and the
// peak of one note at velocity 1 (as measured when the patch was made).
std::string voiceText(const char* prose, const Voice& v, int level)
{
    return std::string(prose) + " Pitch: key " + std::to_string(v.transpose)
        + " semitones. Level: " + std::to_string(level) + " dBFS.";
}

StarterPatch voicePatch(const char* name, const char* genre, const char* prose, int level, const Voice& v)
{
    return {name, genre, voiceText(prose, v, level), [v](QDRenderEngineAttributes& a) { return makeVoice(a, v); }};
}

std::vector<StarterPatch> starterPatches()
{
    std::vector<StarterPatch> patches;
    Voice v;

    v = Voice{};
    v.transpose = -12;
    v.waves = {kSawtooth};
    v.cutoff = 600.0;
    v.envelope = {0.005, 0.3, 0.6, 0.15};
    v.volume = 0.1;
    patches.push_back(voicePatch("Round Bass", "Bass", "A sawtooth through a low-pass, one octave down.", -20, v));

    v.waves = {kSquare};
    v.cutoff = 900.0;
    v.envelope = {0.003, 0.2, 0.7, 0.1};
    v.volume = 0.08;
    patches.push_back(voicePatch("Hollow Bass", "Bass", "A filtered square, one octave down.", -19, v));

    v.waves = {kSine, kSine};
    v.ratios = {1.0, 2.0};
    v.gains = {0.8, 0.2};
    v.cutoff = 0.0;
    v.envelope = {0.01, 0.1, 0.9, 0.2};
    v.volume = 0.11;
    patches.push_back(voicePatch("Sub Bass", "Bass", "A sine with a touch of its octave, one octave down.", -20, v));

    v = Voice{};
    v.waves = {kSawtooth};
    v.cutoff = 3000.0;
    v.q = 1.0;
    v.envelope = {0.01, 0.2, 0.8, 0.2};
    v.volume = 0.09;
    patches.push_back(voicePatch("Saw Lead", "Lead", "A bright sawtooth lead.", -18, v));

    v.transpose = 12;
    v.waves = {kSquare};
    v.cutoff = 4000.0;
    v.q = 0.7;
    v.volume = 0.07;
    patches.push_back(voicePatch("Square Lead", "Lead", "A square lead, one octave up.", -22, v));

    v.waves = {kTriangle};
    v.cutoff = 0.0;
    v.envelope = {0.08, 0.2, 0.8, 0.3};
    v.volume = 0.11;
    patches.push_back(voicePatch("Soft Flute", "Lead", "A triangle with a slow attack, one octave up.", -19, v));

    v = Voice{};
    v.waves = {kSawtooth, kSawtooth};
    v.ratios = {1.0, 1.006};
    v.gains = {0.5, 0.5};
    v.cutoff = 1200.0;
    v.envelope = {0.6, 1.0, 0.8, 1.5};
    v.volume = 0.1;
    patches.push_back(voicePatch("Warm Pad", "Pad", "Two detuned sawtooths, filtered, slow to rise and fall.", -21, v));

    v.waves = {kTriangle, kSine};
    v.ratios = {1.0, 2.0};
    v.gains = {0.7, 0.3};
    v.cutoff = 0.0;
    v.envelope = {0.8, 1.0, 0.9, 2.0};
    v.volume = 0.11;
    patches.push_back(voicePatch("Glass Pad", "Pad", "A triangle and a sine an octave above, slow.", -21, v));

    v.transpose = -12;
    v.waves = {kSawtooth, kSquare};
    v.ratios = {1.0, 1.004};
    v.gains = {0.6, 0.4};
    v.cutoff = 500.0;
    v.envelope = {1.0, 1.0, 0.8, 2.0};
    v.volume = 0.1;
    patches.push_back(voicePatch("Dark Pad", "Pad", "Sawtooth and square, low and dark, one octave down.", -21, v));

    v = Voice{};
    v.waves = {kSawtooth};
    v.cutoff = 2000.0;
    v.envelope = {0.002, 0.35, 0.01, 0.3};
    v.volume = 0.1;
    patches.push_back(voicePatch("Saw Pluck", "Pluck", "A short filtered sawtooth.", -19, v));

    v.waves = {kTriangle};
    v.cutoff = 0.0;
    v.envelope = {0.002, 0.5, 0.01, 0.4};
    v.volume = 0.12;
    patches.push_back(voicePatch("Soft Pluck", "Pluck", "A short triangle.", -18, v));

    v.transpose = 12;
    v.waves = {kSine, kSine};
    v.ratios = {1.0, 3.0};
    v.gains = {0.75, 0.25};
    v.envelope = {0.002, 0.8, 0.01, 0.8};
    v.volume = 0.12;
    patches.push_back(voicePatch("Bell Pluck", "Pluck", "A sine and its third harmonic, one octave up.", -20, v));

    patches.push_back({"Low-pass Filter", "Effect",
                       "Processes the input. Effect: low-pass at 800 Hz, the rest passes at full level.",
                       [](QDRenderEngineAttributes& a) { return makeLowPass(a, 800.0); }});
    patches.push_back({"Echo", "Effect", "Processes the input. Effect: echo after 300 ms at half level.",
                       [](QDRenderEngineAttributes& a) { return makeEcho(a, 0.3, 0.5); }});
    patches.push_back({"Ring Modulator", "Effect",
                       "Processes the input. Effect: ring modulation by a 440 Hz sine; a tone at f comes out "
                       "at f - 440 and f + 440 Hz.",
                       [](QDRenderEngineAttributes& a) { return makeRingModulator(a, 440.0); }});
    return patches;
}

QDSmartPtr<QDMetaData> metaData(const char* name, const char* genre, const std::string& description)
{
    QDSmartPtr<QDMetaData> meta(new QDMetaData());
    meta->setName(name);
    meta->setAuthor("Velmora");
    meta->setGenre(genre);
    meta->setDescription(description.c_str());
    return meta;
}

int makeBank(const std::string& path)
{
    QDRenderEngineAttributes attributes;
    QDOperatorRegistry::registerAll(attributes);
    const std::vector<StarterPatch> patches = starterPatches();

    // Written beside the target and moved over it, so a build never leaves half a bank behind.
    const std::string temporary = path + ".making";
    std::remove(temporary.c_str());
    {
        QDBankFile bank;
        if (bank.createBankFile(temporary) != QD_OK)
            throw QDException(12, ("could not create " + temporary).c_str());
        if (!bank.setBankMetaData(
                metaData("Velmora Starter", "Starter", "Basses, leads, pads, plucks and effects to begin with.")))
            throw QDException(12, "could not write the bank's metadata");
        for (size_t slot = 0; slot < patches.size(); ++slot) {
            const StarterPatch& patch = patches[slot];
            const auto index = static_cast<int32_t>(slot);
            if (!bank.setSlotData(index, patch.make(attributes))
                || !bank.setSlotMetaData(index, metaData(patch.name, patch.genre, patch.description)))
                throw QDException(12, (std::string("could not write ") + patch.name).c_str());
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        throw QDException(12, ("could not move the bank to " + path).c_str());
    return 0;
}

} // namespace
} // namespace quendra

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <bank file>\n", argv[0]);
        return 2;
    }
    try {
        return quendra::makeBank(argv[1]);
    }
    catch (const quendra::QDException& error) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.getMessage()->getText());
        return 1;
    }
}
