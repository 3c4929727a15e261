// Engine preset files (".qd_preset"): a read either throws the reader's exception (code 9 or 18) or
// gives contents that write a file which reads back to the same engine bytes and strip renderer ids.
#include "QDEnginePresetFile.h"
#include "QDException.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace quendra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDEnginePresetFile::Contents contents;
    try {
        contents = QDEnginePresetFile::read(data, static_cast<int64_t>(size));
    }
    catch (const QDException& e) {
        if (e.getCode() != QDEnginePresetFile::kCorruptCode && e.getCode() != QDEnginePresetFile::kVersionCode)
            std::abort();
        return 0;
    }
    std::vector<QDSmartPtr<QDRiffPacker>> strips;
    if (!contents.layout.isEmpty())
        for (int32_t i = 0; i < contents.layout->getChildCount(); ++i)
            strips.push_back(contents.layout->childAt(i));
    const std::vector<uint8_t> file =
        QDEnginePresetFile::write(contents.engine.data(), static_cast<int32_t>(contents.engine.size()), strips);
    const QDEnginePresetFile::Contents again = QDEnginePresetFile::read(file.data(), static_cast<int64_t>(file.size()));
    if (again.engine != contents.engine || again.stripRendererIds != contents.stripRendererIds)
        std::abort();
    return 0;
}
