// Renderer MIDI map files on a real render engine: a written map read back into a cleared engine
// restores every key, controller and host-parameter mapping (and writes the same document again);
// refused maps (target, version, indices, no map) change nothing.
#include "QDRenderEngine.h"
#include "QDRendererMidiMap.h"

#include <gtest/gtest.h>

#include <string>

namespace quendra {
namespace {

// These tests drive QDRendererMidiMap::writeDocument and readDocument against a live
// QDRenderEngine. MapRig keeps the engine together with the renderer and control ids taken from
// it, and both directions of the exchange work on that pair. A test sets mappings through engine
// calls or hand-built XML, reads a document, then checks the outcome by engine queries or by
// writing the document again. Comparing whole documents catches a lost or stray mapping that no
// single query asks about. The slider count also sets the limits that the refusal cases step over.
constexpr int kSliders = 6;

// An active engine with one renderer and the strip's targets: its volume, activator and the controls
// of six parameter sliders.
class MapRig {
public:
    // The order matters: addRenderer fills in the renderer id that each later lookup passes on.
    // The checks are EXPECTs, so a failed step is reported but the remaining ones still run.
    MapRig()
    {
        engine.setActive(true);
        EXPECT_EQ(engine.addRenderer(true, &targets.rendererId), QD_OK);
        EXPECT_EQ(engine.getRendererVolumeControlId(targets.rendererId, &targets.volumeId), QD_OK);
        EXPECT_EQ(engine.getRendererActivatorControlId(targets.rendererId, &targets.activatorId), QD_OK);
        // Ids are pushed in parameter order, which is what lets slider(i) index the list directly.
        for (int i = 0; i < kSliders; ++i) {
            unsigned short id = 0;
            bool used = false;
            EXPECT_EQ(engine.getPatchParameterControl(targets.rendererId, i, &id, &used), QD_OK);
            targets.sliderControlIds.push_back(id);
        }
        // An id left at 0 would show up here instead of as a puzzling mapping failure later. Of
        // the sliders, just the last one is checked.
        EXPECT_NE(targets.volumeId, 0);
        EXPECT_NE(targets.activatorId, 0);
        EXPECT_NE(targets.sliderControlIds[5], 0);
    }

    // Keys 36..60 of channel 2, controllers and host parameters on the volume, the activator and three
    // of the sliders (slider 1 has only a host parameter, so a host-parameter entry precedes others).
    void mapSome()
    {
        // Clearing first makes the range below the renderer's whole key map, so the count of key
        // entries in the document can be exact.
        EXPECT_EQ(engine.clearMidiKeyMapping(targets.rendererId), QD_OK);
        EXPECT_EQ(engine.mapMidiKeyRange(2, 36, 60, targets.rendererId), QD_OK);
        EXPECT_EQ(engine.midiMapAddCCToControlValue(targets.volumeId, 3, 7), QD_OK);
        EXPECT_EQ(engine.mapHostParameter(5, targets.volumeId), QD_OK);
        EXPECT_EQ(engine.midiMapAddCCToControlValue(targets.activatorId, 0, 64), QD_OK);
        EXPECT_EQ(engine.mapHostParameter(6, targets.activatorId), QD_OK);
        EXPECT_EQ(engine.midiMapAddCCToControlValue(slider(0), 1, 20), QD_OK);
        EXPECT_EQ(engine.mapHostParameter(9, slider(1)), QD_OK);
        // Channel 15 and controller 255 are the highest values used as valid; the
        // unnumbered-entries test shows 16 and 256 being passed over.
        EXPECT_EQ(engine.midiMapAddCCToControlValue(slider(3), 15, 255), QD_OK);
        // Host parameter 31 is the last accepted index, since the refusal cases reject 32.
        EXPECT_EQ(engine.mapHostParameter(31, slider(3)), QD_OK);
    }
    void clearAll()
    {
        EXPECT_EQ(engine.clearMidiKeyMapping(targets.rendererId), QD_OK);
        // The unmap results are left unchecked because the loop also visits controls that have
        // nothing to remove, such as slider 2 after mapSome.
        for (const unsigned short id : allControls()) {
            engine.unmapMidiControlValue(id);
            engine.unmapHostParameterControlValue(id);
        }
    }
    std::vector<unsigned short> allControls() const
    {
        // Works on a copy: appending to targets.sliderControlIds itself would make the volume and
        // activator look like extra sliders.
        std::vector<unsigned short> ids = targets.sliderControlIds;
        ids.push_back(targets.volumeId);
        ids.push_back(targets.activatorId);
        return ids;
    }
    unsigned short slider(int i) const { return targets.sliderControlIds[static_cast<size_t>(i)]; }
    std::string document() { return QDRendererMidiMap::writeDocument(engine, targets); }
    QDResult read(const std::string& text)
    {
        // The length is passed explicitly, so the empty text and the one with control characters
        // reach the reader exactly as written.
        return QDRendererMidiMap::readDocument(engine, targets, text.data(), static_cast<int32_t>(text.size()));
    }
    int hostParameterOf(unsigned short id)
    {
        // Starts at -2 because -1 is the engine's answer for "no host parameter"; a call that left
        // the index unwritten would then be told apart from it.
        int32_t index = -2;
        EXPECT_EQ(engine.findHostParameterOfControlValue(id, &index), QD_OK);
        return index;
    }
    // The two outputs mean something only when this returns true, so callers assert on it before
    // looking at them.
    bool controllerOf(unsigned short id, int32_t& channel, int32_t& controller)
    {
        return engine.findMidiMappingOfControlValue(id, &channel, &controller) == QD_OK;
    }

