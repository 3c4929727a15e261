// Fuzz target for the string reader: any chunk tree read as a chunk holding a "str " child. The text
// holds no zero byte, the string read back from what it writes holds the same text, and a copy (or a
// copy-assigned string) writes the same bytes as the string itself.
#include "QDRiffPacker.h"
#include "QDString.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace quendra;

namespace {

constexpr uint32_t kId = QDRiffPacker::fourCC("text");

std::vector<uint8_t> written(const QDString& text)
{
    const QDSmartPtr<QDRiffPacker> chunk = text.writeRiff(kId);
    std::vector<uint8_t> bytes(static_cast<size_t>(chunk->getPackedSize()));
    if (!chunk->pack(bytes.data(), false))
        std::abort();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QDSmartPtr<QDRiffPacker> input(new QDRiffPacker(data, static_cast<int64_t>(size), false));
    if (!input->isValid())
        return 0;
    const QDString read(input);
    const int32_t length = read.length();
    if (length < 0 || (length > 0 && (read.getText() == nullptr || QDString::textLength(read.getText()) != length)))
        std::abort();
    const std::vector<uint8_t> bytes = written(read);

    const QDSmartPtr<QDRiffPacker> stored(new QDRiffPacker(bytes.data(), static_cast<int64_t>(bytes.size()), false));
    if (!stored->isValid())
        std::abort();
    const QDString again(stored);
    if (again.length() != length || (length > 0 && std::memcmp(again.getText(), read.getText(), length) != 0))
        std::abort();
    if (written(again) != bytes)
        std::abort();

    const QDString copy(read);
    QDString assigned;
    assigned = read;
    if (written(copy) != bytes || written(assigned) != bytes)
        std::abort();
    return 0;
}
