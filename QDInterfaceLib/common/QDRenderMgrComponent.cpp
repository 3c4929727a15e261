#include "QDRenderMgrComponent.h"

#include "QDCommandIds.h"
#include "QDRenderEngineDisplayComponent.h"

namespace quendra {

// A first cut that only switches the engine's audio on and makes one renderer at start-up; the buttons
// and the presets are added on top.
QDRenderMgrComponent::QDRenderMgrComponent(QDAppPersistentProps* settings,
                                           QDRenderEngineDisplayComponent* engineDisplay)
    : settings_(settings), engineDisplay_(engineDisplay)
{}

QDRenderMgrComponent::~QDRenderMgrComponent() { setAudioActive(false); }

void QDRenderMgrComponent::loadPreset() {}

void QDRenderMgrComponent::savePreset() {}

void QDRenderMgrComponent::savePresetAs() {}

void QDRenderMgrComponent::setAudioActive(bool active)
{
    if (engineDisplay_ == nullptr)
        return;
    engineDisplay_->setAudioActive(active);
    if (active)
        postCommandMessage(QDCommandIds::startupInit);
}

void QDRenderMgrComponent::handleCommandMessage(int commandId)
{
    if (commandId == QDCommandIds::startupInit && engineDisplay_ != nullptr && !engineDisplay_->hasStrips())
        engineDisplay_->addRenderer();
}

void QDRenderMgrComponent::buttonClicked(juce::Button*) {}

void QDRenderMgrComponent::comboBoxChanged(juce::ComboBox*) {}

} // namespace quendra
