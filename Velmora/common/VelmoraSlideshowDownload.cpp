/*
 * Asks a version address for a number on a worker thread and, when it exceeds the stored one,
 * downloads a slideshow to a temporary file, checks it and reports on the message thread. The
 * worker runs through run, fetch and download, using only its own copies and a shared Job, so it
 * never touches the object that started it. The Job also publishes the stream in use, which lets
 * cancel() interrupt a blocking read. Since job_ has no lock, start, cancel and destruction belong
 * on the message thread, where the callback runs too.
 */
#include "VelmoraSlideshowDownload.h"

#include "QDPictureCheck.h"
#include "QDPlatformServices.h"
#include "QDSlideshowFile.h"
#include "VelmoraSlideshowVersion.h"

#include <juce_events/juce_events.h>

#include <vector>

namespace quendra {

// Joining through cancel() is required: destroying a std::thread that is still joinable terminates
// the program.
VelmoraSlideshowDownload::~VelmoraSlideshowDownload() { cancel(); }

void VelmoraSlideshowDownload::start(const juce::String& versionAddress, const juce::String& fileAddress,
                                     int storedVersion, const juce::File& temporaryFile, Callback onFinished)
{
    // Ends the previous job first, since assigning to a joinable std::thread terminates the
    // program and two workers could otherwise write the same temporary file.
    cancel();
    job_ = std::make_shared<Job>();
    job_->onFinished = std::move(onFinished);
    temporaryFile_ = temporaryFile;
    thread_ =
        std::thread(&VelmoraSlideshowDownload::run, job_, versionAddress, fileAddress, storedVersion, temporaryFile);
}

// Blocks until the worker has ended. Afterwards the callback of this job can no longer start, even
// if its result was already posted.
void VelmoraSlideshowDownload::cancel()
{
    if (job_ == nullptr)
        return;
    // Set before the lock is taken. open() tests the flag under the same lock before publishing a
    // stream, so either the stream is found here and cancelled, or open() sees the flag and gives
    // up.
    job_->cancelled = true;
    {
        const std::lock_guard<std::mutex> lock(job_->streamLock);
        if (job_->stream != nullptr)
            job_->stream->cancel();
    }
    if (thread_.joinable())
        thread_.join();
    // Once delivered, the file is the receiver's. Until then it is removed here, including a
    // finished download whose message is still waiting.
    if (!job_->delivered)
        temporaryFile_.deleteFile();
    job_.reset();
}

// The prefix test narrows what the desktop services accept, since they also open local help files,
// which are no use as a download source.
bool VelmoraSlideshowDownload::isRequestableAddress(const juce::String& address)
{
    const bool web = address.startsWithIgnoreCase("http://") || address.startsWithIgnoreCase("https://");
    return web && QDPlatformServices::isOpenableAddress(address);
}

// Returns a connected stream or null. The caller must hand a returned stream to release(), because
// the job keeps a raw pointer to it.
std::unique_ptr<juce::WebInputStream> VelmoraSlideshowDownload::open(Job& job, const juce::String& address,
                                                                     int timeoutMs)
{
    if (!isRequestableAddress(address))
        return nullptr;
    auto stream = std::make_unique<juce::WebInputStream>(juce::URL(address), false);
    stream->withConnectionTimeout(timeoutMs).withNumRedirectsToFollow(kMaximumRedirects);
    {
        const std::lock_guard<std::mutex> lock(job.streamLock);
        if (job.cancelled)
            return nullptr;
        // Published before connect(), which can block for the whole timeout, so that cancel() can
        // interrupt the connecting as well.
        job.stream = stream.get();
    }
    if (!stream->connect(nullptr) || job.cancelled) {
        release(job, stream);
        return nullptr;
    }
    return stream;
}

// Unpublishes the stream under the lock before destroying it. In the reverse order cancel() could
// call into a deleted stream.
void VelmoraSlideshowDownload::release(Job& job, std::unique_ptr<juce::WebInputStream>& stream)
{
    {
        const std::lock_guard<std::mutex> lock(job.streamLock);
        job.stream = nullptr;
    }
    stream.reset();
}

void VelmoraSlideshowDownload::run(std::shared_ptr<Job> job, juce::String versionAddress, juce::String fileAddress,
                                   int storedVersion, juce::File temporaryFile)
{
    Result result = fetch(*job, versionAddress, fileAddress, storedVersion, temporaryFile);
    if (job->cancelled)
        return;
    juce::MessageManager::callAsync([job, result] {
        // Checked again because cancel() may run between posting and this call. Both happen on the
        // message thread, so the flag cannot change between this test and the callback.
        if (job->cancelled)
            return;
        // Set before the callback, so a callback that calls start() or cancel() does not get its
        // file deleted. The captured job keeps the callback alive meanwhile.
        job->delivered = true;
        if (job->onFinished)
            job->onFinished(result);
    });
}

// There are three outcomes: a failure text; no failure and no file, when nothing newer exists; or
// a downloaded file that passed the checks.
VelmoraSlideshowDownload::Result VelmoraSlideshowDownload::fetch(Job& job, const juce::String& versionAddress,
                                                                 const juce::String& fileAddress, int storedVersion,
                                                                 const juce::File& temporaryFile)
{
    Result result;
    auto stream = open(job, versionAddress, kVersionTimeoutMs);
    if (stream == nullptr) {
        result.failure = "no answer from the version address";
        return result;
    }
    if (stream->getStatusCode() != 200) {
        result.failure = "the version address answered " + juce::String(stream->getStatusCode());
        release(job, stream);
        return result;
    }
    constexpr int kTextBytes = static_cast<int>(VelmoraSlideshowVersion::kMaximumAnswerBytes);
    char text[kTextBytes];
    int length = 0;
    while (length < kTextBytes && !stream->isExhausted() && !job.cancelled) {
        const int read = stream->read(text + length, kTextBytes - length);
        if (read <= 0)
            break;
        length += read;
    }
    // An error counts only if the buffer was not filled. A full buffer already holds as much of
    // the answer as is ever read.
    const bool failed = stream->isError() && length < kTextBytes;
    release(job, stream);
    if (failed || job.cancelled) {
        result.failure = "the version could not be read";
        return result;
    }
    result.remoteVersion = VelmoraSlideshowVersion::parse(text, static_cast<size_t>(length));
    // An equal version is not fetched: with 7 stored, an answer of 7 ends here without a failure,
    // and 8 goes on to the download.
    if (result.remoteVersion <= storedVersion)
        return result;
    result.failure = download(job, fileAddress, temporaryFile);
    if (result.failure.isEmpty())
        result.downloadedFile = temporaryFile;
    else
        temporaryFile.deleteFile();
    return result;
}

// Returns the reason for a failure, or an empty string on success. It may leave a partial file
// behind, which fetch() deletes.
juce::String VelmoraSlideshowDownload::download(Job& job, const juce::String& fileAddress,
                                                const juce::File& temporaryFile)
{
    auto stream = open(job, fileAddress, kFileTimeoutMs);
    if (stream == nullptr)
        return "no answer from the slideshow address";
    if (stream->getStatusCode() != 200) {
        const juce::String failure = "the slideshow address answered " + juce::String(stream->getStatusCode());
        release(job, stream);
        return failure;
    }
    // Negative when the server states no length. This test then passes, and the running total in
    // the loop enforces the limit.
    const int64_t declared = stream->getTotalLength();
    if (declared > kMaximumFileBytes) {
        release(job, stream);
        return "the slideshow is too large";
    }
    // A FileOutputStream appends to an existing file, so leftovers must go first. Deleting a file
    // that does not exist counts as success.
    if (!temporaryFile.deleteFile()) {
        release(job, stream);
        return "the temporary file cannot be replaced";
    }
    juce::String failure;
    int64_t total = 0;
    {
        juce::FileOutputStream out(temporaryFile);
        if (out.failedToOpen())
            failure = "the temporary file cannot be written";
        std::vector<char> buffer(64 * 1024);
        while (failure.isEmpty() && !stream->isExhausted()) {
            if (job.cancelled) {
                failure = "cancelled";
                break;
            }
            const int read = stream->read(buffer.data(), static_cast<int>(buffer.size()));
            if (read <= 0)
                break;
            total += read;
            // Tested before writing, so the block that crosses the limit never reaches the disk.
            if (total > kMaximumFileBytes)
                failure = "the slideshow is too large";
            else if (!out.write(buffer.data(), static_cast<size_t>(read)))
                failure = "the temporary file cannot be written";
        }
        // A declared length must be met exactly: 900 bytes of a declared 1000 fail. Without one,
        // only a stream error or a cancellation shows here.
        if (failure.isEmpty() && (stream->isError() || job.cancelled || (declared >= 0 && total != declared)))
            failure = "the slideshow arrived incomplete";
        if (failure.isEmpty() && total == 0)
            failure = "the slideshow is empty";
        // Pushes out buffered bytes before the status is read, so a late write error such as a
        // full disk is still noticed.
        out.flush();
        if (failure.isEmpty() && out.getStatus().failed())
            failure = "the temporary file cannot be written";
    }
    release(job, stream);
    if (failure.isNotEmpty())
        return failure;
    juce::MemoryBlock bytes;
    std::vector<QDSlideshowFile::Slide> slides;
    // The file is read back after the stream has closed, so the check covers what is really on
    // disk, and its size must equal the bytes received.
    if (!temporaryFile.loadFileAsData(bytes) || static_cast<int64_t>(bytes.getSize()) != total
        || !QDSlideshowFile::read(bytes.getData(), static_cast<int64_t>(bytes.getSize()), slides))
        return "the download is not a slideshow";
    // Every picture is checked from its header before anything decodes it, at every start after this.
    for (size_t i = 0; i < slides.size(); ++i) {
        const std::vector<uint8_t>& picture = slides[i].pngBytes;
        // A slide without a picture is allowed and has nothing to check.
        if (picture.empty())
            continue;
        const juce::String refusal =
            QDPictureCheck::check(picture.data(), picture.size(), QDPictureCheck::kSlideLimits);
        if (refusal.isNotEmpty())
            return "the picture of slide " + juce::String(static_cast<int>(i) + 1) + " is refused: " + refusal;
    }
    return {};
}

} // namespace quendra
