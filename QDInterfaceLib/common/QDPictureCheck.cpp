/*
 * Decides from a picture's first bytes whether its declared size is acceptable, and only then
 * decodes it into an image. Header parsing feeds the limit test, PNG data also has its chunks
 * verified, and the decoder is then chosen by the detected format, not by a file name. Files go
 * through the header test twice: once on a short probe before the whole file is loaded, and again
 * on the loaded bytes. Refusals travel as text, where an empty string means accepted, while a
 * failed decode gives an invalid image.
 */
#include "QDPictureCheck.h"

#include "QDLogger.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include <vector>
#include <zlib.h>

namespace quendra {

namespace {

// Files larger than this are no pictures a slide or a metadata pane needs.
constexpr int64_t kMaxFileBytes = 64 * 1024 * 1024;
// The header of every supported type, JPEG's markers before its frame included, lies in this many bytes.
constexpr int64_t kHeaderProbeBytes = 256 * 1024;

// Each byte is widened to unsigned before the shift, since a first byte of 0x80 or more would
// overflow a signed int. The bytes 00 00 01 2C give 300.
uint32_t bigEndian32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16)
        | (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

uint16_t bigEndian16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint16_t littleEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The value is put together unsigned and converted to signed at the end, so negative numbers
// survive: 9C FF FF FF gives -100.
int32_t littleEndian32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8)
                                | (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// Steps from segment to segment without decoding anything. An empty Header means that no complete
// frame header was found before the bytes ended or the structure broke.
QDPictureCheck::Header readJpeg(const uint8_t* bytes, size_t length)
{
    // Markers follow the start of image; the first start-of-frame holds height and width.
    size_t at = 2;
    while (at + 4 <= length) {
        if (bytes[at] != 0xFF)
            return {};
        const uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // These markers stand alone with no length field, so only their own two bytes are skipped.
        // Reading a length here would misread the next marker.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image, or scan data before any frame
            return {};
        // The length counts its own two bytes, so a value below 2 cannot be right.
        const uint16_t segment = bigEndian16(bytes + at + 2);
        if (segment < 2)
            return {};
        // C4, C8 and CC lie inside the range of frame markers but stand for Huffman tables, a
        // reserved extension and arithmetic coding conditions, which hold no picture size.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Nine bytes are needed from the marker to the end of the width. In FF C0 00 11 08 01
            // E0 02 80 the height at offset 5 is 480 and the width at offset 7 is 640.
            if (at + 9 > length || segment < 7)
                return {};
            return {QDPictureCheck::Format::jpeg, bigEndian16(bytes + at + 7), bigEndian16(bytes + at + 5)};
        }
        // The two marker bytes are not part of the length, so a segment of 16 moves on by 18. The
        // step is at least 4, so the loop must end.
        at += 2 + segment;
    }
    return {};
}

// The PNG decoder ends the program on a damaged chunk, so a PNG is decoded only when every chunk lies
// inside the bytes with its checksum right, the header chunk first and the end chunk last.
bool pngChunksSound(const uint8_t* bytes, size_t length)
{
    // Chunks start after the 8-byte signature. Each has 12 bytes around its data: length, type and
    // checksum of 4 each. A header chunk with 13 data bytes therefore puts the next chunk at 33.
    size_t at = 8;
    bool first = true;
    while (at + 12 <= length) {
        const uint32_t size = bigEndian32(bytes + at);
        // The loop condition guarantees that the subtraction does not wrap. Adding size to the
        // position instead could overflow where size_t has 32 bits.
        if (size > length - at - 12)
            return false;
        const uint8_t* type = bytes + at + 4;
        if (first && std::memcmp(type, "IHDR", 4) != 0)
            return false;
        first = false;
        // The checksum covers the type and the data but not the length field, hence size + 4 bytes
        // starting at the type.
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), type, static_cast<uInt>(size + 4));
        if (crc != bigEndian32(bytes + at + 8 + size))
            return false;
        // Success is possible only here; bytes after the end chunk are not looked at, and running
        // out of chunks before it is a refusal.
        if (std::memcmp(type, "IEND", 4) == 0)
            return true;
        at += 12 + size;
    }
    return false;
}

