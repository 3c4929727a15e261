// Container files as found on disk: whatever the bytes, opening must answer a code; when it answers 1
// every directory entry must read back, and rewriting a compartment with its own bytes must give a
// container that opens again with the same directory.
#include "QDException.h"
#include "QDFilePacker.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using quendra::QDFilePacker;
    const std::string path = "/tmp/qd_fuzz_container_" + std::to_string(::getpid());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    QDFilePacker packer;
    const quendra::QDResult opened = packer.open(path, (size & 1) == 0);
    if (opened == quendra::QD_OK || opened == QDFilePacker::kChecksumMismatch) {
        for (const auto& entry : packer.getDirectory()) {
            std::vector<uint8_t> bytes;
            try {
                bytes = packer.readCompartment(entry);
            }
            catch (const quendra::QDException&) {
                std::abort(); // every entry was checked against the file by open
            }
            if (bytes.size() != entry.size)
                std::abort();
            quendra::QDSmartPtr<quendra::QDRiffPacker> tree;
            packer.readRiff(entry.id, 0, tree);
        }
        if (!packer.getDirectory().empty()) {
            const auto before = packer.getDirectory();
            const auto first = before.front();
            std::vector<uint8_t> bytes = packer.readCompartment(first);
            if (!bytes.empty() && packer.writeCompartment(first.id, 0, first.kind, false, bytes) == quendra::QD_OK) {
                QDFilePacker again;
                if (again.open(path, true) != quendra::QD_OK || again.getDirectory().size() != before.size())
                    std::abort();
                for (size_t i = 0; i < before.size(); ++i)
                    if (again.getDirectory()[i].id != before[i].id || again.getDirectory()[i].size != before[i].size)
                        std::abort();
            }
        }
    }
    std::remove(path.c_str());
    return 0;
}
