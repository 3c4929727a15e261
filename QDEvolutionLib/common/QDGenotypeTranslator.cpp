/*
 * Converts operator patches into genotypes and back. On the way in, each operator becomes one gene
 * whose attributes are offsets into a single run of bytes: attribute 0 is the class as a table
 * index, 1 the operator's own data, 2 the input scales and maps, then filler, then routes. On the
 * way out the offsets are followed through the data block as a ring, and class, scales and maps
 * are wrapped into range, so genes altered by breeding still yield a patch. Both directions must
 * agree on this layout.
 */
#include "QDGenotypeTranslator.h"

#include "QDFibonacci.h"
#include "QDMath.h"
#include "QDOperatorChunkIds.h"
#include "QDOperatorClassIds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace quendra {

namespace ids = QDOperatorChunkIds;

// Ordered by class id; the attribute sizes are the translator's own and need not equal an operator's
// block: the operator reader copies what fits over its defaults.
const QDGenotypeTranslator::QDClassEntry QDGenotypeTranslator::kClassTable[kClassCount] = {
    {0xA70001, 0},   {0xA70002, 8},  {0xA70003, 16}, {0xA70004, 24}, {0xA70005, 16}, {0xA70006, 37}, {0xA70007, 4},
    {0xA70008, 136}, {0xA70009, 4},  {0xA7000B, 0},  {0xA7000C, 4},  {0xA7000D, 8},  {0xA7000E, 0},  {0xA7000F, 4},
    {0xA70010, 56},  {0xA70011, 8},  {0xA70012, 5},  {0xA70013, 4},  {0xA70014, 64}, {0xA70015, 64}, {0xA70016, 0},
    {0xA70017, 8},   {0xA70018, 12}, {0xA70019, 8},  {0xA7001A, 4},  {0xA7001B, 4},
};

namespace {

constexpr int32_t kVersionRecord[4] = {1, 4, 0, 1};

QDSmartPtr<QDRiffPacker> dataChunk(uint32_t id, const void* data, int32_t length)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(id, data, length));
}

// An attribute offset made non-negative: the most negative value becomes 0, others lose their sign.
int64_t magnitude(int32_t offset) { return offset == INT32_MIN ? 0 : std::llabs(int64_t{offset}); }

// Reads from the data block as a ring: count bytes from position (taken modulo the length) on; the
// destination keeps its content when the block is empty.
class WrappedReader {
public:
    explicit WrappedReader(QDDataBlock* block)
    {
        // The length is taken once, after consolidating, so the block must not change while the
        // reader is in use. A null block counts as an empty one.
        if (block != nullptr) {
            block->consolidate();
            block_ = block;
            length_ = block->getLength();
        }
    }

    int32_t length() const { return length_; }

    // Positions must not be negative, because the remainder would keep the sign; callers pass
    // magnitudes or wrapped values. With 10 bytes, position 23 starts at byte 3 and position 10 at
    // byte 0.
    void read(int64_t position, void* destination, int32_t count) const
    {
        if (length_ <= 0)
            return;
        block_->readWrapped(destination, static_cast<int32_t>(position % length_), count, 1);
    }

private:
    QDDataBlock* block_ = nullptr;
    int32_t length_ = 0;
};

// Copies the value's memory as it lies, so T must be trivially copyable and numbers keep the
// machine's byte order.
template <class T>
void appendValue(std::vector<uint8_t>& bytes, const T& value)
{
    const auto* raw = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
}

} // namespace

const char* QDGenotypeTranslator::getClassName() const { return "QDGenotypeTranslator"; }

// Answers a table position, not a distance from the first id: 0xA7000B gives 9, because the table
// has no 0xA7000A. Genes store this index, so reordering the entries changes what existing
// genotypes translate to. An unlisted id gives -1.
int32_t QDGenotypeTranslator::classIndexOf(int32_t storedClassId)
{
    const uint32_t classId = QDOperatorClassIds::fromStored(storedClassId);
    for (int32_t i = 0; i < kClassCount; ++i)
        if (kClassTable[i].classId == classId)
            return i;
    return -1;
}

