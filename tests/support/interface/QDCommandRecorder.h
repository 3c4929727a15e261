// A component that records the command messages it receives, in order.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <vector>

namespace quendra::test {

class QDCommandRecorder : public juce::Component {
public:
    void handleCommandMessage(int id) override { received.push_back(id); }
    int count(int id) const { return static_cast<int>(std::count(received.begin(), received.end(), id)); }
    std::vector<int> received;
};

} // namespace quendra::test
