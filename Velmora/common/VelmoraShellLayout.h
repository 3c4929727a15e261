// What the main component shows and how it is kept between runs: whether the bank manager panel and
// the footer are shown, the width the bank manager panel had when it was last laid out visible, the
// show/hide operations of both, and the stored layout (VelmoraStoredLayout) built from and applied to
// the panels and the native window. The main component owns one, made once its panels exist, and
// reads the two flags when it lays itself out. Message thread only.
//
// Showing or hiding the bank manager panel widens or narrows the native window that shows the main
// component by the panel's width, keeping the right edge where it was, so hiding and showing again
// gives the window back its left edge.
#pragma once

#include "QDAppPersistentProps.h"
#include "QDBankMgrComponent.h"
#include "QDXmlElement.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quendra {

class VelmoraShellLayout {
public:
    // The standalone program also stores and restores its window's rectangle; the plug-in does not.
    enum class Form { plugin, standalone };

    static constexpr const char* kHideFooterKey = "hide_footer_panel";
    static constexpr int kInitialBankManagerWidth = 300;

    // The components are the main component's children (the bank manager panel, the title strip, the
    // footer); none is owned, all must outlive this object.
    VelmoraShellLayout(Form form, juce::Component& mainComponent, QDAppPersistentProps& settings,
                       QDBankMgrComponent& bankManager, juce::Component& titleStrip, juce::Component& footer);

    bool isBankManagerShown() const { return bankManagerShown_; }
    bool isFooterShown() const { return footerShown_; }
    int getLastBankManagerWidth() const { return lastBankManagerWidth_; }

    // Shows the footer unless the setting "hide_footer_panel" is true (then it stays hidden).
    void applyStoredFooterVisibility();
    // After the main component laid its children out: remembers the bank manager panel's width while
    // it is visible.
    void bankManagerLaidOut();

    // Shows or hides the bank manager panel, moving the native window's left edge by the panel's
    // width; then asks the main component's parent to recompute its window limits.
    void toggleBankManager();
    // Shows or hides the footer, stores "hide_footer_panel" and asks the main component to lay out.
    void toggleKeyboardInfoPanel();

    // The stored layout: the tree for the present state, and a parsed stored text applied.
    QDSmartPtr<QDXmlElement> createAppVisualSettingsXml();
    void applyAppVisualSettingsXml(QDXmlElement& element);
    // The layout stored under "qd_custom_app_values", and applied from there (nothing when empty).
    void storeAppValues();
    void applyStoredAppValues();

private:
    Form form_;
    juce::Component& main_;
    QDAppPersistentProps& settings_;
    QDBankMgrComponent& bankManager_;
    juce::Component& titleStrip_;
    juce::Component& footer_;
    bool bankManagerShown_ = true;
    bool footerShown_ = true;
    int lastBankManagerWidth_ = kInitialBankManagerWidth;
    // Width of the native window when the bank manager was last hidden; 0 before that.
    int shownWindowWidth_ = 0;
};

} // namespace quendra