// Needs a patch with at least one operator and a data block, passed in or already attached;
// otherwise the old genes stay and the answer is false. Beyond those checks the old content is
// dropped, and a failure leaves the genotype without genes.
bool QDGenotypeTranslator::patchToGenotype(QDGenePool& genePool, const QDSmartPtr<QDRiffPacker>& patch,
                                           QDGenotype& genotype, QDDataBlock* dataBlock)
{
    if (dataBlock != nullptr)
        genotype.setDataBlock(dataBlock);
    if (patch.isEmpty() || patch->getChunkId() != kPatchChunkId || patch->countChildren(ids::kOperator) == 0)
        return false;
    QDDataBlock* data = genotype.getDataBlock();
    if (data == nullptr)
        return false;

    genotype.setGeneCount(0, genePool);
    // The offsets recorded below count from the start of the collected bytes, so they hold only if
    // those bytes land at the start of an emptied block.
    data->clear(false);
    // The filler's modulus comes from the genotype's id; QDFibonacci treats a modulus of 0 as none.
    QDFibonacci filler(static_cast<int32_t>(static_cast<uint32_t>(genotype.getUniqueId())));
    std::vector<uint8_t> bytes;
    bool complete = true;
    // Records where the next bytes will go, so it must run before they are appended. Only the low
    // 8 bits of the length are kept (300 becomes 44); genotypeToPatch does not use it. One failure
    // sticks in `complete` and ends the operator loop.
    auto setAttribute = [&](int32_t gene, int32_t attribute, int32_t length, bool setCount) {
        const int32_t position = static_cast<int32_t>(bytes.size());
        complete = genotype.setGeneAttribute(gene, attribute, position, static_cast<uint8_t>(length & 0xFF), setCount,
                                             genePool)
            && complete;
    };

    int32_t outputIndex = 0;
    int32_t gene = 0;
    for (int32_t c = 0; c < patch->getChildCount() && complete; ++c) {
        const QDSmartPtr<QDRiffPacker> op = patch->childAt(c);
        // Skipped children do not advance `gene`, so gene indices count operators only.
        if (op->getChunkId() != ids::kOperator)
            continue;

        const QDSmartPtr<QDRiffPacker> clas = op->findChild(ids::kClass, 0);
        if (!clas.isEmpty() && clas->getDataLength() >= 4) {
            int32_t stored = 0;
            std::memcpy(&stored, clas->getConstData(), sizeof stored);
            setAttribute(gene, 0, 4, false);
            appendValue(bytes, classIndexOf(stored));
            // With several output operators the last one wins; with none the index stays 0.
            if (QDOperatorClassIds::fromStored(stored) == QDOperatorClassIds::kOutput)
                outputIndex = gene;
        }

        const QDSmartPtr<QDRiffPacker> attr = op->findChild(ids::kAttributes, 0);
        if (!attr.isEmpty() && attr->getDataLength() > 0) {
            setAttribute(gene, 1, attr->getDataLength(), false);
            bytes.insert(bytes.end(), attr->getConstData(), attr->getConstData() + attr->getDataLength());
        }

        // Input scales and control-map indices, in input order; missing ones take 1.0 and -1.
        double scales[kInputSlots];
        int32_t maps[kInputSlots];
        std::fill(std::begin(scales), std::end(scales), 1.0);
        std::fill(std::begin(maps), std::end(maps), -1);
        const QDSmartPtr<QDRiffPacker> inputs = op->findChild(ids::kInputs, 0);
        if (!inputs.isEmpty()) {
            int32_t scaleCount = 0;
            int32_t mapCount = 0;
            for (int32_t k = 0; k < inputs->getChildCount(); ++k) {
                const QDSmartPtr<QDRiffPacker> item = inputs->childAt(k);
                if (item->getChunkId() == ids::kInputScale && scaleCount < kInputSlots) {
                    // A chunk that is too short still uses up its slot and leaves the default
                    // there, so the later scales stay with their own inputs.
                    if (item->getDataLength() >= 8)
                        std::memcpy(&scales[scaleCount], item->getConstData(), sizeof(double));
                    ++scaleCount;
                } else if (item->getChunkId() == ids::kControlMap && mapCount < kInputSlots) {
                    if (item->getDataLength() >= 4)
                        std::memcpy(&maps[mapCount], item->getConstData(), sizeof(int32_t));
                    ++mapCount;
                }
            }
        }
        // One attribute covers all the scales followed by all the maps, 12 bytes per input slot;
        // genotypeToPatch walks them in the same order from this single offset.
        setAttribute(gene, 2, kInputBytes, true);
        for (double scale : scales)
            appendValue(bytes, scale);
        for (int32_t map : maps)
            appendValue(bytes, map);

        for (int32_t a = 0; a < kFillerAttributes; ++a) {
            setAttribute(gene, 3 + a, kFillerValues, true);
            for (int32_t v = 0; v < kFillerValues; ++v)
                appendValue(bytes, filler.next());
        }

        // Routes beyond 80 bytes are cut, so every route keeps its 80-byte slot.
        int32_t route = 0;
        for (int32_t k = 0; k < op->getChildCount(); ++k) {
            const QDSmartPtr<QDRiffPacker> rout = op->childAt(k);
            if (rout->getChunkId() != kRouteChunkId)
                continue;
            const int32_t length = std::min(rout->getDataLength(), kRouteBytes);
            // The gene records the cut length but the slot is always full: a 30-byte route is
            // stored with length 30 and followed by 50 zero bytes, which genotypeToPatch reads as
            // part of the route.
            setAttribute(gene, kFirstRouteAttribute + route, length, true);
            const size_t start = bytes.size();
            bytes.resize(start + kRouteBytes, 0);
            if (length > 0)
                std::memcpy(bytes.data() + start, rout->getConstData(), static_cast<size_t>(length));
            ++route;
        }
        ++gene;
    }

    // Offsets and the append length are 32-bit, so a longer run could not be addressed. The block
    // receives bytes only after this check.
    if (!complete || bytes.size() > static_cast<size_t>(INT32_MAX)) {
        genotype.setGeneCount(0, genePool);
        return false;
    }
    data->appendCopy(bytes.data(), static_cast<int32_t>(bytes.size()));
    data->consolidate();
    genotype.setRotation(outputIndex); // the output's gene index modulo the last gene index
    return true;
}

