// MIDI tokenizer: a table of byte streams (every channel message kind, running status, real-time bytes
// inside messages, system messages, cut-off and interrupted messages, stray data bytes), and seeded
// random well-formed streams checked against an independent parser (python3-mido).
#include "QDMidiTokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quendra;

namespace {

using Message = QDMidiTokenizer::Message;

// What one pass over a buffer produced, so a test can check the messages and the channel-status
// flag together.
struct Tokenized {
    std::vector<Message> messages;
    // Set by a channel status byte even when its message never completes: the lone 0x90 case
    // expects no messages but true here, while clock bytes alone expect false.
    bool metChannelStatus = false;
};

// Runs a new tokenizer over the whole buffer, so no running status leaks from one stream to the
// next. Besides collecting messages it checks the position contract on every call, which means
// each test using it covers that contract too.
Tokenized tokenize(const std::vector<uint8_t>& bytes)
{
    QDMidiTokenizer tokenizer;
    tokenizer.restart();
    Tokenized result;
    // One Message is reused for every call, so a field the tokenizer failed to overwrite would
    // show up in the next result. After a3 3c 10, the pressure message d4 20 must come back with
    // data2 as 0, not the leftover 10.
    Message message;
    int32_t position = 0;
    const auto count = static_cast<int32_t>(bytes.size());
    // The position is passed by reference and carries the progress between calls; the loop ends
    // when no further complete message is found.
    while (tokenizer.next(bytes.data(), count, position, message)) {
        EXPECT_LE(position, count);
        result.messages.push_back(message);
    }
    // A false return has to mean the input is used up, including trailing stray bytes or a message
    // that was cut off, as in b0 07 at the end of a buffer.
    EXPECT_EQ(position, count);
    result.metChannelStatus = tokenizer.hasMetChannelStatus();
    return result;
}

// Turns messages into text so that a mismatch prints as readable hex. All three fields are printed
// for every kind, so a program change c0 05 reads "c00500 " and its unused data2 is compared as
// well.
std::string describe(const std::vector<Message>& messages)
{
    std::string text;
    // Each item takes six hex digits, a space and the terminator, 8 bytes in all.
    char item[16];
    for (const Message& m : messages) {
        std::snprintf(item, sizeof(item), "%02x%02x%02x ", m.status, m.data1, m.data2);
        text += item;
    }
    return text;
}

TEST(QDMidiTokenizer, ByteStreams)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<Message> expected;
        bool metChannelStatus;
    };
    // Expected messages are written as status, data1, data2, with data2 given as 0 for the kinds
    // that have one data byte. A message built by running status is expected with its full status
    // byte: 92 3c 64 3e 50 yields 92 3c 64 and 92 3e 50.
    const std::vector<Case> cases = {
        {"note-on then note-off", {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00}, {{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}}, true},
        {"note-on with velocity 0 keeps its kind", {0x90, 0x3C, 0x00}, {{0x90, 0x3C, 0x00}}, true},
        {"controller, twice", {0xB0, 0x07, 0x40, 0xB0, 0x07, 0x7F}, {{0xB0, 0x07, 0x40}, {0xB0, 0x07, 0x7F}}, true},
        {"program change then controller on channel 1",
         {0xC0, 0x05, 0xB1, 0x0A, 0x00},
         {{0xC0, 0x05, 0}, {0xB1, 0x0A, 0x00}},
         true},
        {"aftertouch, channel pressure, pitch bend",
         {0xA3, 0x3C, 0x10, 0xD4, 0x20, 0xEF, 0x00, 0x40},
         {{0xA3, 0x3C, 0x10}, {0xD4, 0x20, 0}, {0xEF, 0x00, 0x40}},
         true},
        {"running status, notes",
         {0x92, 0x3C, 0x64, 0x3E, 0x50, 0x40, 0x00},
         {{0x92, 0x3C, 0x64}, {0x92, 0x3E, 0x50}, {0x92, 0x40, 0x00}},
         true},
        {"running status, program changes",
         {0xC0, 0x05, 0x06, 0x07},
         {{0xC0, 0x05, 0}, {0xC0, 0x06, 0}, {0xC0, 0x07, 0}},
         true},
        {"clock inside a message", {0x90, 0xF8, 0x3C, 0xF8, 0x64}, {{0x90, 0x3C, 0x64}}, true},
        {"every real-time byte inside a message",
         {0xB0, 0xF8, 0xF9, 0x07, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0x40},
         {{0xB0, 0x07, 0x40}},
         true},
        {"clock keeps running status",
         {0x90, 0x3C, 0x64, 0xF8, 0x3E, 0x50},
         {{0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x50}},
         true},
        {"clock bytes only", {0xF8, 0xF8, 0xF8, 0xF8}, {}, false},
        {"lone data byte", {0x3C}, {}, false},
        {"data bytes before any status", {0x3C, 0x40, 0x90, 0x3C, 0x40}, {{0x90, 0x3C, 0x40}}, true},
        {"cut off after the status", {0x90}, {}, true},
        {"cut off after one data byte", {0xB0, 0x07, 0x40, 0xB0, 0x07}, {{0xB0, 0x07, 0x40}}, true},
        {"cut off running status", {0x90, 0x3C, 0x64, 0x3E}, {{0x90, 0x3C, 0x64}}, true},
        {"status interrupts a message", {0x90, 0x3C, 0xB0, 0x07, 0x7F}, {{0xB0, 0x07, 0x7F}}, true},
        {"system exclusive is skipped, also its real-time bytes",
         {0xF0, 0x7E, 0x01, 0xF8, 0x02, 0xF7, 0x90, 0x3C, 0x64},
         {{0x90, 0x3C, 0x64}},
         true},
        {"system exclusive cancels running status",
         {0x90, 0x3C, 0x64, 0xF0, 0x01, 0xF7, 0x3E, 0x50},
         {{0x90, 0x3C, 0x64}},
         true},
        {"system exclusive ended by a channel status",
         {0xF0, 0x01, 0x02, 0x90, 0x3C, 0x64},
         {{0x90, 0x3C, 0x64}},
         true},
        {"song position's data bytes are skipped", {0xF2, 0x10, 0x20, 0x90, 0x3C, 0x64}, {{0x90, 0x3C, 0x64}}, true},
        {"quarter frame and song select", {0xF1, 0x3C, 0xF3, 0x05, 0x3C, 0x40}, {}, false},
        {"song select cancels running status", {0x90, 0x3C, 0x64, 0xF3, 0x05, 0x3E, 0x50}, {{0x90, 0x3C, 0x64}}, true},
        {"tune request cancels running status", {0x90, 0x3C, 0x64, 0xF6, 0x3E, 0x50}, {{0x90, 0x3C, 0x64}}, true},
        {"highest data bytes", {0x9F, 0x7F, 0x7F, 0xBF, 0x7F, 0x7F}, {{0x9F, 0x7F, 0x7F}, {0xBF, 0x7F, 0x7F}}, true},
        {"empty buffer", {}, {}, false},
    };
    for (const Case& c : cases) {
        // Names the failing row in the output, since every row shares the same two checks.
        SCOPED_TRACE(c.what);
        const Tokenized got = tokenize(c.bytes);
        EXPECT_EQ(describe(got.messages), describe(c.expected));
        EXPECT_EQ(got.metChannelStatus, c.metChannelStatus);
    }
}

