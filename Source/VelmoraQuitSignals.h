// Turns SIGINT and SIGTERM into the application's quit request, so that they quit the way the close
// button and the quit command do (the save hook runs once). The handlers only write one byte into a
// pipe (async-signal-safe); the message loop watches the pipe's other end and posts nothing else.
#pragma once

#include <functional>

namespace quendra {

class VelmoraQuitSignals {
public:
    // Installs the handlers (replacing any) and watches the pipe on the message thread, where
    // `onQuitRequest` runs once per signal received. One instance at a time.
    explicit VelmoraQuitSignals(std::function<void()> onQuitRequest);
    // Restores the default actions and closes the pipe.
    ~VelmoraQuitSignals();

    VelmoraQuitSignals(const VelmoraQuitSignals&) = delete;
    VelmoraQuitSignals& operator=(const VelmoraQuitSignals&) = delete;

    bool isInstalled() const { return installed_; }

private:
    static void handleSignal(int signalNumber);
    void drain(int fd);

    std::function<void()> onQuitRequest_;
    bool installed_ = false;
};

} // namespace quendra
