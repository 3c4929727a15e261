// A program that tests start more than once at the same time, so that several processes share one
// bank file as the standalone program and plug-in instances do. It keeps the bank open for its whole
// run, as a loaded bank stays open, and writes patches into its own range of slots in random order.
//
//   QDBankSlotWriter BANK WRITER FIRST_SLOT LAST_SLOT WRITES SEED
//
// Each patch is the text "WRITER:slot:write" padded to a length that varies with the write, and
// every fourth write also renames the slot. At the end it prints "slot write" for every slot it
// wrote, the last write of each, and answers 0; a failed write answers 1 at once.
#include "QDBankFile.h"
#include "QDBankSlotWriterBytes.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace quendra;

namespace {

// The patch bytes the writer program stores for a write.
std::vector<uint8_t> patchBytes(const std::string& writer, int slot, int write)
{
    return test::bankSlotWriterBytes(writer, slot, write);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s BANK WRITER FIRST_SLOT LAST_SLOT WRITES SEED\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const std::string writer = argv[2];
    const int first = std::atoi(argv[3]);
    const int last = std::atoi(argv[4]);
    const int writes = std::atoi(argv[5]);
    std::mt19937 random(static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 10)));
    std::uniform_int_distribution<int> pick(first, last);

    QDBankFile bank;
    if (const QDResult opened = bank.open(path, true); opened != QD_OK) {
        std::fprintf(stderr, "%s: opening the bank answered %d\n", writer.c_str(), static_cast<int>(opened));
        return 1;
    }
    std::map<int, int> lastWrite;
    for (int write = 0; write < writes; ++write) {
        const int slot = pick(random);
        if (!bank.setSlotData(slot, patchBytes(writer, slot, write))) {
            std::fprintf(stderr, "%s: write %d of slot %d failed\n", writer.c_str(), write, slot);
            return 1;
        }
        if (write % 4 == 0) {
            QDSmartPtr<QDMetaData> meta(new QDMetaData());
            meta->setName((writer + ":" + std::to_string(slot) + ":" + std::to_string(write)).c_str());
            if (!bank.setSlotMetaData(slot, meta)) {
                std::fprintf(stderr, "%s: renaming slot %d at write %d failed\n", writer.c_str(), slot, write);
                return 1;
            }
        }
        lastWrite[slot] = write;
    }
    for (const auto& [slot, write] : lastWrite)
        std::printf("%d %d\n", slot, write);
    return 0;
}
