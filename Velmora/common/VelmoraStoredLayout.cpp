/*
 * Builds and reads the small element tree that holds the interface layout. On the way out,
 * createXml assembles the tree and toText writes it without its root. On the way in, readText
 * parses the text and read searches the children of the parsed document, which stands where the
 * dropped root was, so both directions look for the same tags at the same depth.
 */
#include "VelmoraStoredLayout.h"

#include "QDXmlTag.h"

namespace quendra {

QDSmartPtr<QDXmlElement> VelmoraStoredLayout::createXml(const WindowRect* windowRect,
                                                        const QDSmartPtr<QDXmlElement>& bankManagerSettings)
{
    QDXmlElement dimensions{QDXmlTag(kDimensionTag)};
    // A null rectangle leaves the element out, which read later reports as hasWindowRect false,
    // not as a rectangle of zeros.
    if (windowRect != nullptr) {
        QDXmlElement rect{QDXmlTag(kWindowRectTag)};
        rect.setIntAttribute("x", windowRect->x);
        rect.setIntAttribute("y", windowRect->y);
        rect.setIntAttribute("width", windowRect->width);
        rect.setIntAttribute("height", windowRect->height);
        rect.setBoolAttribute(kBankManagerShownAttribute, windowRect->bankManagerShown);
        dimensions.appendElement(1, rect);
    }
    if (bankManagerSettings.get() != nullptr)
        dimensions.appendElement(1, *bankManagerSettings);
    QDSmartPtr<QDXmlElement> root(new QDXmlElement(QDXmlTag(kRootTag)));
    root->appendElement(0, dimensions);
    return root;
}

QDSmartPtr<QDString> VelmoraStoredLayout::toText(QDXmlElement& root) { return root.childrenToText(); }

VelmoraStoredLayout::Values VelmoraStoredLayout::read(QDXmlElement& element)
{
    Values values;
    const QDSmartPtr<QDXmlElement> dimensions = element.findFirstChild(kDimensionTag);
    if (dimensions.get() == nullptr)
        return values;
    values.hasDimensions = true;
    if (const QDSmartPtr<QDXmlElement> rect = dimensions->findFirstChild(kWindowRectTag); rect.get() != nullptr) {
        values.hasWindowRect = true;
        WindowRect& r = values.windowRect;
        r.x = rect->getIntAttribute("x");
        r.y = rect->getIntAttribute("y");
        r.width = rect->getIntAttribute("width");
        r.height = rect->getIntAttribute("height");
        r.bankManagerShown = rect->getBoolAttribute(kBankManagerShownAttribute);
        const auto present = [&rect](const char* name) { return rect->getTag().findAttribute(name) != nullptr; };
        const auto inRange = [](int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; };
        // The numbers are copied out even when this test fails, so windowRect may be used only
        // after windowRectUsable has been checked. A width of 0 fails, while an x of -200 passes,
        // as for a window left of the main display.
        values.windowRectUsable = present("x") && present("y") && present("width") && present("height")
            && inRange(r.x, -kMaximumWindowSide, kMaximumWindowSide)
            && inRange(r.y, -kMaximumWindowSide, kMaximumWindowSide) && inRange(r.width, 1, kMaximumWindowSide)
            && inRange(r.height, 1, kMaximumWindowSide);
    }
    values.bankManagerSettings = dimensions->findFirstChild(kBankManagerSettingsTag);
    return values;
}

VelmoraStoredLayout::Values VelmoraStoredLayout::readText(const char* text)
{
    if (text == nullptr || *text == '\0')
        return {};
    QDXmlElement document(text);
    return read(document);
}

} // namespace quendra
