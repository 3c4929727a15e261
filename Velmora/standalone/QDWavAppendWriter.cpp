#include "QDWavAppendWriter.h"

#include "QDWavHeader.h"

#include <algorithm>
#include <limits>

namespace quendra {

namespace {

constexpr int kStreamBufferBytes = 32768;
constexpr int kHeaderReadBytes = 65536;
// The RIFF size field must hold the data and the rest of the file.
constexpr int64_t kMaxDataBytes = std::numeric_limits<uint32_t>::max() - 1024;
// The header is patched after every this much audio, so a crash loses less than a second of it.
constexpr double kPatchIntervalSeconds = 0.5;

// True when the bytes after the stored samples of a file longer than its header says begin like a
// chunk (four printable characters and a size that fits the rest): another program's chunk, not
// samples of a capture that crashed.
bool followedByChunk(juce::FileInputStream& in, const QDWavHeader& header, int64_t fileSize)
{
    const int64_t storedEnd = header.dataOffset + static_cast<int64_t>(header.dataBytes);
    if (storedEnd >= fileSize)
        return false;
    const int64_t next = storedEnd + (header.dataBytes & 1u);
    uint8_t chunk[8];
    if (next + 8 > fileSize || !in.setPosition(next) || in.read(chunk, 8) != 8)
        return false;
    for (int i = 0; i < 4; ++i)
        if (chunk[i] < 0x20 || chunk[i] > 0x7e)
            return false;
    const int64_t size = static_cast<int64_t>(chunk[4]) | (static_cast<int64_t>(chunk[5]) << 8)
        | (static_cast<int64_t>(chunk[6]) << 16) | (static_cast<int64_t>(chunk[7]) << 24);
    return next + 8 + size <= fileSize;
}

void writeLittle32(juce::OutputStream& out, uint32_t value)
{
    out.writeInt(static_cast<int>(value)); // JUCE writes little-endian
}

} // namespace

std::unique_ptr<QDWavAppendWriter> QDWavAppendWriter::open(const juce::File& file, double sampleRateHz,
                                                           int channelCount)
{
    if (channelCount < 1 || channelCount > 0xffff || !(sampleRateHz >= 1.0 && sampleRateHz <= 4.0e9))
        return nullptr;
    const auto rate = static_cast<uint32_t>(sampleRateHz);
    const int64_t existingSize = file.existsAsFile() ? file.getSize() : 0;
    QDWavHeader existing;
    int64_t keptBytes = existingSize;
    if (existingSize > 0) {
        juce::FileInputStream in(file);
        if (in.failedToOpen())
            return nullptr;
        std::vector<uint8_t> head(static_cast<size_t>(std::min<int64_t>(existingSize, kHeaderReadBytes)));
        if (in.read(head.data(), static_cast<int>(head.size())) != static_cast<int>(head.size()))
            return nullptr;
        existing = QDWavHeader::parse(head.data(), head.size(), existingSize);
        if (!existing.canAppend(rate, channelCount, existingSize)) {
            if (!existing.cutShort || existing.sampleRate != rate || existing.channelCount != channelCount
                || followedByChunk(in, existing, existingSize))
                return nullptr;
            const int64_t frameBytes = static_cast<int64_t>(channelCount) * 2;
            const int64_t samples = std::min<int64_t>(existingSize - existing.dataOffset, kMaxDataBytes);
            existing.dataBytes = static_cast<uint32_t>(samples / frameBytes * frameBytes);
            keptBytes = existing.dataOffset + existing.dataBytes;
        }
    }
    auto stream = std::make_unique<juce::FileOutputStream>(file, kStreamBufferBytes);
    if (stream->failedToOpen() || stream->getPosition() != existingSize)
        return nullptr;
    // A partial last frame of a capture cut short is dropped, so new samples start on a frame.
    if (keptBytes != existingSize && (!stream->setPosition(keptBytes) || stream->truncate().failed()))
        return nullptr;
    int64_t dataSizeOffset = existing.dataSizeOffset;
    int64_t dataBytes = existing.dataBytes;
    if (existingSize == 0) {
        uint8_t header[QDWavHeader::kCanonicalSize];
        QDWavHeader::writeCanonical(header, rate, channelCount, 0);
        if (!stream->write(header, sizeof header))
            return nullptr;
        dataSizeOffset = QDWavHeader::kCanonicalSize - 4;
        dataBytes = 0;
    }
    std::unique_ptr<QDWavAppendWriter> writer(
        new QDWavAppendWriter(stream.release(), sampleRateHz, channelCount, dataSizeOffset, dataBytes));
    if (keptBytes != existingSize)
        writer->patchSizes();
    return writer;
}

QDWavAppendWriter::QDWavAppendWriter(juce::FileOutputStream* stream, double sampleRateHz, int channelCount,
                                     int64_t dataSizeOffset, int64_t dataBytes)
    : juce::AudioFormatWriter(stream, "WAV file", sampleRateHz, static_cast<unsigned int>(channelCount), 16),
      dataSizeOffset_(dataSizeOffset),
      dataBytes_(dataBytes),
      patchedBytes_(dataBytes),
      patchEveryBytes_(
          std::max<int64_t>(static_cast<int64_t>(sampleRateHz * kPatchIntervalSeconds) * channelCount * 2, 2))
{}

QDWavAppendWriter::~QDWavAppendWriter() { patchSizes(); }

bool QDWavAppendWriter::write(const int** samplesToWrite, int sampleCount)
{
    if (sampleCount <= 0)
        return true;
    const int channels = static_cast<int>(numChannels);
    const int64_t bytes = static_cast<int64_t>(sampleCount) * channels * 2;
    if (dataBytes_ + bytes > kMaxDataBytes)
        return false;
    interleaved_.resize(static_cast<size_t>(sampleCount) * static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c) {
        const int* source = samplesToWrite[c]; // JUCE ends the array early when it has fewer channels
        for (int i = 0; i < sampleCount; ++i)
            interleaved_[static_cast<size_t>(i * channels + c)] =
                source != nullptr ? static_cast<int16_t>(source[i] >> 16) : int16_t{0};
    }
    // Samples are stored little-endian, as this machine holds them.
    if (!output->write(interleaved_.data(), static_cast<size_t>(bytes)))
        return false;
    dataBytes_ += bytes;
    if (dataBytes_ - patchedBytes_ >= patchEveryBytes_)
        patchSizes();
    return true;
}

bool QDWavAppendWriter::flush()
{
    patchSizes();
    return true;
}

void QDWavAppendWriter::patchSizes()
{
    if (output == nullptr)
        return;
    const int64_t end = dataSizeOffset_ + 4 + dataBytes_;
    output->flush();
    if (output->setPosition(4))
        writeLittle32(*output, static_cast<uint32_t>(end - 8));
    if (output->setPosition(dataSizeOffset_))
        writeLittle32(*output, static_cast<uint32_t>(dataBytes_));
    output->setPosition(end);
    output->flush();
    patchedBytes_ = dataBytes_;
}

} // namespace quendra
