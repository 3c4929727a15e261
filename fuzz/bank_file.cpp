// Bank files as found on disk: opening and validating must answer a code; a repaired bank (damaged
// checksum, counts or directory) must have the bank layout and keep every slot number; reading every
// slot must not fail.
#include "QDBankFile.h"
#include "QDException.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
bool answerYes(void*, const char*, const char*) { return true; }

// The bank lies in memory-backed storage where there is some: the repair's synced writes then cost
// no disk round trip.
std::string bankPath()
{
    std::error_code error;
    const bool memory = std::filesystem::is_directory("/dev/shm", error);
    return std::string(memory ? "/dev/shm" : "/tmp") + "/qd_fuzz_bank_" + std::to_string(::getpid()) + ".qd_vmbank";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using quendra::QDBankFile;
    static const std::string path = bankPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    QDBankFile bank;
    quendra::QDBankPrompts prompts;
    prompts.askFunction = answerYes;
    bank.setPrompts(prompts);
    const quendra::QDResult opened = bank.open(path, true);
    if (opened == quendra::QD_OK || opened == QDBankFile::kChecksumMismatch
        || opened == QDBankFile::kDirectoryDamaged) {
        if (bank.validate() == quendra::QD_OK) {
            if (bank.countCompartments(QDBankFile::kSlotMetaId) < QDBankFile::kSlotCount
                || bank.countCompartments(QDBankFile::kSlotDataId) < QDBankFile::kSlotCount
                || bank.countCompartments(QDBankFile::kMetaId) < 1)
                std::abort();
            try {
                bank.getBankMetaData();
                for (int32_t slot = 0; slot < QDBankFile::kSlotCount; ++slot) {
                    bank.getSlotMetaData(slot);
                    bank.getSlotData(slot);
                }
            }
            catch (const quendra::QDException&) {
                std::abort();
            }
        }
    }
    std::remove(path.c_str());
    std::remove((path + "_bak").c_str());
    std::remove((path + "_bak2").c_str());
    return 0;
}