TEST(QDMidiTokenizer, NullBufferAndRestart)
{
    QDMidiTokenizer tokenizer;
    Message message;
    int32_t position = 0;
    // A null buffer must give false even though the count claims 4 bytes.
    EXPECT_FALSE(tokenizer.next(nullptr, 4, position, message));

    // Running status does not carry over into the next buffer.
    const uint8_t first[] = {0x90, 0x3C, 0x64};
    const uint8_t second[] = {0x3E, 0x50};
    position = 0;
    // Leaves 0x90 as the running status, which the rest of the test depends on, hence the
    // assertion that stops on failure.
    ASSERT_TRUE(tokenizer.next(first, 3, position, message));
    tokenizer.restart();
    position = 0;
    // With 0x90 still in force these two bytes would form a note-on; after restart they are stray
    // data and yield nothing.
    EXPECT_FALSE(tokenizer.next(second, 2, position, message));
    // The flag was set by the first buffer, so false here shows that restart clears it too.
    EXPECT_FALSE(tokenizer.hasMetChannelStatus());
}

// ---- agreement with an independent parser ----

// A stream made of whole messages, in two spellings: `plain` gives every channel message its status
// byte and puts real-time bytes only between messages; `packed` uses running status wherever the
// protocol allows it and scatters real-time bytes inside messages too. Both must read the same.
struct RandomStream {
    std::vector<uint8_t> plain;
    std::vector<uint8_t> packed;
};

