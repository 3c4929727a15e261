/*
 * Converts one renderer's MIDI and host-parameter mappings to an XML map and back. Writing asks
 * the engine what is mapped to each key, to the volume and activator controls and to the slider
 * controls, and adds one element per mapping found. Reading works in two stages: the version and
 * the entries are first checked and collected into a plan without touching the engine, then the
 * old control mappings are removed and the plan is applied. The document forms add or look through
 * a wrapper element and leave the rest to the plain forms. Controls are reached through the ids in
 * the targets, where 0 stands for no control.
 */
#include "QDRendererMidiMap.h"

#include "QDRenderEngine.h"
#include "QDRendererManager.h"
#include "QDString.h"
#include "QDXmlTag.h"

#include <algorithm>
#include <optional>

namespace quendra {

namespace {

constexpr int32_t kChannelCount = 16;
constexpr int32_t kKeyCount = 128;
// Unlike the two counts above, this is the highest accepted value itself, so it is compared with
// <= while the counts are compared with <.
constexpr int32_t kMaxController = 255;

// The attribute as a decimal integer: an optional minus sign and at most nine digits, nothing else.
// Nothing when the attribute is missing or is not such a number.
std::optional<int64_t> number(const QDXmlElement& element, const char* name)
{
    const QDSmartPtr<QDString> text = element.getAttribute(name);
    if (text.get() == nullptr)
        return std::nullopt;
    return QDString::parseExactInteger(text->getText());
}

// Both values must be present before they are dereferenced, and the && order ensures that. An
// attribute that is absent or not a number therefore fails in the same way as one out of range.
bool isController(const std::optional<int64_t>& channel, const std::optional<int64_t>& controller)
{
    return channel && controller && *channel >= 0 && *channel < kChannelCount && *controller >= 0
        && *controller <= kMaxController;
}

// The first test asks whether there is a value, not whether it is nonzero, so index 0 is accepted.
bool isHostParameter(const std::optional<int64_t>& index)
{
    return index && *index >= 0 && *index < QDRendererMidiMap::kHostParameterCount;
}

struct ControllerEntry {
    unsigned short controlId;
    int32_t channel;
    int32_t controller;
};

struct HostEntry {
    unsigned short controlId;
    int32_t index;
};

// What a checked map asks for, in the order of its elements.
struct Plan {
    // Keys carry no control id, because they are mapped to the renderer itself when the plan is
    // applied.
    std::vector<std::pair<int32_t, int32_t>> keys; // channel, key
    std::vector<ControllerEntry> controllers;
    std::vector<HostEntry> hostParameters;
};

// Accepts a map only if it names this component as its target and is not older than the oldest
// supported version. A missing info element, a missing number and a negative number all give the
// same answer as a version that is too old.
QDResult checkVersion(QDXmlElement& map)
{
    const QDSmartPtr<QDXmlElement> info = map.findFirstChild("midi_map_version_info");
    if (info.get() == nullptr)
        return QD_BAD_VERSION;
    const QDSmartPtr<QDString> target = info->getAttribute("target_component");
    if (target.get() == nullptr || std::string(target->getText()) != QDRendererMidiMap::kTargetComponent)
        return QD_BAD_VERSION;
    const std::optional<int64_t> major = number(*info, "major_version");
    const std::optional<int64_t> minor = number(*info, "minor_version");
    const std::optional<int64_t> maint = number(*info, "maint_version");
    if (!major || !minor || !maint || *major < 0 || *minor < 0 || *maint < 0)
        return QD_BAD_VERSION;
    // Packs the three parts into one comparable number: 1.2.3 gives ((1 * 100 + 2) * 10 + 3) * 100
    // = 102300. A maintenance number of 10 or more carries into the minor part, so 1.2.10 equals
    // 1.3.0 at 103000. With at most nine digits per part, the 64-bit result cannot overflow.
    const int64_t version = ((*major * 100 + *minor) * 10 + *maint) * 100;
    return version >= QDRendererMidiMap::kOldestVersion ? QD_OK : QD_BAD_VERSION;
}

// Checks every entry and collects what it maps; 14 at the first slider or host-parameter index out of
// range. Controller and key entries out of range are passed over, as the engine would refuse them.
QDResult makePlan(QDXmlElement& map, const QDRendererMidiMap::Targets& targets, Plan& plan)
{
    // Held as 64 bits so that parsed indices are compared before they are narrowed; an index is
    // cast only after it has passed its range check.
    const auto sliderCount = static_cast<int64_t>(targets.sliderControlIds.size());
    int64_t hostSliderEntries = 0;
    const int32_t count = map.getChildCount();
    for (int32_t i = 0; i < count; ++i) {
        const QDSmartPtr<QDXmlElement> entry = map.getChild(i);
        if (entry.get() == nullptr)
            continue;
        // Elements with a tag not handled below, the version info among them, are passed over
        // without an error.
        const std::string tag = entry->getTagName();
        if (tag == "key_map") {
            const std::optional<int64_t> channel = number(*entry, "midi_channel");
            const std::optional<int64_t> key = number(*entry, "midi_key");
            if (channel && key && *channel >= 0 && *channel < kChannelCount && *key >= 0 && *key < kKeyCount)
                plan.keys.emplace_back(static_cast<int32_t>(*channel), static_cast<int32_t>(*key));
        } else if (tag == "gain_map" || tag == "activation_map") {
            const std::optional<int64_t> channel = number(*entry, "midi_channel");
            const std::optional<int64_t> controller = number(*entry, "midi_CC");
            const unsigned short id = tag == "gain_map" ? targets.volumeId : targets.activatorId;
            if (isController(channel, controller))
                plan.controllers.push_back({id, static_cast<int32_t>(*channel), static_cast<int32_t>(*controller)});
        } else if (tag == "parm_gain_map" || tag == "parm_trigger_map") {
            const std::optional<int64_t> index = number(*entry, "parm_idx");
            // A missing index counts as out of range here, so it rejects the whole map instead of
            // skipping the one entry.
            if (!isHostParameter(index))
                return QD_MALFORMED;
            const unsigned short id = tag == "parm_gain_map" ? targets.volumeId : targets.activatorId;
            plan.hostParameters.push_back({id, static_cast<int32_t>(*index)});
        } else if (tag == "var_map") {
            const std::optional<int64_t> slider = number(*entry, "var_num");
            // This check must come before the id lookup below, which indexes the vector without a
            // bounds check of its own.
            if (!slider || *slider < 0 || *slider >= sliderCount)
                return QD_MALFORMED;
            const std::optional<int64_t> channel = number(*entry, "midi_channel");
            const std::optional<int64_t> controller = number(*entry, "midi_CC");
            const unsigned short id = targets.sliderControlIds[static_cast<size_t>(*slider)];
            // A slider without a control is no error: its index is valid, so the entry is dropped
            // and the map is still accepted.
            if (id != 0 && isController(channel, controller))
                plan.controllers.push_back({id, static_cast<int32_t>(*channel), static_cast<int32_t>(*controller)});
        } else if (tag == "parm_var_map") {
            // Maps written here name their slider; older ones give the k-th entry to the k-th slider.
            const bool named = entry->getAttribute("var_num").get() != nullptr;
            // Without var_num the position decides: the first parm_var_map goes to slider 0, the
            // second to slider 1. A var_num that is present but unreadable does not fall back to
            // the position; it rejects the map below.
            const std::optional<int64_t> slider =
                named ? number(*entry, "var_num") : std::optional<int64_t>(hostSliderEntries);
            // Named entries are counted too, so an unnamed entry that follows one named entry goes
            // to slider 1, whichever slider the first one named.
            ++hostSliderEntries;
            if (!slider || *slider < 0 || *slider >= sliderCount)
                return QD_MALFORMED;
            const std::optional<int64_t> index = number(*entry, "parm_idx");
            if (!isHostParameter(index))
                return QD_MALFORMED;
            const unsigned short id = targets.sliderControlIds[static_cast<size_t>(*slider)];
            if (id != 0)
                plan.hostParameters.push_back({id, static_cast<int32_t>(*index)});
        }
    }
    return QD_OK;
}

// A control can have a controller mapping and a host-parameter mapping at the same time, and each
// is removed by its own call.
void unmapControl(QDRenderEngine& engine, unsigned short id)
{
    if (id == 0)
        return;
    engine.unmapMidiControlValue(id);
    engine.unmapHostParameterControlValue(id);
}

QDXmlElement controllerElement(const char* tag, int32_t channel, int32_t controller)
{
    QDXmlElement element{QDXmlTag(tag)};
    element.setIntAttribute("midi_channel", channel);
    element.setIntAttribute("midi_CC", controller);
    return element;
}

QDXmlElement hostElement(const char* tag, int32_t index)
{
    QDXmlElement element{QDXmlTag(tag)};
    element.setIntAttribute("parm_idx", index);
    return element;
}

} // namespace

// Asks about all 16 * 128 = 2048 channel and key pairs one by one. Each mapped key gets its own
// element, so neighbouring keys are not merged into ranges.
QDSmartPtr<QDXmlElement> QDRendererMidiMap::write(QDRenderEngine& engine, const Targets& targets)
{
    QDSmartPtr<QDXmlElement> map(new QDXmlElement(QDXmlTag(kMapTag)));
    QDXmlElement info{QDXmlTag("midi_map_version_info")};
    info.setAttribute("target_component", kTargetComponent);
    info.setIntAttribute("major_version", kMajorVersion);
    info.setIntAttribute("minor_version", kMinorVersion);
    info.setIntAttribute("maint_version", kMaintVersion);
    map->appendElement(1, info);

    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        for (int32_t key = 0; key < kKeyCount; ++key) {
            bool mapped = false;
            if (engine.isMidiKeyMapped(targets.rendererId, channel, key, &mapped) != QD_OK || !mapped)
                continue;
            QDXmlElement element{QDXmlTag("key_map")};
            element.setIntAttribute("midi_channel", channel);
            element.setIntAttribute("midi_key", key);
            map->appendElement(1, element);
        }
    }

