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
#include <tuple>
#include <vector>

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

// Every custom colour of a look and feel: its id, whether it is set, and its value.
using Colours = std::vector<std::tuple<int, bool, juce::uint32>>;

Colours coloursOf(const QDLookAndFeel& laf)
{
    Colours colours;
    const auto& ids = laf.getCustomColorIds();
    for (int i = 0; i < ids.size(); ++i) {
        const int id = ids.itemAt(i);
        colours.emplace_back(id, laf.isColourSpecified(id), laf.findColour(id).getARGB());
    }
    return colours;
}

// Two look and feels kept between inputs (building one is slow); they are made afresh once they hold
// many colour ids that inputs added.
std::unique_ptr<QDLookAndFeel>& reused(int which)
{
    // Made while the array is initialised, so that the array goes before the framework's count of live
    // look and feels at exit.
    static std::unique_ptr<QDLookAndFeel> lookAndFeels[2] = {std::make_unique<QDLookAndFeel>(),
                                                             std::make_unique<QDLookAndFeel>()};
    auto& laf = lookAndFeels[which];
    if (laf == nullptr || laf->getCustomColorIds().size() > 400)
        laf = std::make_unique<QDLookAndFeel>();
    return laf;
}

void checkColours(const std::string& text)
{
    QDLookAndFeel& laf = *reused(0);
    const Colours before = coloursOf(laf);
    bool applied = false;
    try {
        applied = VelmoraColorScheme::applyColorMapText(laf, text.c_str());
    }
    catch (const QDException&) {
        applied = false;
    }
    if (!applied) {
        if (coloursOf(laf) != before)
            std::abort();
        return;
    }
    QDLookAndFeel& copy = *reused(1);
    if (!VelmoraColorScheme::applyColorMapText(copy, VelmoraColorScheme::createColorMapText(laf).toRawUTF8()))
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