// Does not fail: a missing or empty data block gives operators of the first table class with
// default inputs and no routes.
QDSmartPtr<QDRiffPacker> QDGenotypeTranslator::genotypeToPatch(const QDGenotype& genotype)
{
    QDSmartPtr<QDRiffPacker> patch(new QDRiffPacker(kPatchChunkId));
    const int32_t count = genotype.getGeneCount();
    patch->reserveChildren(1 + std::max(count, 0));
    patch->addChild(dataChunk(ids::kVersion, kVersionRecord, sizeof kVersionRecord));
    const WrappedReader data(genotype.getDataBlock());
    const unsigned char evolved = 1;

    for (int32_t i = 0; i < count; ++i) {
        const QDGene* gene = genotype.getGene(i);
        // A missing gene ends the patch early; the operators built so far are kept.
        if (gene == nullptr)
            break;
        QDSmartPtr<QDRiffPacker> op(new QDRiffPacker(ids::kOperator));
        // The count is made signed before subtracting, so a gene with fewer attributes than the
        // first route index gives 0 routes instead of a huge unsigned number.
        const int32_t routes =
            data.length() > 0 ? std::max(static_cast<int32_t>(gene->getAttributeCount()) - kFirstRouteAttribute, 0) : 0;
        op->reserveChildren(5 + routes);

        int32_t classValue = 0;
        data.read(magnitude(gene->getAttributeOffset(0)), &classValue, sizeof classValue);
        // A value of 3 picks 0xA70004 with its 24 attribute bytes; values outside the table are
        // wrapped into it, so any stored number names a class.
        const QDClassEntry& entry = kClassTable[wrapIntToRange(classValue, 0, kClassCount - 1)];
        const int32_t classId = static_cast<int32_t>(entry.classId);
        op->addChild(dataChunk(ids::kClass, &classId, sizeof classId));
        op->addChild(dataChunk(ids::kVersion, kVersionRecord, sizeof kVersionRecord));
        op->addChild(dataChunk(ids::kEvolution, &evolved, sizeof evolved));

        // Even an empty "attr" is written: the factory reads "inpt" only beside one.
        QDSmartPtr<QDRiffPacker> attr(new QDRiffPacker(ids::kAttributes, entry.attributeSize));
        // The size comes from the class, not from the gene. When the class index has changed, the
        // read takes what the new class needs, running on into neighbouring bytes or round the
        // ring.
        if (entry.attributeSize > 0)
            data.read(magnitude(gene->getAttributeOffset(1)), attr->getData(), entry.attributeSize);
        op->addChild(attr);

        QDSmartPtr<QDRiffPacker> inputs(new QDRiffPacker(ids::kInputs));
        inputs->reserveChildren(2 * kInputSlots);
        const int32_t inputOffset = gene->getAttributeOffset(2);
        // Unlike the other attributes, a negative offset is wrapped here rather than stripped of
        // its sign. The position is 64-bit, so stepping through the slots cannot overflow.
        int64_t position = wrapIntToRange(inputOffset == INT32_MIN ? 0 : inputOffset, 0, data.length());
        for (int32_t k = 0; k < kInputSlots; ++k, position += 8) {
            double scale = 1.0;
            data.read(position, &scale, sizeof scale);
            // NaN fails every comparison with a bound, so it is replaced before the range wrap.
            if (std::isnan(scale))
                scale = 1.0;
            scale = wrapToRange(scale, -kInputScaleLimit, kInputScaleLimit);
            inputs->addChild(dataChunk(ids::kInputScale, &scale, sizeof scale));
        }
        // The position is not reset: the maps start right after the last scale.
        for (int32_t k = 0; k < kInputSlots; ++k, position += 4) {
            int32_t map = -1;
            data.read(position, &map, sizeof map);
            if (map == INT32_MIN)
                map = -1;
            // The range starts at -1 because that is the value patchToGenotype stores for an input
            // without a control map.
            map = wrapIntToRange(map, -1, kInputSlots - 1);
            inputs->addChild(dataChunk(ids::kControlMap, &map, sizeof map));
        }
        op->addChild(inputs);

        if (data.length() > 0) {
            // Each attribute from here on becomes a route of the full slot size, whatever length
            // the gene recorded.
            for (uint32_t a = kFirstRouteAttribute; a < gene->getAttributeCount(); ++a) {
                QDSmartPtr<QDRiffPacker> rout(new QDRiffPacker(kRouteChunkId, kRouteBytes));
                data.read(magnitude(gene->getAttributeOffset(a)), rout->getData(), kRouteBytes);
                op->addChild(rout);
            }
        }
        patch->addChild(op);
    }
    return patch;
}

} // namespace quendra