    // The output arguments are meaningful only when this returns true. The callers share the same
    // variables from one query to the next, so they must not be used after a false answer.
    const auto controllerOf = [&](unsigned short id, int32_t& channel, int32_t& controller) {
        return id != 0 && engine.findMidiMappingOfControlValue(id, &channel, &controller) == QD_OK;
    };
    const auto hostParameterOf = [&](unsigned short id, int32_t& index) {
        return id != 0 && engine.findHostParameterOfControlValue(id, &index) == QD_OK && index >= 0;
    };
    int32_t channel = -1;
    int32_t controller = -1;
    int32_t index = -1;
    if (controllerOf(targets.volumeId, channel, controller))
        map->appendElement(1, controllerElement("gain_map", channel, controller));
    if (hostParameterOf(targets.volumeId, index))
        map->appendElement(1, hostElement("parm_gain_map", index));
    if (controllerOf(targets.activatorId, channel, controller))
        map->appendElement(1, controllerElement("activation_map", channel, controller));
    if (hostParameterOf(targets.activatorId, index))
        map->appendElement(1, hostElement("parm_trigger_map", index));

    int32_t parameterCount = 0;
    if (engine.getPatchParameterCount(targets.rendererId, &parameterCount) != QD_OK)
        parameterCount = 0;
    // Limited by both counts: with 12 parameters and 8 slider ids only sliders 0 to 7 are written,
    // and if the parameter count cannot be had, none are.
    const int32_t sliders = std::min(parameterCount, static_cast<int32_t>(targets.sliderControlIds.size()));
    for (int32_t slider = 0; slider < sliders; ++slider) {
        const unsigned short id = targets.sliderControlIds[static_cast<size_t>(slider)];
        if (controllerOf(id, channel, controller)) {
            QDXmlElement element{QDXmlTag("var_map")};
            element.setIntAttribute("var_num", slider);
            element.setIntAttribute("midi_channel", channel);
            element.setIntAttribute("midi_CC", controller);
            map->appendElement(1, element);
        }
        if (hostParameterOf(id, index)) {
            QDXmlElement element = hostElement("parm_var_map", index);
            // Keeps the slider when others before it are unmapped. If only slider 2 had a host
            // parameter, its entry would otherwise be read back by position as slider 0.
            element.setIntAttribute("var_num", slider);
            map->appendElement(1, element);
        }
    }
    return map;
}