// Builds both spellings side by side from the same random choices, so they differ only in omitted
// status bytes and in extra real-time bytes.
RandomStream makeStream(std::mt19937& random, int messageCount)
{
    // 0xF9 and 0xFD are not drawn here; the table test covers them inside a message.
    static const uint8_t kRealTime[] = {0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF};
    static const uint8_t kChannelKinds[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto dataByte = [&] { return static_cast<uint8_t>(below(128)); };
    RandomStream stream;
    // The channel status that packed may leave out, or 0 when there is none. No channel status
    // equals 0, so the next channel message is then always spelled in full.
    uint8_t running = 0;
    // Puts a real-time byte in front of about one byte in six, which can land before a status,
    // between data bytes or inside a system exclusive.
    auto packedByte = [&](uint8_t byte) {
        if (below(6) == 0)
            stream.packed.push_back(kRealTime[below(6)]);
        stream.packed.push_back(byte);
    };
    for (int i = 0; i < messageCount; ++i) {
        const int pick = below(20);
        if (pick < 14) { // channel message; a narrow choice of status bytes makes running status common
            const auto status = static_cast<uint8_t>(kChannelKinds[below(7)] | below(3));
            std::vector<uint8_t> data = {dataByte()};
            // A zero second byte is made common, about one in five, so that note-ons with velocity
            // 0 turn up often.
            if (QDMidiTokenizer::dataByteCount(status) == 2)
                data.push_back(below(5) == 0 ? 0 : dataByte());
            stream.plain.push_back(status);
            stream.plain.insert(stream.plain.end(), data.begin(), data.end());
            // A repeated status is still written about one time in eight, so packed mixes both
            // forms. With running at 0x91 and another 0x91 message, the other seven times only its
            // data bytes go out.
            if (status != running || below(8) == 0)
                packedByte(status);
            running = status;
            for (uint8_t byte : data)
                packedByte(byte);
        } else if (pick < 16) { // real-time
            // Real-time bytes leave running status alone, so running is not reset here.
            const uint8_t byte = kRealTime[below(6)];
            stream.plain.push_back(byte);
            stream.packed.push_back(byte);
        } else if (pick < 18) { // system exclusive
            std::vector<uint8_t> bytes = {0xF0};
            // Counts down to and including 0, giving one to six data bytes.
            for (int n = below(6); n >= 0; --n)
                bytes.push_back(dataByte());
            bytes.push_back(0xF7);
            stream.plain.insert(stream.plain.end(), bytes.begin(), bytes.end());
            for (uint8_t byte : bytes)
                packedByte(byte);
            // System exclusive cancels running status, so leaving out the next status would make
            // its data bytes stray and the two spellings would no longer agree.
            running = 0;
        } else { // system common
            static const uint8_t kCommon[] = {0xF1, 0xF2, 0xF3, 0xF6};
            const uint8_t status = kCommon[below(4)];
            std::vector<uint8_t> bytes = {status};
            // 0xF2 takes two data bytes, 0xF6 none, 0xF1 and 0xF3 one.
            const int dataCount = status == 0xF2 ? 2 : (status == 0xF6 ? 0 : 1);
            for (int n = 0; n < dataCount; ++n)
                bytes.push_back(dataByte());
            stream.plain.insert(stream.plain.end(), bytes.begin(), bytes.end());
            for (uint8_t byte : bytes)
                packedByte(byte);
            running = 0;
        }
    }
    return stream;
}

std::string toHex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char pair[3];
    for (uint8_t byte : bytes) {
        std::snprintf(pair, sizeof(pair), "%02x", byte);
        text += pair;
    }
    return text;
}