    QDRenderEngine engine;
    QDRendererMidiMap::Targets targets;
};

int occurrences(const std::string& text, const std::string& part)
{
    // The leading "<" and trailing space in the searched text matter: "<var_map " does not match
    // inside "<parm_var_map ", so the two kinds are counted apart.
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A map element around the given entries, with the version given.
std::string mapText(const std::string& version, const std::string& entries)
{
    // An empty version string leaves the element out altogether, which is how the "no version
    // element" case is built.
    return "<xml_wrapper>\n<renderer_display_midi_map>\n" + version + entries
        + "</renderer_display_midi_map>\n</xml_wrapper>\n";
}

const std::string kVersion =
    "<midi_map_version_info target_component=\"QDRendererDisplay\" major_version=\"1\" minor_version=\"4\" "
    "maint_version=\"0\"></midi_map_version_info>\n";

} // namespace

TEST(QDRendererMidiMapTest, WrittenMapReadIntoAClearedEngineRestoresEveryMapping)
{
    MapRig rig;
    rig.mapSome();
    const std::string written = rig.document();
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(written.rfind("<xml_wrapper>", 0), 0u) << written.substr(0, 200);
    EXPECT_EQ(occurrences(written, "<renderer_display_midi_map>"), 1);
    // Both ends of the range count: 60 - 36 + 1 = 25 entries, one for each key.
    EXPECT_EQ(occurrences(written, "<key_map "), 25);
    EXPECT_EQ(occurrences(written, "<gain_map "), 1);
    EXPECT_EQ(occurrences(written, "<parm_gain_map "), 1);
    EXPECT_EQ(occurrences(written, "<activation_map "), 1);
    EXPECT_EQ(occurrences(written, "<parm_trigger_map "), 1);
    // Sliders 0 and 3 have controllers and sliders 1 and 3 have host parameters, hence two entries
    // of each kind.
    EXPECT_EQ(occurrences(written, "<var_map "), 2);
    EXPECT_EQ(occurrences(written, "<parm_var_map "), 2);

    rig.clearAll();
    const std::string cleared = rig.document();
    EXPECT_EQ(occurrences(cleared, "<key_map "), 0);
    // Matches an entry of any kind, but not the enclosing map element, whose name is followed by
    // ">", nor the version element, where an underscore follows "_map".
    EXPECT_EQ(occurrences(cleared, "_map "), 0);

    ASSERT_EQ(rig.read(written), QD_OK);
    EXPECT_EQ(rig.document(), written);
    int32_t channel = -1, controller = -1;
    ASSERT_TRUE(rig.controllerOf(rig.targets.volumeId, channel, controller));
    EXPECT_EQ(channel, 3);
    EXPECT_EQ(controller, 7);
    ASSERT_TRUE(rig.controllerOf(rig.slider(3), channel, controller));
    EXPECT_EQ(channel, 15);
    EXPECT_EQ(controller, 255);
    // Slider 1 was given no controller, so this fails if the reader shifts a numbered entry onto
    // the wrong slider.
    EXPECT_FALSE(rig.controllerOf(rig.slider(1), channel, controller));
    EXPECT_EQ(rig.hostParameterOf(rig.slider(0)), -1);
    EXPECT_EQ(rig.hostParameterOf(rig.slider(1)), 9);
    EXPECT_EQ(rig.hostParameterOf(rig.slider(3)), 31);
    bool mapped = false;
    // Probes both edges of the range: 35 and 61 lie just outside it, 36 and 60 are its first and
    // last keys.
    for (const auto& [key, expected] :
         std::vector<std::pair<int, bool>>{{35, false}, {36, true}, {60, true}, {61, false}}) {
        ASSERT_EQ(rig.engine.isMidiKeyMapped(rig.targets.rendererId, 2, key, &mapped), QD_OK);
        EXPECT_EQ(mapped, expected) << key;
    }

    // Reading replaces the controls' controller and host mappings rather than adding to them.
    EXPECT_EQ(rig.engine.midiMapAddCCToControlValue(rig.slider(4), 9, 9), QD_OK);
    // The volume already has host parameter 5 in the written map, while slider 4 does not occur
    // there at all. The second read must restore the one and clear the other for the documents to
    // match.
    EXPECT_EQ(rig.engine.mapHostParameter(12, rig.targets.volumeId), QD_OK);
    ASSERT_EQ(rig.read(written), QD_OK);
    EXPECT_EQ(rig.document(), written);
}

TEST(QDRendererMidiMapTest, EntriesWithoutSliderNumbersGoToTheSlidersInTurnAndTheStoredDefaultNeedsNoWrapper)
{
    MapRig rig;
    const std::string unnumbered = "<renderer_display_midi_map>\n" + kVersion
        + "<parm_var_map parm_idx=\"3\"></parm_var_map>\n"
          "<parm_var_map parm_idx=\"4\"></parm_var_map>\n"
          "<var_map var_num=\"5\" midi_channel=\"16\" midi_CC=\"1\"></var_map>\n"
          "<gain_map midi_channel=\"0\" midi_CC=\"256\"></gain_map>\n"
          "<key_map midi_channel=\"0\" midi_key=\"128\"></key_map>\n"
          "<key_map midi_channel=\"1\" midi_key=\"127\"></key_map>\n"
          "</renderer_display_midi_map>\n";
    // The result is QD_OK even though channel 16, controller 256 and key 128 are each one past the
    // range. Such entries are skipped, unlike a bad slider or host-parameter index, which refuses
    // the whole map.
    ASSERT_EQ(rig.read(unnumbered), QD_OK);
    EXPECT_EQ(rig.hostParameterOf(rig.slider(0)), 3);
    EXPECT_EQ(rig.hostParameterOf(rig.slider(1)), 4);
    // Controllers out of range are passed over; the rest of the map is read.
    int32_t channel = -1, controller = -1;
    EXPECT_FALSE(rig.controllerOf(rig.slider(5), channel, controller));
    EXPECT_FALSE(rig.controllerOf(rig.targets.volumeId, channel, controller));
    bool mapped = false;
    // This valid key entry follows the skipped ones, so finding it mapped proves that reading went
    // on past them.
    ASSERT_EQ(rig.engine.isMidiKeyMapped(rig.targets.rendererId, 1, 127, &mapped), QD_OK);
    EXPECT_TRUE(mapped);
}

TEST(QDRendererMidiMapTest, RefusedMapsChangeNothing)
{
    // An empty argument omits its attribute, so a case can tell a missing value from a bad one.
    const auto version = [](const std::string& target, const std::string& major, const std::string& minor,
                            const std::string& maint) {
        std::string v = "<midi_map_version_info";
        if (!target.empty())
            v += " target_component=\"" + target + "\"";
        if (!major.empty())
            v += " major_version=\"" + major + "\"";
        if (!minor.empty())
            v += " minor_version=\"" + minor + "\"";
        if (!maint.empty())
            v += " maint_version=\"" + maint + "\"";
        return v + "></midi_map_version_info>\n";
    };
    // Channel 4, controller 4 differs from the 3 and 7 that mapSome gives the volume. Where this
    // entry precedes a bad one, a reader that applied entries as it went would leave a visible
    // change.
    const std::string someEntry = "<gain_map midi_channel=\"4\" midi_CC=\"4\"></gain_map>\n";
    const struct {
        const char* name;
        std::string text;
        QDResult expected;
    } cases[] = {
        {"another target", mapText(version("QDPopulationDisplay", "1", "4", "0"), someEntry), QD_BAD_VERSION},
        {"no version element", mapText("", someEntry), QD_BAD_VERSION},
        {"no target", mapText(version("", "1", "4", "0"), someEntry), QD_BAD_VERSION},
        {"no major version", mapText(version("QDRendererDisplay", "", "4", "0"), someEntry), QD_BAD_VERSION},
        {"negative minor version", mapText(version("QDRendererDisplay", "1", "-1", "0"), someEntry), QD_BAD_VERSION},
        {"version not a number", mapText(version("QDRendererDisplay", "1", "4x", "0"), someEntry), QD_BAD_VERSION},
        {"older than 0.9.2", mapText(version("QDRendererDisplay", "0", "9", "1"), someEntry), QD_BAD_VERSION},
        {"slider 999",
         mapText(kVersion, someEntry + "<var_map var_num=\"999\" midi_channel=\"1\" midi_CC=\"1\"></var_map>\n"),
         QD_MALFORMED},
        {"slider -1", mapText(kVersion, "<var_map var_num=\"-1\" midi_channel=\"1\" midi_CC=\"1\"></var_map>\n"),
         QD_MALFORMED},
        {"slider missing", mapText(kVersion, "<var_map midi_channel=\"1\" midi_CC=\"1\"></var_map>\n"), QD_MALFORMED},
        {"host parameter 32", mapText(kVersion, someEntry + "<parm_gain_map parm_idx=\"32\"></parm_gain_map>\n"),
         QD_MALFORMED},
        {"host parameter -1", mapText(kVersion, "<parm_trigger_map parm_idx=\"-1\"></parm_trigger_map>\n"),
         QD_MALFORMED},
        {"named slider host parameter beyond the sliders",
         mapText(kVersion, "<parm_var_map parm_idx=\"1\" var_num=\"6\"></parm_var_map>\n"), QD_MALFORMED},
        {"more unnumbered host entries than sliders",
         mapText(kVersion,
                 [] {
                     std::string entries;
                     // The "<=" is deliberate: it makes seven entries for six sliders, so the last
                     // has no slider left to take it.
                     for (int i = 0; i <= kSliders; ++i)
                         entries += "<parm_var_map parm_idx=\"1\"></parm_var_map>\n";
                     return entries;
                 }()),
         QD_MALFORMED},
        {"no map element", "<xml_wrapper><something></something></xml_wrapper>", QD_MALFORMED},
        {"not XML", "\x01\x02<<<>>>\"", QD_MALFORMED},
        {"empty", "", QD_MALFORMED},
    };
    MapRig rig;
    rig.mapSome();
    // Taken once for all cases, which share the rig. If one refused map did alter the engine, the
    // cases after it would fail too, so the first name reported is the one to look at.
    const std::string before = rig.document();
    for (const auto& c : cases) {
        EXPECT_EQ(rig.read(c.text), c.expected) << c.name;
        EXPECT_EQ(rig.document(), before) << c.name;
    }
    // The oldest version read.
    EXPECT_EQ(rig.read(mapText(version("QDRendererDisplay", "0", "9", "2"), someEntry)), QD_OK);
    // The same entry that the refused maps carried now takes effect, moving the volume from
    // channel 3 to 4. This has to stay after the loop, because the engine no longer matches the
    // saved document.
    int32_t channel = -1, controller = -1;
    ASSERT_TRUE(rig.controllerOf(rig.targets.volumeId, channel, controller));
    EXPECT_EQ(channel, 4);
}

} // namespace quendra