std::string QDRendererMidiMap::writeDocument(QDRenderEngine& engine, const Targets& targets)
{
    QDXmlElement wrapper{QDXmlTag(kWrapperTag)};
    wrapper.appendElement(1, *write(engine, targets));
    const QDSmartPtr<QDString> text = wrapper.toText(0);
    return text.get() != nullptr ? std::string(text->getText()) : std::string();
}

QDResult QDRendererMidiMap::read(QDRenderEngine& engine, const Targets& targets, QDXmlElement& map)
{
    // Both checks must stay ahead of the first engine call, so that a rejected map leaves the
    // present mappings as they were.
    if (const QDResult version = checkVersion(map); version != QD_OK)
        return version;
    Plan plan;
    if (const QDResult checked = makePlan(map, targets, plan); checked != QD_OK)
        return checked;

    if (engine.getRendererManager()->hasRenderer(targets.rendererId)) {
        // Each control once: the sliders' controls are most often the patch parameters' own.
        std::vector<unsigned short> ids = {targets.volumeId, targets.activatorId};
        int32_t parameterCount = 0;
        if (engine.getPatchParameterCount(targets.rendererId, &parameterCount) != QD_OK)
            parameterCount = 0;
        for (int32_t i = 0; i < parameterCount; ++i) {
            unsigned short id = 0;
            bool used = false;
            if (engine.getPatchParameterControl(targets.rendererId, i, &id, &used) == QD_OK)
                ids.push_back(id);
        }
        // Slider ids are added even if the parameter query failed, so the controls that the plan
        // may map are cleared in that case too.
        ids.insert(ids.end(), targets.sliderControlIds.begin(), targets.sliderControlIds.end());
        std::sort(ids.begin(), ids.end());
        // Removes only adjacent duplicates, hence the sort before it: 7, 3, 7 becomes 3, 7. An id
        // of 0 may remain and is ignored by unmapControl.
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (const unsigned short id : ids)
            unmapControl(engine, id);
    }
    // Runs after the unmapping, which would otherwise remove the new controller and host-parameter
    // mappings as well. Each key is passed as a range whose two ends are the same.
    for (const auto& [channel, key] : plan.keys)
        engine.mapMidiKeyRange(channel, key, key, targets.rendererId);
    for (const ControllerEntry& entry : plan.controllers)
        engine.midiMapAddCCToControlValue(entry.controlId, entry.channel, entry.controller);
    for (const HostEntry& entry : plan.hostParameters)
        engine.addHostParameterMapping(entry.index, entry.controlId);
    return QD_OK;
}

// Takes the map either inside the wrapper or at the top level. Once a wrapper is found, only its
// inside is searched, so a wrapper without a map is malformed.
QDResult QDRendererMidiMap::readDocument(QDRenderEngine& engine, const Targets& targets, const char* text,
                                         int32_t length)
{
    if (text == nullptr || length <= 0)
        return QD_MALFORMED;
    QDXmlElement document;
    document.appendBytes(text, length);
    QDSmartPtr<QDXmlElement> map;
    if (const QDSmartPtr<QDXmlElement> wrapper = document.findFirstChild(kWrapperTag); wrapper.get() != nullptr)
        map = wrapper->findFirstChild(kMapTag);
    else
        map = document.findFirstChild(kMapTag);
    if (map.get() == nullptr)
        return QD_MALFORMED;
    return read(engine, targets, *map);
}

} // namespace quendra
