#include "QDMidiTokenizer.h"

namespace quendra {

namespace {

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kFirstRealTime = 0xF8;

// Data bytes of a system common message (0xF1 to 0xF7).
int32_t systemCommonDataBytes(uint8_t status)
{
    switch (status) {
    case 0xF1: // time code quarter frame
    case 0xF3: // song select
        return 1;
    case 0xF2: // song position
        return 2;
    default: // tune request, end of exclusive, undefined 0xF4 and 0xF5
        return 0;
    }
}

} // namespace

int32_t QDMidiTokenizer::dataByteCount(uint8_t channelStatus)
{
    const int32_t kind = channelStatus & 0xF0;
    return (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
}

void QDMidiTokenizer::restart()
{
    runningStatus_ = 0;
    dataCount_ = 0;
    systemBytesToSkip_ = 0;
    inSysEx_ = false;
    metChannelStatus_ = false;
}

bool QDMidiTokenizer::next(const uint8_t* bytes, int32_t count, int32_t& position, Message& out)
{
    if (bytes == nullptr || position < 0) {
        position = count;
        return false;
    }
    while (position < count) {
        const uint8_t byte = bytes[position++];
        if (byte >= kFirstRealTime)
            continue;
        if (byte >= 0x80) {
            dataCount_ = 0; // a new status discards an incomplete message
            systemBytesToSkip_ = 0;
            inSysEx_ = false;
            if (byte < kSysExStart) {
                runningStatus_ = byte;
                metChannelStatus_ = true;
            } else {
                runningStatus_ = 0;
                inSysEx_ = byte == kSysExStart;
                systemBytesToSkip_ = systemCommonDataBytes(byte);
            }
            continue;
        }
        if (inSysEx_)
            continue;
        if (systemBytesToSkip_ > 0) {
            --systemBytesToSkip_;
            continue;
        }
        if (runningStatus_ == 0)
            continue; // stray data byte
        // Running status is honoured: data bytes after a complete message reuse its status byte.
        // Many keyboards send every note that way (a note-off as a note-on of velocity 0), so
        // skipping such bytes would drop their notes.
        data_[dataCount_++] = byte;
        if (dataCount_ < dataByteCount(runningStatus_))
            continue;
        out.status = runningStatus_;
        out.data1 = data_[0];
        out.data2 = dataCount_ > 1 ? data_[1] : 0;
        dataCount_ = 0;
        return true;
    }
    return false;
}

} // namespace quendra
