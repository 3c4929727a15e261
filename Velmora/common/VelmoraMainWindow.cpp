/*
 * Builds the standalone window around the main component and keeps the sizes of the two in step.
 * The content's size leads: resized() measures it and makes the window fit, and applySizeLimits()
 * first brings the content within its limits and then ends in the same fitting step. Later changes
 * arrive as command messages, either posted or called directly by the layout code when the limits
 * must apply at once.
 */
#include "VelmoraMainWindow.h"

#include "QDCommandIds.h"
#include "VelmoraArtwork.h"
#include "VelmoraMainComponent.h"

#include <algorithm>

namespace quendra {

namespace {
constexpr int kIconSize = 64;
}

VelmoraMainWindow::VelmoraMainWindow(VelmoraAudioDevices::Factory devices)
    : juce::DocumentWindow(kTitle, juce::Colour(kBackgroundArgb), juce::DocumentWindow::allButtons, true)
{
    setResizable(true, false);
    auto* content = new VelmoraMainComponent(std::move(devices));
    content->setVisible(true);
    // The window takes ownership of the raw pointer here, and the true argument makes it follow
    // later changes of the content's size.
    setContentOwned(content, true);
    // The command keys (Ctrl+Q among them) work wherever the focus is, also when no child holds it.
    addKeyListener(content->getCommandManager().getKeyMappings());
    // Replaces the title given to the base constructor, because JUCE draws the component's name in
    // the title bar.
    setName(kWindowName);
    setTitleBarTextCentred(false);
    const juce::Image icon = createIcon();
    if (icon.isValid())
        setIcon(icon);
    // Posted, not called, so the limits are applied from the message loop, once the initial size
    // below is set and the constructor has finished.
    postCommandMessage(QDCommandIds::windowLimitsChanged);
    content->setBounds(0, 0, kInitialContentWidth, kInitialContentHeight);
    resized();
    setVisible(true);
}

VelmoraMainWindow::~VelmoraMainWindow()
{
    // The key mappings belong to the content's command manager, so they are unregistered while the
    // content still exists. After clearContentComponent() the pointer would dangle.
    if (VelmoraMainComponent* main = getMainComponent())
        removeKeyListener(main->getCommandManager().getKeyMappings());
    clearContentComponent();
}

// Returns an invalid image when there is no logo; the constructor then leaves the window's icon
// alone.
juce::Image VelmoraMainWindow::createIcon()
{
    const std::unique_ptr<juce::Drawable> logo = VelmoraArtwork::createLogoDrawable();
    if (logo == nullptr)
        return {};
    juce::Image image(juce::Image::ARGB, kIconSize, kIconSize, true);
    juce::Graphics g(image);
    logo->drawWithin(g, juce::Rectangle<float>(0.0f, 0.0f, kIconSize, kIconSize), juce::RectanglePlacement::centred,
                     1.0f);
    return image;
}

VelmoraMainComponent* VelmoraMainWindow::getMainComponent() const
{
    return dynamic_cast<VelmoraMainComponent*>(getContentComponent());
}

void VelmoraMainWindow::runSaveHook()
{
    // Every main component among the window's children gets its hook, which runs at most once.
    for (juce::Component* child : getChildren())
        if (auto* main = dynamic_cast<VelmoraMainComponent*>(child))
            main->userTriedToCloseWindow();
}

void VelmoraMainWindow::resized()
{
    // The base class first fits the content into the window. The content may settle on another
    // size in response, and that size is what the rest measures.
    juce::DocumentWindow::resized();
    juce::Component* content = getContentComponent();
    if (content == nullptr)
        return;
    const juce::BorderSize<int> border = getBorderThickness();
    // A native title bar lies outside the component and takes no room. A drawn one is held to the
    // window's height less 4, so a window 20 high counts at most 16 for it.
    const int titleBar = isUsingNativeTitleBar() ? 0 : std::min(getTitleBarHeight(), getHeight() - 4);
    const int neededWidth = content->getWidth() + border.getLeft() + border.getRight();
    const int neededHeight = content->getHeight() + titleBar + border.getTop() + border.getBottom();
    // Ends the recursion: setSize below calls resized() again, and that pass finds the sizes
    // equal. With content of 800 by 360, borders of 4 and a bar of 26, the window settles at 808
    // by 394.
    if (getWidth() == neededWidth && getHeight() == neededHeight)
        return;
    content->setTopLeftPosition(border.getLeft(), border.getTop() + titleBar);
    setSize(neededWidth, neededHeight);
}

void VelmoraMainWindow::applySizeLimits()
{
    VelmoraMainComponent* main = getMainComponent();
    if (main == nullptr)
        return;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    main->getWindowSizeLimits(minWidth, minHeight, maxWidth, maxHeight);
    const juce::BorderSize<int> border = getBorderThickness();
    const int across = border.getLeft() + border.getRight();
    const int down = border.getTop() + border.getBottom();
    setResizeLimits(minWidth + across, minHeight + down, maxWidth + across, maxHeight + down);
    // The content that decides the window's size is brought within the new limits (hiding the bank
    // manager fixes the width), so that the window wrapping it keeps to them too.
    if (juce::Component* content = getContentComponent(); content != nullptr)
        content->setSize(juce::jlimit(minWidth, maxWidth, content->getWidth()),
                         juce::jlimit(minHeight, maxHeight, content->getHeight()));
    // Called explicitly because setSize does nothing when the content was already within the
    // limits, and the window must still be fitted.
    resized();
}

void VelmoraMainWindow::handleCommandMessage(int commandId)
{
    if (commandId == QDCommandIds::relayout)
        resized();
    else if (commandId == QDCommandIds::windowLimitsChanged)
        applySizeLimits();
}

// The save hook runs before the quit request, while the window and its content are still whole.
// The window does not delete itself here.
void VelmoraMainWindow::closeButtonPressed()
{
    runSaveHook();
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}

} // namespace quendra
