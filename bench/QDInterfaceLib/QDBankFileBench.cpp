// A full bank of 64 patches: opening it with the checksum verified plus validating and reading every
// slot, and saving it (one slot written, which rewrites and checksums the whole file, and the whole
// bank written at once). Figures are per operation (ms in the table's time column).
#include "QDBankFile.h"
#include "QDBankTestUtils.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <unistd.h>

using namespace quendra;

namespace {

struct FullBank {
    FullBank()
    {
        path = (std::filesystem::temp_directory_path() / ("qd_bench_bank_" + std::to_string(::getpid()) + ".qd_vmbank"))
                   .string();
        test::QDBankPatchMaker maker;
        blobs.push_back({QDBankFile::kMetaId, QDFilePacker::kKindRiff, QDBankFile::emptyMetaBytes()});
        for (int32_t slot = 0; slot < QDBankFile::kSlotCount; ++slot) {
            QDMetaData meta;
            meta.setName(("patch " + std::to_string(slot)).c_str());
            blobs.push_back(
                {QDBankFile::kSlotMetaId, QDFilePacker::kKindRiff, QDFilePacker::packTree(meta.writeRiff())});
            blobs.push_back({QDBankFile::kSlotDataId, QDFilePacker::kKindRaw, maker.makeStoredSlot(0.01 * (slot + 1))});
        }
        bank.createBankFile(path);
        bank.rewrite(blobs);
    }
    ~FullBank()
    {
        bank.close();
        std::filesystem::remove(path);
        std::filesystem::remove(path + "_bak");
    }

    std::string path;
    QDBankFile bank;
    std::vector<QDFilePacker::Blob> blobs;
};

void BM_BankOpenVerifyAndReadAllSlots(benchmark::State& state)
{
    FullBank full;
    for (auto _ : state) {
        QDBankFile bank;
        bank.open(full.path, true);
        benchmark::DoNotOptimize(bank.validate());
        for (int32_t slot = 0; slot < QDBankFile::kSlotCount; ++slot) {
            benchmark::DoNotOptimize(bank.getSlotMetaData(slot));
            benchmark::DoNotOptimize(bank.getSlotData(slot));
        }
    }
    state.SetLabel(std::to_string(std::filesystem::file_size(full.path)) + " bytes");
}
BENCHMARK(BM_BankOpenVerifyAndReadAllSlots)->Unit(benchmark::kMillisecond);

void BM_BankSaveOneSlot(benchmark::State& state)
{
    FullBank full;
    const std::vector<uint8_t> bytes = full.blobs[2].bytes;
    for (auto _ : state)
        benchmark::DoNotOptimize(full.bank.setSlotData(7, bytes));
}
BENCHMARK(BM_BankSaveOneSlot)->Unit(benchmark::kMillisecond);

void BM_BankSaveWhole(benchmark::State& state)
{
    FullBank full;
    for (auto _ : state)
        benchmark::DoNotOptimize(full.bank.rewrite(full.blobs));
}
BENCHMARK(BM_BankSaveWhole)->Unit(benchmark::kMillisecond);

} // namespace
