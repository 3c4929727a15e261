/*
 * Carries SIGINT and SIGTERM from the handler to the message loop through a non-blocking pipe. The
 * handler writes one byte, the event loop finds the read end readable, and drain runs the callback
 * there. The write end is file-wide because a signal handler is given no object pointer.
 */
#include "VelmoraQuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quendra {

namespace {

// The pipe's write end as the handler sees it; -1 while no instance is installed.
std::atomic<int> signalWriteFd{-1};
int signalReadFd = -1;

constexpr int kSignals[] = {SIGINT, SIGTERM};

} // namespace

void VelmoraQuitSignals::handleSignal(int)
{
    // A failing write changes errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    const int fd = signalWriteFd.load();
    if (fd >= 0) {
        const char byte = 'q';
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

VelmoraQuitSignals::VelmoraQuitSignals(std::function<void()> onQuitRequest) : onQuitRequest_(std::move(onQuitRequest))
{
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    signalReadFd = fds[0];
    signalWriteFd.store(fds[1]);
    juce::LinuxEventLoop::registerFdCallback(signalReadFd, [this](int fd) { drain(fd); });
    struct sigaction action = {};
    action.sa_handler = &VelmoraQuitSignals::handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // The handlers go in last, when the pipe and its watcher already exist to receive a signal.
    for (const int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
    installed_ = true;
}

VelmoraQuitSignals::~VelmoraQuitSignals()
{
    if (!installed_)
        return;
    // Default actions return first, so a later signal does not start the handler while the pipe
    // closes.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
    juce::LinuxEventLoop::unregisterFdCallback(signalReadFd);
    const int writeFd = signalWriteFd.exchange(-1);
    ::close(writeFd);
    ::close(signalReadFd);
    signalReadFd = -1;
}

void VelmoraQuitSignals::drain(int fd)
{
    char bytes[16];
    ssize_t count = 0;
    // Ends when the empty pipe gives -1 instead of blocking; 20 waiting bytes take reads of 16 and
    // 4.
    while ((count = ::read(fd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            if (onQuitRequest_)
                onQuitRequest_();
    }
}

} // namespace quendra
