// The footer's slideshow download, run as one job off the message thread: it asks the server for its
// slideshow version and, when that is newer than the stored one, downloads the slideshow into a
// temporary file beside the stored one and checks it (complete, within the size cap, a valid
// slideshow). The result reaches the owner's callback on the message thread; replacing the stored file
// and version is the owner's business and happens only for a checked download.
//
// The announced version is read by VelmoraSlideshowVersion. Both requests are plain HTTP GETs (http and https addresses only) that accept only status 200.
// `cancel` (and the destructor) aborts a running request, joins the job and removes its temporary file;
// a result not yet delivered is dropped.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quendra {

class VelmoraSlideshowDownload {
public:
    static constexpr int kVersionTimeoutMs = 5000;
    static constexpr int kFileTimeoutMs = 5000;
    static constexpr int kMaximumRedirects = 5;
    // A slideshow body beyond this size is refused (the version's body is read only as far as
    // VelmoraSlideshowVersion reads it).
    static constexpr int64_t kMaximumFileBytes = 8 * 1024 * 1024;

    struct Result {
        int remoteVersion = -1;    // -1: the server gave no version
        juce::File downloadedFile; // the checked download; the null file when there is none
        juce::String failure;      // empty, or why the download was refused
    };
    using Callback = std::function<void(const Result&)>;

    VelmoraSlideshowDownload() = default;
    ~VelmoraSlideshowDownload();
    VelmoraSlideshowDownload(const VelmoraSlideshowDownload&) = delete;
    VelmoraSlideshowDownload& operator=(const VelmoraSlideshowDownload&) = delete;

    // Starts the job (a running one is cancelled first). The callback runs on the message thread,
    // unless the job is cancelled before. Message thread.
    void start(const juce::String& versionAddress, const juce::String& fileAddress, int storedVersion,
               const juce::File& temporaryFile, Callback onFinished);
    // Aborts a running request, waits for the job to end and removes its temporary file. Message thread.
    void cancel();
    // True from `start` until the result is delivered or the job is cancelled.
    bool isRunning() const { return job_ != nullptr && !job_->delivered.load(); }

    // Whether an address may be requested: http or https with a host.
    static bool isRequestableAddress(const juce::String& address);

private:
    // What the job and the message thread share; it outlives the footer while a posted result waits.
    struct Job {
        std::atomic<bool> cancelled{false};
        std::atomic<bool> delivered{false};
        std::mutex streamLock; // guards `stream` between the job and `cancel`
        juce::WebInputStream* stream = nullptr;
        Callback onFinished;
    };

    static void run(std::shared_ptr<Job> job, juce::String versionAddress, juce::String fileAddress, int storedVersion,
                    juce::File temporaryFile);
    static std::unique_ptr<juce::WebInputStream> open(Job& job, const juce::String& address, int timeoutMs);
    static void release(Job& job, std::unique_ptr<juce::WebInputStream>& stream);
    static Result fetch(Job& job, const juce::String& versionAddress, const juce::String& fileAddress,
                        int storedVersion, const juce::File& temporaryFile);
    static juce::String download(Job& job, const juce::String& fileAddress, const juce::File& temporaryFile);

    std::shared_ptr<Job> job_;
    std::thread thread_;
    juce::File temporaryFile_;
};

} // namespace quendra