// Decodes a PNG through the library's simplified interface, which turns every error in the data into
// a failed answer (the toolkit's own PNG reader ends the program on some damaged data).
juce::Image decodePng(const uint8_t* bytes, size_t length)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, bytes, length) == 0)
        return {};
    // The format must be set between the two library calls: the first one fills in the file's own
    // format, and PNG_IMAGE_SIZE depends on the one chosen here. RGBA means 4 bytes a pixel,
    // matching the step of in below.
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr) == 0) {
        png_image_free(&png);
        return {};
    }
    const int width = static_cast<int>(png.width);
    const int height = static_cast<int>(png.height);
    // The image is not cleared because the loops below write every pixel.
    juce::Image image(juce::Image::ARGB, width, height, false);
    juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
    const uint8_t* in = pixels.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, in += 4)
            out.setPixelColour(x, y, juce::Colour(in[0], in[1], in[2], in[3]));
    return image;
}

// Decodes a JPEG with the library's errors turned into a failed answer: the toolkit's reader lets
// some damaged data end the program.
struct JpegErrors {
    // The manager must stay the first member: the library knows only its address, and leaveJpeg
    // casts that back to the whole struct to reach the jump target.
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

// The library expects its error handler not to return. The jump lands in decodeJpegRows, which is
// still running whenever the library reports an error.
[[noreturn]] void leaveJpeg(j_common_ptr decoder)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(decoder->err)->escape, 1);
}

// Replaces the library's default, which prints messages to the standard error stream.
void ignoreJpegMessage(j_common_ptr) {}

// Kept apart from the decoder's state so that nothing with a destructor lives across the jump.
bool decodeJpegRows(jpeg_decompress_struct& decoder, JpegErrors& errors, const uint8_t* bytes, size_t length,
                    std::vector<uint8_t>& pixels, int& width, int& height)
{
    // The jump target has to be set before the first library call that can fail. setjmp gives 0 on
    // this first pass and 1 when leaveJpeg jumps back.
    if (setjmp(errors.escape) != 0)
        return false;
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, const_cast<unsigned char*>(bytes), static_cast<unsigned long>(length));
    if (jpeg_read_header(&decoder, TRUE) != JPEG_HEADER_OK)
        return false;
    // Reading the header sets a default output colour space, so this must follow it, and it must
    // precede the start of decompression, which fixes the output layout at three bytes a pixel.
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    width = static_cast<int>(decoder.output_width);
    height = static_cast<int>(decoder.output_height);
    if (decoder.output_components != 3 || width < 1 || height < 1)
        return false;
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    // The library advances output_scanline with each row read, so the row address follows it. At
    // width 100, row 2 starts at byte 600.
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = pixels.data() + static_cast<size_t>(decoder.output_scanline) * static_cast<size_t>(width) * 3;
        if (jpeg_read_scanlines(&decoder, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(&decoder);
    return true;
}

juce::Image decodeJpeg(const uint8_t* bytes, size_t length)
{
    jpeg_decompress_struct decoder{};
    JpegErrors errors{};
    // jpeg_std_error fills in all handlers, so the two replacements have to come after it. The
    // manager must be attached before the decoder is created, as creation can already report an
    // error.
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveJpeg;
    errors.manager.output_message = ignoreJpegMessage;
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    const bool decoded = decodeJpegRows(decoder, errors, bytes, length, pixels, width, height);
    // Runs after success and failure alike to release the library's memory. The decoder was zeroed
    // at the start, so this also works if creation itself failed.
    jpeg_destroy_decompress(&decoder);
    if (!decoded)
        return {};
    juce::Image image(juce::Image::RGB, width, height, false);
    juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
    const uint8_t* in = pixels.data();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, in += 3)
            out.setPixelColour(x, y, juce::Colour(in[0], in[1], in[2]));
    return image;
}

} // namespace

