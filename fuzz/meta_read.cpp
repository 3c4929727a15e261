// Fuzz target for the descriptive record's reader: any chunk tree read as a "meta" record. The record
// read back from what it writes holds the same fields, its stored form is then stable, and a copy of
// the record writes the same bytes as the record itself.
#include "QDMetaData.h"
#include "QDRiffPacker.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace quendra;

namespace {

std::vector<uint8_t> packed(const QDSmartPtr<QDRiffPacker>& chunk)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(chunk->getPackedSize()));
    if (!chunk->pack(bytes.data(), false))
        std::abort();
    return bytes;
}

QDSmartPtr<QDRiffPacker> parsed(const std::vector<uint8_t>& bytes)
{
    QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(bytes.data(), static_cast<int64_t>(bytes.size()), false));
    if (!chunk->isValid())
        std::abort();
    return chunk;
}

void readInto(QDMetaData& record, const QDSmartPtr<QDRiffPacker>& chunk)
{
    record.clear();
    record.readRiff(chunk);
}

void expectSameTexts(const QDString& a, const QDString& b)
{
    if (a.length() != b.length() || (a.length() > 0 && !a.equals(b)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QDSmartPtr<QDRiffPacker> input(new QDRiffPacker(data, static_cast<int64_t>(size), false));
    if (!input->isValid() || input->getPackedSize() > (1u << 20))
        return 0;
    QDMetaData first;
    readInto(first, input);
    const std::vector<uint8_t> written = packed(first.writeRiff());

    QDMetaData second;
    readInto(second, parsed(written));
    expectSameTexts(first.getName(), second.getName());
    expectSameTexts(first.getAuthor(), second.getAuthor());
    expectSameTexts(first.getDescription(), second.getDescription());
    expectSameTexts(first.getGeo(), second.getGeo());
    expectSameTexts(first.getGenre(), second.getGenre());
    // An empty time text read back becomes the current date, as a record with a fresh time.
    if (first.getTime().length() > 0)
        expectSameTexts(first.getTime(), second.getTime());
    if (first.isLocked() != second.isLocked() || first.getPasswordHash() != second.getPasswordHash()
        || !(first.getItemUniqueId() == second.getItemUniqueId()) || first.getTagCount() != second.getTagCount()
        || first.getImageRiff().isEmpty() != second.getImageRiff().isEmpty())
        std::abort();
    for (int32_t i = 0; i < first.getTagCount(); ++i)
        if (first.getTag(i) != second.getTag(i))
            std::abort();

    // What the record read back writes, read and written again, gives the same bytes.
    const std::vector<uint8_t> again = packed(second.writeRiff());
    QDMetaData third;
    readInto(third, parsed(again));
    if (packed(third.writeRiff()) != again)
        std::abort();

    const QDMetaData copy(first);
    if (packed(copy.writeRiff()) != written)
        std::abort();
    return 0;
}
