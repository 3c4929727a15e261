// Colour-map text (as kept in the settings store and in colour-map files) applied to a look and feel:
// a map that applies must write back a map that reproduces every colour; one that does not apply must
// change nothing.
#include "QDLookAndFeel.h"

#include <cstdint>
#include <cstdlib>
#include <tuple>
#include <vector>

namespace {

// Every custom colour of a look and feel: its id, whether it is set, and its value.
std::vector<std::tuple<int, bool, juce::uint32>> coloursOf(const quendra::QDLookAndFeel& laf)
{
    std::vector<std::tuple<int, bool, juce::uint32>> colours;
    const auto& ids = laf.getCustomColorIds();
    for (int i = 0; i < ids.size(); ++i) {
        const int id = ids.itemAt(i);
        colours.emplace_back(id, laf.isColourSpecified(id), laf.findColour(id).getARGB());
    }
    return colours;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The colours of a look and feel as made: the same for every input, so read once.
    static const auto brand = coloursOf(quendra::QDLookAndFeel());
    const juce::String text = juce::String::fromUTF8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    quendra::QDLookAndFeel laf;
    if (!laf.applyColorMapText(text)) {
        if (coloursOf(laf) != brand)
            std::abort();
        return 0;
    }
    const juce::String written = laf.createColorMapText();
    quendra::QDLookAndFeel copy;
    if (!copy.applyColorMapText(written))
        std::abort();
    const auto& ids = laf.getCustomColorIds();
    for (int i = 0; i < ids.size(); ++i)
        if (copy.findColour(ids.itemAt(i)) != laf.findColour(ids.itemAt(i)))
            std::abort();
    return 0;
}