QDPictureCheck::Header QDPictureCheck::readHeader(const uint8_t* bytes, size_t length)
{
    static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes == nullptr)
        return {};
    // 24 bytes reach just past the height: signature 8, chunk length 4, type 4, width 4 and height
    // 4.
    if (length >= 24 && std::memcmp(bytes, kPngSignature, 8) == 0) {
        if (std::memcmp(bytes + 12, "IHDR", 4) != 0)
            return {};
        return {Format::png, bigEndian32(bytes + 16), bigEndian32(bytes + 20)};
    }
    if (length >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return readJpeg(bytes, length);
    if (length >= 10 && (std::memcmp(bytes, "GIF87a", 6) == 0 || std::memcmp(bytes, "GIF89a", 6) == 0))
        return {Format::gif, littleEndian16(bytes + 6), littleEndian16(bytes + 8)};
    if (length >= 26 && bytes[0] == 'B' && bytes[1] == 'M') {
        // A negative BMP height marks rows stored from the top down, and its size is what counts.
        // The 64-bit type lets even the lowest 32-bit value be negated without overflow.
        const int64_t height = littleEndian32(bytes + 22);
        return {Format::bmp, littleEndian32(bytes + 18), height < 0 ? -height : height};
    }
    return {};
}

namespace {

juce::String checkDimensions(const QDPictureCheck::Header& header, const QDPictureCheck::Limits& limits)
{
    if (header.format == QDPictureCheck::Format::unknown)
        return "not a PNG, JPEG, GIF or BMP picture, or its header is cut short";
    if (header.width < 1 || header.height < 1)
        return "it declares no pixels";
    // Both sides are compared before the product, so the multiplication is reached only with sides
    // within maxSide and huge declared values are not multiplied.
    if (header.width > limits.maxSide || header.height > limits.maxSide
        || header.width * header.height > limits.maxPixels)
        return "it declares " + juce::String(header.width) + " x " + juce::String(header.height) + " pixels, more than "
            + juce::String(limits.maxSide) + " a side or " + juce::String(limits.maxPixels) + " in all";
    return {};
}

} // namespace

juce::String QDPictureCheck::check(const uint8_t* bytes, size_t length, const Limits& limits)
{
    const Header header = readHeader(bytes, length);
    const juce::String refusal = checkDimensions(header, limits);
    if (refusal.isNotEmpty())
        return refusal;
    // Walking the chunks needs the complete data, which is why this test is here and not in
    // checkDimensions, which decodeFile also applies to a partial file.
    if (header.format == Format::png && !pngChunksSound(bytes, length))
        return "a chunk of the PNG is cut short or damaged";
    return {};
}

juce::Image QDPictureCheck::decode(const uint8_t* bytes, size_t length, const Limits& limits, const char* context)
{
    // The declared size must pass before any decoder runs, because the decoders allocate width
    // times height pixels.
    const juce::String refusal = check(bytes, length, limits);
    if (refusal.isNotEmpty()) {
        QDLogger::log("WARNING", context, "picture refused: %s", refusal.toRawUTF8());
        return {};
    }
    const Format format = readHeader(bytes, length).format;
    juce::Image image = format == Format::png ? decodePng(bytes, length)
        : format == Format::jpeg              ? decodeJpeg(bytes, length)
                                              : juce::ImageFileFormat::loadFrom(bytes, length);
    // Both decoders above and the toolkit's loader report failure as an invalid image, so one test
    // covers all formats.
    if (!image.isValid())
        QDLogger::log("WARNING", context, "picture refused: it does not decode");
    return image;
}

juce::Image QDPictureCheck::decodeFile(const juce::File& file, const Limits& limits, const char* context)
{
    const int64_t size = file.getSize();
    if (size <= 0 || size > kMaxFileBytes) {
        QDLogger::log("WARNING", context, "picture refused: %s is empty, missing or too large",
                      file.getFullPathName().toRawUTF8());
        return {};
    }
    juce::FileInputStream in(file);
    if (in.failedToOpen())
        return {};
    juce::MemoryBlock head;
    // Only the start of the file is read at first, so an oversized picture is refused without
    // loading up to 64 MiB. A smaller file is read whole here.
    in.readIntoMemoryBlock(head, std::min(size, kHeaderProbeBytes));
    const juce::String refusal =
        checkDimensions(readHeader(static_cast<const uint8_t*>(head.getData()), head.getSize()), limits);
    if (refusal.isNotEmpty()) {
        QDLogger::log("WARNING", context, "picture %s refused: %s", file.getFullPathName().toRawUTF8(),
                      refusal.toRawUTF8());
        return {};
    }
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return {};
    // The full check is repeated on the loaded bytes, so the verdict applies to exactly what is
    // decoded even if the file changed after the probe.
    return decode(static_cast<const uint8_t*>(bytes.getData()), bytes.getSize(), limits, context);
}

} // namespace quendra
