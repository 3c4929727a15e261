// The shell's stored layout and stored colours read from any text: the layout found is written again
// and reads back the same; a colour map that applies writes back a map that reproduces every colour,
// and one that is refused (absent or damaged) changes no colour.
#include "QDException.h"
#include "QDLookAndFeel.h"
#include "VelmoraColorScheme.h"
#include "VelmoraStoredLayout.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using namespace quendra;

namespace {

void checkLayout(const std::string& text)
{
    const VelmoraStoredLayout::Values values = VelmoraStoredLayout::readText(text.c_str());
    if (!values.hasDimensions) {
        if (values.hasWindowRect || values.bankManagerSettings.get() != nullptr)
            std::abort();
        return;
    }
    const VelmoraStoredLayout::WindowRect& rect = values.windowRect;
    if (values.windowRectUsable
        && (rect.width < 1 || rect.height < 1 || rect.width > VelmoraStoredLayout::kMaximumWindowSide
            || rect.height > VelmoraStoredLayout::kMaximumWindowSide))
        std::abort();
    const QDSmartPtr<QDXmlElement> tree =
        VelmoraStoredLayout::createXml(values.hasWindowRect ? &rect : nullptr, values.bankManagerSettings);
    const QDSmartPtr<QDString> written = VelmoraStoredLayout::toText(*tree);
    const VelmoraStoredLayout::Values again = VelmoraStoredLayout::readText(written->getText());
    if (!again.hasDimensions || again.hasWindowRect != values.hasWindowRect)
        std::abort();
    if (values.hasWindowRect) {
        const VelmoraStoredLayout::WindowRect& r = again.windowRect;
        // A rectangle written again has all four numbers.
        if (r.x != rect.x || r.y != rect.y || r.width != rect.width || r.height != rect.height
            || r.bankManagerShown != rect.bankManagerShown)
            std::abort();
    }
    // The panel's own element is passed on as it was read (the panel reads it; a damaged one may not
    // read back the same), so only its presence must survive.
    if ((again.bankManagerSettings.get() == nullptr) != (values.bankManagerSettings.get() == nullptr))
        std::abort();
}

// A look and feel kept between inputs (building one is slow) with its map as last written; made afresh
// once it holds many colour ids that inputs added.
struct Kept {
    std::unique_ptr<QDLookAndFeel> lookAndFeel;
    juce::String text; // its map; empty when not written since it was made or changed
};

Kept& reused(int which)
{
    // Made while the array is initialised, so that the array goes before the framework's count of live
    // look and feels at exit.
    static Kept kept[2] = {{std::make_unique<QDLookAndFeel>(), {}}, {std::make_unique<QDLookAndFeel>(), {}}};
    Kept& k = kept[which];
    if (k.lookAndFeel == nullptr || k.lookAndFeel->getCustomColorIds().size() > 400) {
        k.lookAndFeel = std::make_unique<QDLookAndFeel>();
        k.text = juce::String();
    }
    return k;
}

void checkColours(const std::string& text)
{
    Kept& kept = reused(0);
    QDLookAndFeel& laf = *kept.lookAndFeel;
    if (kept.text.isEmpty())
        kept.text = VelmoraColorScheme::createColorMapText(laf);
    const juce::String before = kept.text;
    bool applied = false;
    try {
        applied = VelmoraColorScheme::applyColorMapText(laf, text.c_str());
    }
    catch (const QDException&) {
        applied = false;
    }
    if (!applied) {
        if (VelmoraColorScheme::createColorMapText(laf) != before)
            std::abort();
        return;
    }
    kept.text = VelmoraColorScheme::createColorMapText(laf);
    QDLookAndFeel& copy = *reused(1).lookAndFeel;
    if (!VelmoraColorScheme::applyColorMapText(copy, kept.text.toRawUTF8()))
        std::abort();
    const auto& ids = laf.getCustomColorIds();
    for (int i = 0; i < ids.size(); ++i)
        if (copy.findColour(ids.itemAt(i)) != laf.findColour(ids.itemAt(i)))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkLayout(text.c_str());
    checkColours(text.c_str());
    return 0;
}
