/*
 * Shows the processor's main component as a borrowed child and takes the editor's size from it.
 * The constructor sets the content's size and calls resized, which fits the editor around it; a
 * relayout command repeats that fitting later. Ownership stays with the processor throughout.
 */
#include "VelmoraAudioProcessorEditor.h"

#include "QDCommandIds.h"
#include "QDPlatformServices.h"
#include "VelmoraAudioProcessor.h"
#include "VelmoraMainComponent.h"

namespace quendra {

VelmoraAudioProcessorEditor::VelmoraAudioProcessorEditor(VelmoraAudioProcessor& processor)
    : juce::AudioProcessorEditor(processor)
{
    setSize(kInitialWidth, kInitialHeight);
    content_ = processor.getMainComponent();
    if (content_ != nullptr) {
        addAndMakeVisible(content_);
        content_->setBounds(0, 0, kContentWidth, kContentHeight);
    }
    resized();
    // What the instance could not tell while it was created without a window of its own.
    juce::String title, message;
    if (auto* main = processor.getMainComponent();
        main != nullptr && main->getSettings().takeFolderWarning(title, message))
        QDPlatformServices::get().showWarningAsync(title, message);
}

VelmoraAudioProcessorEditor::~VelmoraAudioProcessorEditor()
{
    // Must come before deleteAllChildren, which would otherwise delete the processor's component.
    if (content_ != nullptr)
        removeChildComponent(content_);
    deleteAllChildren();
}

void VelmoraAudioProcessorEditor::resized()
{
    if (content_ == nullptr)
        return;
    const int width = content_->getWidth();
    const int height = content_->getHeight();
    // setBounds calls resized again, and the comparison ends that recursion: 400 x 300 becomes
    // 1024 x 650, then the second pass finds equal sizes.
    if (width != 0 && height != 0 && (width != getWidth() || height != getHeight()))
        setBounds(0, 0, width, height);
}

void VelmoraAudioProcessorEditor::handleCommandMessage(int commandId)
{
    if (commandId == QDCommandIds::relayout)
        resized();
}

} // namespace quendra
