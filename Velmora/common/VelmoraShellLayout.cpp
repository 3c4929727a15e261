#include "VelmoraShellLayout.h"

#include "QDCommandIds.h"
#include "QDWindowGeometry.h"
#include "VelmoraStoredLayout.h"

#include <algorithm>

namespace quendra {

VelmoraShellLayout::VelmoraShellLayout(Form form, juce::Component& mainComponent, QDAppPersistentProps& settings,
                                       QDBankMgrComponent& bankManager, juce::Component& titleStrip,
                                       juce::Component& footer)
    : form_(form),
      main_(mainComponent),
      settings_(settings),
      bankManager_(bankManager),
      titleStrip_(titleStrip),
      footer_(footer)
{}

void VelmoraShellLayout::applyStoredFooterVisibility()
{
    footerShown_ = !settings_.getBool(kHideFooterKey);
    footer_.setVisible(footerShown_);
}

void VelmoraShellLayout::bankManagerLaidOut()
{
    if (bankManager_.isVisible())
        lastBankManagerWidth_ = bankManager_.getWidth();
}

void VelmoraShellLayout::toggleBankManager()
{
    bankManagerShown_ = !bankManagerShown_;
    juce::ComponentPeer* peer = main_.getPeer();
    if (peer == nullptr) {
        bankManager_.setVisible(bankManagerShown_);
        return;
    }
    juce::Rectangle<int> r = peer->getBounds();
    if (bankManagerShown_) {
        bankManager_.setVisible(true);
        // Hidden, the window's width is fixed, so the width it had before hiding is the one to restore.
        const int width = shownWindowWidth_ > 0 ? shownWindowWidth_ : r.getWidth() + lastBankManagerWidth_;
        r = r.withX(r.getX() - lastBankManagerWidth_).withWidth(width);
        // A window that filled the screen (after Tile) would grow past it: it keeps to the screen instead.
        const juce::Displays::Display* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(r);
        if (display != nullptr)
            r = r.withWidth(std::min(r.getWidth(), display->userArea.getWidth())).constrainedWithin(display->userArea);
    } else {
        const int w = bankManager_.getWidth();
        shownWindowWidth_ = r.getWidth();
        r = r.withX(r.getX() + w).withWidth(titleStrip_.getWidth() + 2);
        lastBankManagerWidth_ = w;
        bankManager_.setVisible(false);
    }
    // The window's limits change before its bounds do: the window manager holds a window to the limits
    // it last heard of, which would keep a hidden panel's room or refuse the shown one's.
    juce::Component* parent = main_.getParentComponent();
    if (parent != nullptr)
        parent->handleCommandMessage(QDCommandIds::windowLimitsChanged);
    peer->setBounds(r, false);
    if (parent != nullptr)
        parent->postCommandMessage(QDCommandIds::windowLimitsChanged);
}

void VelmoraShellLayout::toggleKeyboardInfoPanel()
{
    footerShown_ = !footerShown_;
    footer_.setVisible(footerShown_);
    settings_.setBool(kHideFooterKey, !footerShown_);
    main_.postCommandMessage(QDCommandIds::relayout);
}

QDSmartPtr<QDXmlElement> VelmoraShellLayout::createAppVisualSettingsXml()
{
    VelmoraStoredLayout::WindowRect rect;
    const VelmoraStoredLayout::WindowRect* stored = nullptr;
    if (form_ == Form::standalone) {
        if (juce::ComponentPeer* peer = main_.getPeer(); peer != nullptr) {
            // Where the window is now: the user may have moved it after the last event this program read.
            const juce::Rectangle<int> bounds = QDWindowGeometry::currentBounds(*peer);
            rect = {bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), bankManagerShown_};
            stored = &rect;
        }
    }
    return VelmoraStoredLayout::createXml(stored, bankManager_.createSettingsXml());
}

void VelmoraShellLayout::applyAppVisualSettingsXml(QDXmlElement& element)
{
    const VelmoraStoredLayout::Values values = VelmoraStoredLayout::read(element);
    if (!values.hasDimensions)
        return;
    // The plug-in lives in the host's window and keeps the bank manager panel shown.
    if (values.hasWindowRect && form_ == Form::standalone) {
        const VelmoraStoredLayout::WindowRect& rect = values.windowRect;
        juce::ComponentPeer* peer = main_.getPeer();
        if (peer != nullptr && values.windowRectUsable) {
            // The stored rectangle replaces the window's whole, so the panel is shown or hidden without
            // moving the window first: one request to the window manager, which a busy manager cannot
            // answer out of order.
            juce::Component* parent = main_.getParentComponent();
            const bool visibilityChanges = rect.bankManagerShown != bankManagerShown_;
            if (visibilityChanges) {
                if (!rect.bankManagerShown) {
                    lastBankManagerWidth_ = bankManager_.getWidth();
                    shownWindowWidth_ = peer->getBounds().getWidth();
                }
                bankManagerShown_ = rect.bankManagerShown;
                bankManager_.setVisible(bankManagerShown_);
                // As in toggleBankManager: the new limits reach the window before its new bounds.
                if (parent != nullptr)
                    parent->handleCommandMessage(QDCommandIds::windowLimitsChanged);
            }
            peer->setBounds({rect.x, rect.y, rect.width, rect.height}, false);
            if (visibilityChanges && parent != nullptr)
                parent->postCommandMessage(QDCommandIds::windowLimitsChanged);
        } else if (rect.bankManagerShown != bankManagerShown_) {
            toggleBankManager();
        }
    }
    if (values.bankManagerSettings.get() != nullptr)
        bankManager_.applySettingsXml(values.bankManagerSettings);
}

void VelmoraShellLayout::storeAppValues()
{
    const QDSmartPtr<QDXmlElement> tree = createAppVisualSettingsXml();
    const QDSmartPtr<QDString> text = VelmoraStoredLayout::toText(*tree);
    settings_.setString(VelmoraStoredLayout::kSettingsKey, juce::String::fromUTF8(text->getText()));
}

void VelmoraShellLayout::applyStoredAppValues()
{
    const juce::String text = settings_.getString(VelmoraStoredLayout::kSettingsKey);
    if (text.isEmpty())
        return;
    QDXmlElement document(text.toRawUTF8());
    applyAppVisualSettingsXml(document);
}

} // namespace quendra
