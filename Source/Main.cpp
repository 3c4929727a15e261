// The standalone program's entry: switches the operators' busy guard on (the device threads render
// while the interface rebuilds operators), then runs the application's message loop.
#include "QDOperator.h"
#include "Velmora_appApplication.h"

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new quendra::Velmora_appApplication(); }

int main(int argc, char* argv[])
{
    quendra::QDOperator::setBusyGuardEnabled(true);
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
