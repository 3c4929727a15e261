/*
 * Manages a JUCE colour scheme together with a list of the ids set through it, so that the whole
 * scheme can be randomised, saved and restored. The brand table, the random draw and the XML
 * import all go through setCustomColor, which feeds both the list and JUCE's own colour store.
 * Export walks that list and writes one element per id, and import reads those elements back; the
 * text forms wrap the XML ones. Tinting and base-colour calculation work from their arguments
 * alone and leave the scheme untouched.
 */
#include "QDLookAndFeel.h"

#include "QDRandom.h"
#include "QDString.h"
#include "QDXmlElement.h"

#include <cstdio>

namespace quendra {

// Each row pairs a colour id with an ARGB value whose top byte is alpha: 0xb2808080 is mid grey at
// alpha 178 of 255. The declared count fixes the array size, so change it together with the rows;
// too many rows fail to compile, but too few do not.
const QDLookAndFeel::ColorEntry QDLookAndFeel::kBrandColorTable[kBrandColorCount] = {
    // The interface's own colour ids.
    {0xbeef1001, 0xff000000},
    {0xbeef1002, 0xffffffff},
    {0xbeef1003, 0xff754e00},
    {0xbeef1004, 0xfff87431},
    {0xbeef1005, 0xcc000000},
    {0xbeef1006, 0xff00ff00},
    {0xbeef1007, 0xffe49b0f},
    {0xbeef1008, 0xccd0f0c0},
    {0xbeef1009, 0xffffca27},
    {0xbeef100a, 0xff87cefa},
    {0xbeef100c, 0xff043c04},
    {0xbeef1019, 0xff963200},
    {0xbeef100d, 0xff009000},
    {0xbeef100e, 0xffffff00},
    {0xbeef100f, 0xffffff00},
    {0xbeef1010, 0xffffff00},
    {0xbeef1011, 0xffffff00},
    {0xbeef1012, 0xffffff00},
    {0xbeef1013, 0xffffff00},
    {0xbeef1014, 0xffffff00},
    {0xbeef1015, 0xffffff00},
    {0xbeef1016, 0xffffff00},
    {0xbeef1017, 0xffffff00},
    {0xbeef1018, 0xffff8c00},
    // JUCE's colour ids.
    {0x1000100, 0xffffa800}, // TextButton button
    {0x1000101, 0xff4444ff}, // TextButton button when on
    {0x1000103, 0xff000000}, // TextButton text when on
    {0x1000d00, 0xffbbbbff}, // ComboBox button
    {0x1000c00, 0xb2808080}, // ComboBox outline
    {0x1006501, 0xff000000}, // ToggleButton text
    {0x1000200, 0xffffffff}, // TextEditor background
    {0x1000201, 0xff000000}, // TextEditor text
    {0x1000202, 0x401111ee}, // TextEditor highlight
    {0x1000203, 0xff000000}, // TextEditor highlighted text
    {0x1000205, 0x00000000}, // TextEditor outline
    {0x1000206, 0xffffa800}, // TextEditor focused outline
    {0x1000207, 0x38000000}, // TextEditor shadow
    {0x1000280, 0x00000000}, // Label background
    {0x1000281, 0xff000000}, // Label text
    {0x1000282, 0x00000000}, // Label outline
    {0x1000300, 0x00000000}, // ScrollBar background
    {0x1000400, 0xffffffff}, // ScrollBar thumb
    {0x1000401, 0xffffffff}, // ScrollBar track
    {0x1000501, 0x4c000000}, // TreeView lines
    {0x1000500, 0x00000000}, // TreeView background
    {0x1000700, 0xff99ff00}, // PopupMenu background
    {0x1000600, 0xff000000}, // PopupMenu text
    {0x1000601, 0xff000000}, // PopupMenu header text
    {0x1000800, 0xffffffff}, // PopupMenu highlighted text
    {0x1000900, 0x991111aa}, // PopupMenu highlighted background
    {0x1000a00, 0xff000000}, // ComboBox text
    {0x1000b00, 0xffffffff}, // ComboBox background
    {0x1000e00, 0x99000000}, // ComboBox arrow
    {0x1002800, 0xffffffff}, // ListBox background
    {0x1002810, 0xb2808080}, // ListBox outline
    {0x1002820, 0xff000000}, // ListBox text
    {0x1001200, 0x00000000}, // Slider background
    {0x1001300, 0xffffa800}, // Slider thumb
    {0x1001310, 0x7f0f1800}, // Slider track
    {0x1001311, 0x7f0000ff}, // Slider rotary fill
    {0x1001312, 0x66000000}, // Slider rotary outline
    {0x1001400, 0xff000000}, // Slider text-box text
    {0x1001500, 0xffa50000}, // Slider text-box background
    {0x1001600, 0x401111ee}, // Slider text-box highlight
    {0x1001700, 0xb2808080}, // Slider text-box outline
    {0x1001800, 0xffededed}, // AlertWindow background
    {0x1001810, 0xff000000}, // AlertWindow text
    {0x1001820, 0xff666666}, // AlertWindow outline
    {0x1001900, 0xffeeeeee}, // ProgressBar background
    {0x1001a00, 0xffaaaaee}, // ProgressBar foreground
    {0x1001b00, 0xffeeeebb}, // TooltipWindow background
    {0x1001c00, 0xff000000}, // TooltipWindow text
    {0x1001c10, 0x4c000000}, // TooltipWindow outline
    {0x1003200, 0xfff6f8f9}, // Toolbar background
    {0x1003210, 0x4c000000}, // Toolbar separator
    {0x1003220, 0x4c0000ff}, // Toolbar button background under the mouse
    {0x1003230, 0x800000ff}, // Toolbar button background when pressed
    {0x1003240, 0xff000000}, // Toolbar label text
    {0x1003250, 0xffff0000}, // Toolbar editing-mode outline
    {0x1001f00, 0xcc1111ee}, // HyperlinkButton text
    {0x1005400, 0x66000000}, // GroupComponent outline
    {0x1005410, 0xff000000}, // GroupComponent text
    {0x1000540, 0x401111ee}, // DirectoryContentsDisplayComponent highlight
    {0x1000541, 0xff000000}, // DirectoryContentsDisplayComponent text
    {0x1000440, 0x66dddddd}, // LassoComponent fill
    {0x1000441, 0x99111111}, // LassoComponent outline
    {0x1004100, 0xffffffff}, // FileSearchPathListComponent background
};

namespace {

// The JUCE colours that the random colours tie to others.
constexpr int kTextEditorBackground = 0x1000200;
constexpr int kTextEditorText = 0x1000201;
constexpr int kLabelBackground = 0x1000280;
constexpr int kLabelText = 0x1000281;
constexpr int kLabelOutline = 0x1000282;
constexpr int kSliderBackground = 0x1001200;
constexpr int kPopupMenuBackground = 0x1000700;
constexpr int kPopupMenuText = 0x1000600;

// Masking keeps the low eight bits, so a negative draw also lands in 0 to 255; -1 gives 255.
uint8_t randomByte() { return static_cast<uint8_t>(QDRandom::getInstance()->nextInt() & 0xff); }

} // namespace

// Applying the brand colours also fills the id list, without which randomising and exporting would
// have nothing to walk.
QDLookAndFeel::QDLookAndFeel() { setBrandColors(); }

QDLookAndFeel::~QDLookAndFeel() = default;

// Records an id once, at its first setting, and then overwrites its colour on every call. The list
// therefore stays free of duplicates, and export writes one element per id.
void QDLookAndFeel::setCustomColor(int colorId, juce::Colour colour)
{
    if (customColorIds_.indexOf(colorId) < 0)
        customColorIds_.append(colorId);
    setColour(colorId, colour);
}

void QDLookAndFeel::setBrandColors() { setColorsFromTable(kBrandColorCount * 2); }

void QDLookAndFeel::setColorsFromTable(int n)
{
    // The argument counts table values, two to a row, so 5 covers two rows and an odd last value
    // is dropped. The clamp turns a negative count into no rows and stops a large one at the end
    // of the table.
    const int pairs = juce::jlimit(0, kBrandColorCount, n / 2);
    for (int i = 0; i < pairs; ++i)
        setCustomColor(static_cast<int>(kBrandColorTable[i].id), juce::Colour(kBrandColorTable[i].argb));
}

// Works in two passes: the first gives every listed id a random colour, the second repairs those
// that must stay readable or invisible. Splitting them lets a text colour be derived from a
// background that already has its new value, whatever the order of the ids. Both passes set ids
// taken from the list itself, so the list does not grow while it is walked.
void QDLookAndFeel::setRandomColors()
{
    for (int i = 0; i < customColorIds_.size(); ++i) {
        const int id = customColorIds_.itemAt(i);
        if (!isColourSpecified(id))
            continue;
        const uint8_t r = randomByte();
        // Alpha has a floor of 100, so no colour vanishes at this stage: a draw of 37 becomes 100,
        // while 180 stays 180.
        const uint8_t alpha = r < 100 ? 100 : r;
        // Separate statements fix the order of the draws; C++ leaves the evaluation order of
        // function arguments open.
        const uint8_t blue = randomByte();
        const uint8_t green = randomByte();
        const uint8_t red = randomByte();
        setCustomColor(id, juce::Colour(red, green, blue, alpha));
    }
    for (int i = 0; i < customColorIds_.size(); ++i) {
        const int id = customColorIds_.itemAt(i);
        if (!isColourSpecified(id))
            continue;
        switch (id) {
        case kTextEditorBackground: {
            const juce::Colour colour = findColour(id);
            // Raises the editor background to an alpha of at least 200, keeping its random hue, so
            // that what lies behind shows through little.
            if (colour.getAlpha() <= 200)
                setCustomColor(id, colour.withAlpha(static_cast<uint8_t>(200)));
            break;
        }
        case kTextEditorText:
            // At full amount, contrasting yields black or white, whichever stands out from the
            // background; the text is then made fully opaque.
            setCustomColor(id, findColour(kTextEditorBackground).contrasting(1.0f).withAlpha(1.0f));
            break;
        case kLabelBackground:
        case kLabelOutline:
        case kSliderBackground:
            setCustomColor(id, juce::Colours::transparentBlack);
            break;
        case kLabelText:
            // Label text keeps its random hue and only loses its transparency, since label
            // backgrounds are cleared and give nothing to contrast with.
            setCustomColor(id, findColour(id).withAlpha(1.0f));
            break;
        case kPopupMenuText:
            setCustomColor(id, findColour(kPopupMenuBackground).contrasting(1.0f).withAlpha(1.0f));
            break;
        default:
            break;
        }
    }
}

QDSmartPtr<QDXmlElement> QDLookAndFeel::createColorMapXml()
{
    QDSmartPtr<QDXmlElement> root(new QDXmlElement(QDXmlTag("look_and_feel_settings")));
    QDXmlElement map(QDXmlTag("customized_color_map"));
    for (int i = 0; i < customColorIds_.size(); ++i) {
        const int id = customColorIds_.itemAt(i);
        // An id without a colour in this look-and-feel is left out, as findColour has no value of
        // its own to return for it.
        if (!isColourSpecified(id))
            continue;
        const juce::Colour colour = findColour(id);
        QDXmlElement entry(QDXmlTag("custom_color"));
        // Ids with the top bit set are negative as int, so 0xbeef1001 is written as -1091629055.
        entry.setLongAttribute("color_id", id);
        entry.setIntAttribute("red", colour.getRed());
        entry.setIntAttribute("green", colour.getGreen());
        entry.setIntAttribute("blue", colour.getBlue());
        entry.setIntAttribute("alpha", colour.getAlpha());
        // Repeats the four channels as one signed number: 0xffffa800 becomes -22528. The import
        // reads the separate channels and ignores this attribute, so changing it alone has no
        // effect there.
        entry.setLongAttribute("argb", static_cast<int32_t>(colour.getARGB()));
        map.appendElement(1, entry);
    }
    root->appendElement(0, map);
    return root;
}

// Merges the map into the current scheme: ids it does not mention keep their colours, and if an id
// occurs twice the later entry wins. A null root or a missing map changes nothing.
void QDLookAndFeel::applyColorMapXml(const QDSmartPtr<QDXmlElement>& root)
{
    if (root.get() == nullptr)
        return;
    QDSmartPtr<QDXmlElement> map = root->findFirstChild("customized_color_map");
    if (map.get() == nullptr)
        return;
    const int32_t count = map->countChildrenNamed("custom_color");
    for (int32_t i = 0; i < count; ++i) {
        QDSmartPtr<QDXmlElement> entry = map->findChild("custom_color", i);
        if (entry.get() == nullptr)
            continue;
        const int32_t id = entry->getColorIdAttribute();
        setCustomColor(id,
                       juce::Colour(entry->getByteAttribute("red"), entry->getByteAttribute("green"),
                                    entry->getByteAttribute("blue"), entry->getByteAttribute("alpha")));
    }
}

juce::String QDLookAndFeel::createColorMapText()
{
    // The local pointer keeps the text alive while fromUTF8 copies the characters out of it.
    const QDSmartPtr<QDString> text = createColorMapXml()->toText(0);
    return juce::String::fromUTF8(text->getText());
}

bool QDLookAndFeel::applyColorMapText(const juce::String& text)
{
    QDXmlElement document(text.toRawUTF8());
    QDSmartPtr<QDXmlElement> root = document.findFirstChild("look_and_feel_settings");
    // Checks for the map here because applyColorMapXml returns nothing and would skip a missing
    // one silently. True means that the structure was found, even if the map holds no entries.
    if (root.get() == nullptr || root->findFirstChild("customized_color_map").get() == nullptr)
        return false;
    applyColorMapXml(root);
    return true;
}

// Recolours a copy pixel by pixel, using the red channel as brightness. Greys take the second
// colour, other pixels with equal green and blue take the first, and the rest keep their own
// colour as the source. A grey of 128 with a second colour of (200, 100, 50) becomes (100, 50,
// 25), with its alpha unchanged.
juce::Image QDLookAndFeel::tintImage(const juce::Image& image, juce::Colour first, juce::Colour second)
{
    if (!image.isValid())
        return image;
    // A juce::Image is a shared reference, so writing into the original would also recolour it for
    // every other holder, the image cache included.
    juce::Image copy = image.createCopy();
    // Work in ARGB so that every pixel has its own alpha to keep.
    if (copy.getFormat() != juce::Image::ARGB)
        copy = copy.convertedToFormat(juce::Image::ARGB);
    for (int y = 0; y < copy.getHeight(); ++y) {
        for (int x = 0; x < copy.getWidth(); ++x) {
            const juce::Colour p = copy.getPixelAt(x, y);
            const int r = p.getRed();
            const int g = p.getGreen();
            const int b = p.getBlue();
            juce::Colour source = p;
            // Greys have equal green and blue too, so this test has to come before the one for
            // reds.
            if (r == g && g == b)
                source = second;
            else if (g == b)
                source = first;
            // Both factors are at most 255, so the result fits a byte again; 255 keeps the channel
            // and 0 gives black.
            const auto scaled = [r](uint8_t channel) { return static_cast<uint8_t>(channel * r / 255); };
            copy.setPixelAt(x, y,
                            juce::Colour(scaled(source.getRed()), scaled(source.getGreen()), scaled(source.getBlue()),
                                         p.getAlpha()));
        }
    }
    return copy;
}

juce::Colour QDLookAndFeel::createBaseColor(juce::Colour colour, bool hasKeyboardFocus, bool isMouseOver,
                                            bool isButtonDown)
{
    // Focus shows as stronger saturation: 0.5 becomes about 0.65 with focus and 0.45 without, and
    // JUCE caps the product at 1.
    const juce::Colour base = colour.withMultipliedSaturation(hasKeyboardFocus ? 1.3f : 0.9f);
    // Tested before the mouse-over case because a pressed button is usually also under the mouse,
    // and the stronger contrast should win.
    if (isButtonDown)
        return base.contrasting(0.2f);
    if (isMouseOver)
        return base.contrasting(0.1f);
    return base;
}

} // namespace quendra
