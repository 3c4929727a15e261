// Reads the bytes of a patch dropped on a bank (a renderer blob or a packed patch snapshot tree) into
// the stored slot form and its metadata. The bytes come from outside the bank, so nothing in them is
// trusted: a tree that does not parse, or holds no patch data, is refused whole.
#pragma once

#include "QDMetaData.h"
#include "QDSmartPtr.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quendra {

class QDPatchDropData {
public:
    // True with the stored slot form in stored and the metadata in metaData (a new default record when
    // the bytes carry none); false, with both untouched, when the bytes hold no non-empty patch data.
    static bool read(const void* bytes, size_t length, QDSmartPtr<QDMetaData>& metaData, std::vector<uint8_t>& stored);
};

} // namespace quendra