// Our messages spelled as the reference script prints them: each message's bytes in hex.
std::string spell(const std::vector<Message>& messages)
{
    std::string text;
    for (const Message& m : messages) {
        // Unlike describe, this leaves out data2 for kinds with one data byte, because the
        // reference prints only bytes that belong to the message: c0 05 becomes "c005".
        std::vector<uint8_t> bytes = {m.status, m.data1};
        if (QDMidiTokenizer::dataByteCount(m.status) == 2)
            bytes.push_back(m.data2);
        if (!text.empty())
            text += ' ';
        text += toHex(bytes);
    }
    return text;
}

// A python interpreter that has mido, or empty.
std::string findReferenceParser()
{
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        const std::string probe = std::string(python) + " -c 'import mido' >/dev/null 2>&1";
        // The exit status is 0 only if the interpreter starts and the import succeeds, so one
        // probe covers both.
        if (std::system(probe.c_str()) == 0)
            return python;
    }
    return {};
}

// Answers each input line with exactly one output line, blank when the stream holds no channel
// messages, so line numbers match streams. System and real-time messages are filtered out because
// the tokenizer does not report them.
const char* const kReferenceScript = R"(import sys
import mido
for line in sys.stdin:
    found = []
    for message in mido.parse_all(bytes.fromhex(line.strip())):
        data = message.bytes()
        if 0x80 <= data[0] < 0xF0:
            found.append(bytes(data).hex())
    print(' '.join(found))
)";

TEST(QDMidiTokenizer, AgreesWithIndependentParser)
{
    const std::string python = findReferenceParser();
    if (python.empty())
        GTEST_SKIP() << "python3 with the mido module is not installed (scripts/setup installs python3-mido)";

    char folder[] = "/tmp/qd_midi_reference_XXXXXX";
    // mkdtemp replaces the X characters in place, which is why folder is a writable array and the
    // paths are built only afterwards.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string script = std::string(folder) + "/reference.py";
    const std::string input = std::string(folder) + "/streams.txt";
    const std::string output = std::string(folder) + "/messages.txt";

    // The fixed seed repeats the same streams from run to run, so a failure can be reproduced.
    std::mt19937 random(20261217);
    std::vector<RandomStream> streams;
    // Lengths run from 1 to 60 messages, each used five times.
    for (int i = 0; i < 300; ++i)
        streams.push_back(makeStream(random, 1 + i % 60));
    {
        // The temporary closes at the end of this statement and lines closes with the block, so
        // both files are fully written before the command reads them.
        std::ofstream(script) << kReferenceScript;
        std::ofstream lines(input);
        for (const RandomStream& stream : streams)
            lines << toHex(stream.plain) << '\n';
    }
    const std::string command = python + " " + script + " < " + input + " > " + output;
    // The comparison below needs the output file, so a failed run stops the test here.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::ifstream expectedLines(output);
    std::string expected;
    int compared = 0;
    size_t totalMessages = 0;
    for (const RandomStream& stream : streams) {
        ASSERT_TRUE(std::getline(expectedLines, expected)) << "the reference answered fewer lines";
        SCOPED_TRACE("stream " + toHex(stream.plain));
        const Tokenized plain = tokenize(stream.plain);
        const Tokenized packed = tokenize(stream.packed);
        // Only the plain spelling went through the reference; packed is held to the same answer,
        // which tests running status and interleaved real-time bytes.
        EXPECT_EQ(spell(plain.messages), expected);
        EXPECT_EQ(spell(packed.messages), expected) << "packed " << toHex(stream.packed);
        totalMessages += plain.messages.size();
        ++compared;
    }
    EXPECT_EQ(compared, 300);
    // Guards against two empty results agreeing. The streams hold 5 * 1830 = 9150 messages, of
    // which about 14 in 20 are channel messages, roughly 6400, well above the limit.
    EXPECT_GT(totalMessages, 3000u); // the streams really carry channel messages
    // rmdir removes only an empty folder, so the three files go first.
    std::remove(script.c_str());
    std::remove(input.c_str());
    std::remove(output.c_str());
    rmdir(folder);
}

} // namespace
