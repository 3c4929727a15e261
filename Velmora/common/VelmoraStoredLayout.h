// The interface layout kept between runs under the setting "qd_custom_app_values": the standalone
// window's rectangle with the bank manager's visibility, and the bank manager panel's own layout
// element. The tree is built under a root "app_visual_settings" and only the root's children are
// stored, so the stored text is one "dimension_settings" element. No JUCE: the stored text is outside
// data and is read here alone; the main component applies what `read` found.
#pragma once

#include "QDSmartPtr.h"
#include "QDString.h"
#include "QDXmlElement.h"

#include <cstdint>

namespace quendra {

class VelmoraStoredLayout {
public:
    static constexpr const char* kSettingsKey = "qd_custom_app_values";
    static constexpr const char* kRootTag = "app_visual_settings";
    static constexpr const char* kDimensionTag = "dimension_settings";
    static constexpr const char* kWindowRectTag = "main_window_rect";
    static constexpr const char* kBankManagerShownAttribute = "bank_mgr_displayed";
    static constexpr const char* kBankManagerSettingsTag = "bank_mgr_settings";
    // A stored window side longer than this is not a window this program made.
    static constexpr int32_t kMaximumWindowSide = 65536;

    // The native window that shows the main component, and whether the bank manager panel is shown.
    struct WindowRect {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;
        bool bankManagerShown = true;
    };

    // What a stored layout holds.
    struct Values {
        // "dimension_settings" was found; without it nothing else is read and the layout stays default.
        bool hasDimensions = false;
        // "main_window_rect" was found.
        bool hasWindowRect = false;
        // Its rectangle has all four numbers, a width and a height from 1 to kMaximumWindowSide and a
        // position within ±kMaximumWindowSide; a window is only ever given a usable rectangle.
        bool windowRectUsable = false;
        WindowRect windowRect;
        // The bank manager panel's element "bank_mgr_settings", empty when there is none.
        QDSmartPtr<QDXmlElement> bankManagerSettings;
    };

    // The layout tree: root "app_visual_settings" > "dimension_settings" > ["main_window_rect" when a
    // rectangle is given (the standalone program)] and ["bank_mgr_settings" when an element is given].
    static QDSmartPtr<QDXmlElement> createXml(const WindowRect* windowRect,
                                              const QDSmartPtr<QDXmlElement>& bankManagerSettings);
    // The stored text of a tree: its root's children.
    static QDSmartPtr<QDString> toText(QDXmlElement& root);

    // Reads a parsed stored text (a `QDXmlElement` made from the text, whose children are searched).
    static Values read(QDXmlElement& element);
    // Reads a stored text; null or empty text reads as no layout.
    static Values readText(const char* text);
};

} // namespace quendra
