// The help-page table and the maker's links that the main component registers in the interface
// globals, and the three help commands: the user guide, the panels' context-help buttons and the
// maker's web site. Every address goes to the browser through the desktop services, which open only
// http and https addresses (and local help files), with one argument and no shell.
#include "VelmoraMainComponent.h"

#include "QDBankMgrComponent.h"
#include "QDCommandIds.h"
#include "QDInterfaceLibGlobals.h"
#include "QDPlatformServices.h"
#include "QDRenderEngineDisplayComponent.h"
#include "QDRenderMgrComponent.h"

namespace quendra {

namespace {

// Both members point at string literals, which live as long as the program, so the table can be
// constexpr and its rows copied without any ownership.
struct HelpPage {
    // The exact text a page is registered under. openUserGuide passes one of these keys as a
    // literal, so a key changed here has to change there too.
    const char* key;
    // Usually a file name, optionally with a fragment after '#', as in the population row of
    // QDRendererDisplayComponent. The row "AppName" holds a plain name instead of a page.
    const char* page;
};

// Panels by class name (with a suffix for a panel in several roles) and operator nodes by label.
constexpr HelpPage kHelpPages[] = {
    {"AppName", "Velmora"},
    {"user_guide", "index.html"},
    {"QDBankMgrComponent", "01000000_bank_manager.html"},
    {"QDMetadataComponent", "01100000_metadata_editor_display.html"},
    {"QDPatchEditorComponent", "00700000_patch_editor.html"},
    {"QDPopulationControlComponent", "00900000_population_window.html"},
    {"QDRendererDisplayComponent", "00600000_mod_synth_panel_section.html"},
    {"QDRendererDisplayComponent_Population", "00900000_population_window.html#Population Synth Panel|outline"},
    {"QDRenderMgrComponent_rndr", "00400000_mod_synth_control_panel.html"},
    {"QDRenderMgrComponent_preset", "00500000_presets_panel.html"},
    {"QDPatchDisplayComponent_+", "00830500_module_sum.html"},
    {"QDPatchDisplayComponent_MidiKeyIn", "00830800_module_midikeyin.html"},
    {"QDPatchDisplayComponent_Const", "00830400_module_const.html"},
    {"QDPatchDisplayComponent_*", "00830600_module_product.html"},
    {"QDPatchDisplayComponent_Out", "00830100_module_output.html"},
    {"QDPatchDisplayComponent_Osc", "00830300_module_oscillator.html"},
    {"QDPatchDisplayComponent_Delay", "00830900_module_delay.html"},
    {"QDPatchDisplayComponent_Env Follower", "00831100_module_env_follower.html"},
    {"QDPatchDisplayComponent_ADSR Env", "00831500_module_adsr.html"},
    {"QDPatchDisplayComponent_In", "00830200_module_input.html"},
    {"QDPatchDisplayComponent_Sig Shaper", "00831000_module_shaper.html"},
    {"QDPatchDisplayComponent_Wire", "00831600_wire_module.html"},
    {"QDPatchDisplayComponent_Pitch Tracker", "00831300_module_pitch_tracker.html"},
    {"QDPatchDisplayComponent_Biquad", "00830700_module_biquad.html"},
    {"QDPatchDisplayComponent_Exp-Env", "00831200_module_exp_pulse.html"},
    {"QDPatchDisplayComponent_Sampler", "00831400_module_sampler.html"},
    {"QDPatchDisplayComponent_Noise", "00831700_module_noise.html"},
    {"QDPatchDisplayComponent_Tweaker", "00831800_module_tweaker.html"},
    {"QDPatchDisplayComponent_Value Sequence", "00832000_module_value_sequence.html"},
    {"QDPatchDisplayComponent_Time Sequence", "00832100_module_time_sequence.html"},
    {"QDPatchDisplayComponent_Sample Hold", "00831900_module_sample_hold.html"},
    {"QDPatchDisplayComponent_PWM", "00832200_module_pulse_width_modulator.html"},
    {"QDPatchDisplayComponent_Router", "00832300_module_router.html"},
    {"QDPatchDisplayComponent_Sound Color", "00832400_module_sound_color.html"},
    {"QDPatchDisplayComponent_Gate", "00832500_module_gate.html"},
    {"QDPatchDisplayComponent_Smoother", "00832600_module_smoother.html"},
    {"QDPatchEditorComponent", "00700000_patch_editor.html"},
};

} // namespace

// Copies the addresses and the table into the globals, or does nothing when there are none. The
// two addresses are worked out during this call, so a setting changed later reaches the globals
// only when this runs again. Needs settings_ to be in place already.
void VelmoraMainComponent::fillHelpPageTable()
{
    QDInterfaceLibGlobals* globals = QDInterfaceLibGlobals::getInstance();
    if (globals == nullptr)
        return;
    globals->setNamedUrl("app_media_share_forum_url", makerAddress(kForumKey, kDefaultForum));
    globals->setNamedUrl("app_media_download_url", makerAddress(kDownloadsKey, kDefaultDownloads));
    // Rows are registered in table order. QDPatchEditorComponent occurs twice with the same page,
    // so it makes no difference which of the two registrations the globals keep.
    for (const HelpPage& entry : kHelpPages)
        globals->setHelpPage(entry.key, entry.page);
}

// Lets a stored setting replace the built-in address. An empty stored text counts as not set: ""
// yields the fallback, while any other text is returned unchanged.
juce::String VelmoraMainComponent::makerAddress(const char* key, const char* fallback)
{
    const juce::String stored = settings_->getString(key);
    return stored.isNotEmpty() ? stored : juce::String(fallback);
}

// The key is the one fillHelpPageTable registers for index.html.
void VelmoraMainComponent::openUserGuide() { QDInterfaceLibGlobals::getInstance()->showHelpPage("user_guide"); }

// Flips the stored flag first, then notifies the panels. The messages are posted, so they arrive
// from the message loop after the setting has its new value, and they carry only a command id, not
// the new state.
void VelmoraMainComponent::toggleContextHelp()
{
    settings_->setBool(kShowHelpButtonsKey, !settings_->getBool(kShowHelpButtonsKey));
    // The casts give the braced list a single element type, since the pointers have different
    // classes; they need the full class definitions. A panel that does not exist is a null entry
    // and is skipped.
    for (juce::Component* panel :
         {static_cast<juce::Component*>(presetPanel_.get()), static_cast<juce::Component*>(engineDisplay_),
          static_cast<juce::Component*>(bankManager_.get())})
        if (panel != nullptr)
            panel->postCommandMessage(QDCommandIds::toggleContextHelp);
}

// Works the address out at each call, unlike the addresses held in the globals, so a changed
// setting takes effect at the next use. A false result from the browser request becomes a warning
// to the user.
void VelmoraMainComponent::openWebSite()
{
    QDPlatformServices& services = QDPlatformServices::get();
    if (!services.openInBrowser(makerAddress(kWebSiteKey, kDefaultWebSite)))
        services.showWarning("Open", "Could not open.");
}

} // namespace quendra
