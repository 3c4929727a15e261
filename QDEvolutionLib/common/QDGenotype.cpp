/*
 * Holds a row of gene slots and a data block that the genes' attributes point into, and stores,
 * copies, randomises, breeds and charts them. Genes are borrowed from a gene pool and cleared on
 * the way out and back; the data block is merely pointed to and belongs to someone else.
 * lastGeneIndex_ marks the end of the genes in use, while the slot table may be longer and may
 * have empty slots. breed checks the parents, settles the child's size and then takes one of two
 * paths, the gene walk or the block crossover. Before a genotype is given up, releaseGenes has to
 * return its genes, as the destructor does not.
 */
#include "QDGenotype.h"

#include "QDFRange.h"
#include "QDIRange.h"
#include "QDMath.h"
#include "QDRandom.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quendra {

namespace {

// A draw from lo to hi inclusive (lo when hi is not above lo, without drawing).
int32_t drawBetween(QDRandom* random, int32_t lo, int32_t hi)
{
    // The range takes a start and an extent, so 1 to 5 is passed as (1, 4). The extent is computed
    // in 64 bits because hi - lo can exceed an int32_t.
    return random->nextInRange(QDIRange(lo, static_cast<int64_t>(hi) - lo));
}

// One step along a parent's genes, back to the first gene at the end.
void advance(int32_t& position, int32_t count)
{
    ++position;
    if (position >= count)
        position = 0;
}

// The merged bytes of a block and their number (null and 0 for an empty block).
const uint8_t* bytesOf(QDDataBlock* block, int32_t& length)
{
    // Merges the block in place, so the pointer is good only as long as nobody changes the block
    // afterwards.
    block->consolidate();
    length = block->getLength();
    return length > 0 ? block->getItems(0, 1, nullptr) : nullptr;
}

// Appends the slice of `length` bytes at `offset` of the source bytes to the child's block, cut at the
// end of the source; answers the number of bytes appended. The offset is reduced into the source the
// way the translator reads a gene (its magnitude modulo the byte count, the most negative value as
// 0): random genes hold offsets anywhere in 32 bits, and taken literally (nothing for an offset
// outside the block) the gene walk would give children of random parents no data at all.
int32_t appendSlice(QDDataBlock* childData, const uint8_t* bytes, int32_t byteCount, int32_t offset, int32_t length)
{
    if (byteCount <= 0 || length <= 0)
        return 0;
    // With 8 source bytes, offset -10 has magnitude 10 and lands at position 2; a length of 9 is
    // then cut to the 6 bytes left. The slice does not wrap round to the start.
    const int64_t magnitude = offset == INT32_MIN ? 0 : std::abs(static_cast<int64_t>(offset));
    const auto position = static_cast<int32_t>(magnitude % byteCount);
    const int32_t taken = std::min(length, byteCount - position);
    childData->appendCopy(bytes + position, taken);
    return taken;
}

} // namespace

// Null is the mark of an empty slot throughout, so it is also the table's default item.
QDGenotype::QDGenotype() { genes_.setDefaultItem(nullptr); }

// A shallow copy: both genotypes then point to the same genes and the same block. Only one of them
// may return those genes to the pool; copyGenesFrom makes an independent copy.
QDGenotype::QDGenotype(const QDGenotype& other)
    : QDObject(other),
      dataBlock_(other.dataBlock_),
      genes_(other.genes_),
      rotation_(other.rotation_),
      lastGeneIndex_(other.lastGeneIndex_)
{}

// Shares genes and block as the copy constructor does. No pool is involved, so gene pointers
// overwritten here are not given back to one.
QDGenotype& QDGenotype::operator=(const QDGenotype& other)
{
    if (&other == this)
        return *this;
    QDObject::operator=(other);
    dataBlock_ = other.dataBlock_;
    genes_.copyItems(other.genes_);
    rotation_ = other.rotation_;
    lastGeneIndex_ = other.lastGeneIndex_;
    return *this;
}

QDGenotype::~QDGenotype() = default;

QDObject* QDGenotype::clone() const { return new QDGenotype(*this); }

const char* QDGenotype::getClassName() const { return "QDGenotype"; }

// Looks at the whole table, beyond lastGeneIndex_ too, where getGene stops at the last gene in
// use.
QDGene* QDGenotype::slot(int32_t index) const { return index >= 0 ? genes_.itemAt(index) : nullptr; }

QDGene* QDGenotype::takeGene(QDGenePool& genePool)
{
    // Null means the pool had nothing to give; callers have to stop or undo their work then.
    QDGene* gene = genePool.acquire();
    if (gene != nullptr)
        gene->clear();
    return gene;
}

void QDGenotype::giveGene(QDGene* gene, QDGenePool& genePool)
{
    gene->clear();
    genePool.release(gene);
}

// Works in a fixed order: check the whole chunk, take the missing genes, and only then fill slots,
// return surplus genes and load the data. A failure in the first two stages leaves the genotype as
// it was.
QDResult QDGenotype::readRiff(const QDSmartPtr<QDRiffPacker>& chunk, QDGenePool& genePool)
{
    if (chunk.isEmpty() || chunk->getChunkId() != kGenotypeChunkId)
        return QD_MALFORMED;
    if (dataBlock_ == nullptr)
        return QD_NOT_READY;

    // Check everything before changing anything.
    std::vector<QDSmartPtr<QDRiffPacker>> geneChunks;
    // Gathers the gene chunks in one pass, so that they can later be reached by index without
    // searching the children again.
    for (int32_t c = 0; c < chunk->getChildCount(); ++c) {
        QDSmartPtr<QDRiffPacker> child = chunk->childAt(c);
        if (child->getChunkId() != QDGene::kGeneChunkId)
            continue;
        if (!QDGene::isWellFormed(child))
            return QD_MALFORMED;
        geneChunks.push_back(child);
    }
    const int32_t count = static_cast<int32_t>(geneChunks.size());
    if (count == 0)
        return QD_MALFORMED;
    int32_t rotation = 0;
    const QDSmartPtr<QDRiffPacker> rotationChunk = chunk->findChild(kRotationChunkId, 0);
    if (!rotationChunk.isEmpty()) {
        if (rotationChunk->getDataLength() < 4)
            return QD_MALFORMED;
        std::memcpy(&rotation, rotationChunk->getConstData(), sizeof rotation);
        // INT32_MIN is tested first because its absolute value does not fit an int32_t. With 3
        // genes, rotations from -2 to 2 are accepted.
        if (rotation == INT32_MIN || std::abs(rotation) >= count)
            return QD_MALFORMED;
    }

    // The genes for empty slots, all taken before any is used so that a dry pool changes nothing.
    std::vector<QDGene*> taken;
    // Slots that already hold a gene will have it overwritten, so only the gaps need one from the
    // pool.
    for (int32_t i = 0; i < count; ++i) {
        if (slot(i) != nullptr)
            continue;
        QDGene* gene = takeGene(genePool);
        if (gene == nullptr) {
            for (QDGene* back : taken)
                giveGene(back, genePool);
            return QD_CREATE_FAILED;
        }
        taken.push_back(gene);
    }

    // Walks the taken genes in the order the gaps were counted above, and the slots have not
    // changed since, so there is exactly one gene for each gap.
    size_t next = 0;
    for (int32_t i = 0; i < count; ++i) {
        QDGene* gene = slot(i);
        if (gene == nullptr) {
            gene = taken[next++];
            genes_.setItem(i, gene);
        }
        // The answer can be ignored: readRiff refuses just what isWellFormed refuses, and each of
        // these chunks has passed that test.
        gene->readRiff(geneChunks[static_cast<size_t>(i)]);
    }
    // Goes to the end of the table and not just to the old last gene, so that no gene stays behind
    // in a slot above the new count.
    for (int32_t i = count; i < genes_.size(); ++i) {
        if (QDGene* surplus = slot(i)) {
            giveGene(surplus, genePool);
            genes_.setItem(i, nullptr);
        }
    }
    lastGeneIndex_ = count - 1;
    rotation_ = rotation;
    const QDSmartPtr<QDRiffPacker> data = chunk->findChild(kDataChunkId, 0);
    if (data.isEmpty())
        dataBlock_->clear(false);
    else
        dataBlock_->readRiff(data);
    return QD_OK;
}

// Makes an independent copy: own genes from the pool and own bytes in this genotype's block. If
// the pool runs dry, the copy ends at the last gene obtained.
void QDGenotype::copyGenesFrom(const QDGenotype& other, QDGenePool& genePool)
{
    if (&other == this)
        return;
    const int32_t count = other.getGeneCount();
    if (genes_.size() < count)
        genes_.setSize(count);
    int32_t copied = 0;
    for (int32_t i = 0; i < count; ++i) {
        QDGene* gene = slot(i);
        if (gene == nullptr) {
            gene = takeGene(genePool);
            if (gene == nullptr)
                break;
            genes_.setItem(i, gene);
        }
        // Rate 0 copies exactly and draws no random numbers. An empty slot of the source becomes
        // an empty gene here, so the copy has no gaps among its genes.
        if (const QDGene* source = other.getGene(i))
            gene->mutateFrom(*source, 0.0);
        else
            gene->clear();
        ++copied;
    }
    lastGeneIndex_ = copied - 1;
    rotation_ = other.rotation_;

    // With a shared block the bytes are in place already, and without one there is nowhere to put
    // them.
    if (dataBlock_ == nullptr || dataBlock_ == other.dataBlock_)
        return;
    int32_t length = 0;
    // Although the other genotype is const, its block's pending appends are merged here; its bytes
    // stay the same.
    const uint8_t* bytes = other.dataBlock_ != nullptr ? bytesOf(other.dataBlock_, length) : nullptr;
    if (length > dataBlock_->getCapacity())
        dataBlock_->resetWithCapacity(length);
    uint8_t* target = dataBlock_->setLengthAndGetData(0);
    if (length > 0 && target != nullptr)
        std::memcpy(target, bytes, static_cast<size_t>(length));
}

QDSmartPtr<QDRiffPacker> QDGenotype::writeRiff() const
{
    QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(kGenotypeChunkId));
    int32_t written = 0;
    for (int32_t i = 0; i <= lastGeneIndex_; ++i) {
        if (const QDGene* gene = slot(i)) {
            chunk->addChild(gene->writeRiff());
            ++written;
        }
    }
    // Empty slots are not written, so the rotation is kept within the genes that are.
    int32_t rotation = rotation_;
    // readRiff refuses a rotation whose magnitude reaches the gene count. With 3 genes written, 5
    // is therefore stored as 2 and -5 as -2; INT32_MIN is stored as 0.
    if (written > 0 && (rotation == INT32_MIN || std::abs(rotation) >= written))
        rotation = rotation == INT32_MIN ? 0 : rotation % written;
    chunk->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kRotationChunkId, &rotation, sizeof rotation)));
    // A data chunk is written in either case; without a block it is an empty one.
    if (dataBlock_ != nullptr)
        chunk->addChild(dataBlock_->writeRiff());
    else
        chunk->addChild(QDSmartPtr<QDRiffPacker>(new QDRiffPacker(kDataChunkId)));
    return chunk;
}

// The given index becomes the last gene, so storing at a lower index also shortens the genotype.
// Genes above it stay in their slots, and a gene replaced here is not returned to a pool.
void QDGenotype::setGene(int32_t index, QDGene* gene)
{
    if (index < 0)
        return;
    genes_.setItem(index, gene);
    lastGeneIndex_ = index;
}

bool QDGenotype::appendData(const void* bytes, int32_t length)
{
    return dataBlock_ != nullptr && dataBlock_->appendCopy(bytes, length);
}

void QDGenotype::appendZeros(int32_t count)
{
    if (dataBlock_ != nullptr && count > 0)
        dataBlock_->appendZeros(count);
}

bool QDGenotype::setGeneAttribute(int32_t geneIndex, int32_t attributeIndex, int32_t offset, uint8_t length,
                                  bool setCount, QDGenePool& genePool)
{
    if (geneIndex < 0 || attributeIndex < 0)
        return false;
    QDGene* gene = slot(geneIndex);
    if (gene == nullptr) {
        gene = takeGene(genePool);
        if (gene == nullptr)
            return false;
        genes_.setItem(geneIndex, gene);
    }
    // The count only grows here. Writing to gene 4 of a genotype with 2 genes makes the count 5,
    // and slots 2 and 3 may be empty, so getGene can answer null below the count.
    if (lastGeneIndex_ < geneIndex)
        lastGeneIndex_ = geneIndex;
    gene->setAttribute(attributeIndex, offset, length, setCount);
    return true;
}

// Answers the count actually reached, which is lower than asked when the pool runs dry; callers
// should go on with that number.
int32_t QDGenotype::setGeneCount(int32_t count, QDGenePool& genePool)
{
    if (count < 0)
        count = 0;
    const int32_t current = getGeneCount();
    if (current < count) {
        if (genes_.size() < count)
            genes_.setSize(count);
        for (int32_t i = current; i < count; ++i) {
            QDGene* gene = slot(i);
            // A gene left in a slot above the old count is reused, cleared of its old attributes,
            // before the pool is asked.
            if (gene != nullptr) {
                gene->clear();
            } else {
                gene = takeGene(genePool);
                if (gene == nullptr)
                    break;
                genes_.setItem(i, gene);
            }
            // Moved on gene by gene, so that leaving the loop early still gives a count that
            // matches the filled slots.
            lastGeneIndex_ = i;
        }
    } else if (current > count) {
        for (int32_t i = lastGeneIndex_; i >= count; --i) {
            if (QDGene* gene = slot(i)) {
                giveGene(gene, genePool);
                // The slot is emptied along with the return: the pool may hand the gene to another
                // genotype, and a pointer left here would then be shared.
                genes_.setItem(i, nullptr);
            }
        }
        lastGeneIndex_ = count - 1;
    }
    return getGeneCount();
}

int32_t QDGenotype::getGeneCount() const { return lastGeneIndex_ + 1; }

QDGene* QDGenotype::getGene(int32_t index) const { return index > lastGeneIndex_ ? nullptr : slot(index); }

QDDataBlock* QDGenotype::getDataBlock() const { return dataBlock_; }

// Ignores lastGeneIndex_ and stops at the first gap. With genes in slots 0, 1 and 3 it answers 2,
// where getGeneCount can answer 4.
int32_t QDGenotype::countLeadingGenes() const
{
    int32_t count = 0;
    while (count < genes_.size() && slot(count) != nullptr)
        ++count;
    return count;
}

// Reuses the genes already in the slots and fills the rest from the pool; a dry pool makes a
// shorter genotype. Genes are drawn before the data, so that order decides what a given random
// sequence produces.
void QDGenotype::makeRandom(int32_t geneCount, int32_t dataSize, QDGenePool& genePool)
{
    if (geneCount < 0)
        geneCount = 0;
    if (genes_.size() < geneCount)
        genes_.setSize(geneCount);
    int32_t filled = 0;
    for (; filled < geneCount; ++filled) {
        QDGene* gene = slot(filled);
        if (gene == nullptr) {
            gene = takeGene(genePool);
            if (gene == nullptr)
                break;
            genes_.setItem(filled, gene);
        }
        // Two attributes per gene, with offsets from the full 32-bit range; readers reduce them
        // into the block.
        gene->fillRandom(2);
    }
    lastGeneIndex_ = filled - 1;

    if (dataBlock_ == nullptr)
        return;
    dataBlock_->resetWithCapacity(dataSize);
    uint8_t* bytes = dataBlock_->setLengthAndGetData(0);
    if (bytes != nullptr && dataSize > 0) {
        // Limited to the capacity the block really has, in case the reset did not provide the
        // whole size.
        const int32_t length = std::min(dataSize, dataBlock_->getCapacity());
        QDRandom::getInstance()->drawInOneStep([&](QDRandom::Run& run) { run.fillBytes(bytes, length); });
    }
}

// Here a is this genotype and b the other. All refusals come before the first draw and before the
// child is touched. The child needs a block of its own, while the two parents may be the same
// genotype or share a block.
bool QDGenotype::breed(QDGenotype& other, QDGenotype& child, int32_t geneCount, QDGenePool& genePool, double mutation,
                       double crossover)
{
    QDGenotype& a = *this;
    QDGenotype& b = other;
    if (&child == &a || &child == &b)
        return false;
    if (a.getGeneCount() <= 0 || b.getGeneCount() <= 0)
        return false;
    if (a.dataBlock_ == nullptr || b.dataBlock_ == nullptr || child.dataBlock_ == nullptr)
        return false;
    // The child's block is emptied before the parents are read, so sharing it would wipe out a
    // parent's data.
    if (child.dataBlock_ == a.dataBlock_ || child.dataBlock_ == b.dataBlock_)
        return false;

    QDRandom* random = QDRandom::getInstance();
    child.setActive(true);
    // A child has at least one gene: a genotype without genes cannot be stored and read back.
    if (geneCount < 1)
        geneCount = 1;
    if (geneCount > a.genes_.size()) {
        // Applies when more genes are asked for than A has slots: the number is then drawn between
        // 80 percent of A's genes and the request. With 10 genes in 10 slots and 20 asked for, the
        // child gets 8 to 20. A single gene would truncate to 0, hence the minimum of 1.
        const int32_t least = std::max(qdTruncToInt32(static_cast<float>(a.getGeneCount()) * 0.8f), 1);
        geneCount = drawBetween(random, least, geneCount);
    }
    const int32_t countB = b.getGeneCount();
    // Drawn before the path is chosen, so both paths take B's starting gene from the same place in
    // the random sequence.
    const int32_t positionB = drawBetween(random, 0, countB - 1);
    // walkGenes counts its offsets from 0 as it appends, so old bytes in the block would shift
    // every slice away from its gene.
    child.dataBlock_->clear(false);
    if (random->chance(0.5))
        walkGenes(b, child, geneCount, genePool, mutation, positionB);
    else
        crossBlocks(b, child, geneCount, genePool, mutation, crossover, positionB);
    // Merges the many small appends of the gene walk, and rotation 0 lets later breeding from this
    // child start at its first gene.
    child.dataBlock_->consolidate();
    child.rotation_ = 0;
    return true;
}

// The gene walk: gene by gene, the child copies (and mutates) the attributes and bytes of the source
// parent's gene, sometimes grafts the tail of the other parent's gene, and now and then switches the
// source parent or jumps to another gene.
void QDGenotype::walkGenes(QDGenotype& other, QDGenotype& child, int32_t geneCount, QDGenePool& genePool,
                           double mutation, int32_t positionB)
{
    QDRandom* random = QDRandom::getInstance();
    const int32_t countA = getGeneCount();
    const int32_t countB = other.getGeneCount();
    // A rotation from outside the genes (negative) is folded in, so the walk starts at a gene.
    int32_t positionA = ((rotation_ % countA) + countA) % countA;
    int32_t lengthA = 0;
    int32_t lengthB = 0;
    // Fetched once for the whole walk. This holds because the loop appends to the child's block
    // alone, which breed has made sure is not a parent's.
    const uint8_t* bytesA = bytesOf(dataBlock_, lengthA);
    const uint8_t* bytesB = bytesOf(other.dataBlock_, lengthB);
    QDDataBlock* childData = child.dataBlock_;
    const QDFRange factorRange(0.5, 1.0);

    // May give fewer genes than asked. The loop still runs to geneCount, skipping the genes that
    // are missing but moving the positions and drawing as usual.
    child.setGeneCount(geneCount, genePool);
    bool fromA = true;
    // Where the next slice will start in the child's block; it has to grow by exactly the number
    // of bytes appended.
    int32_t dataPosition = 0;
    for (int32_t i = 0; i < geneCount; ++i) {
        QDGene* target = child.getGene(i);
        if (target != nullptr) {
            const QDGene* primary = fromA ? getGene(positionA) : other.getGene(positionB);
            const QDGene* secondary = fromA ? other.getGene(positionB) : getGene(positionA);
            const uint8_t* primaryBytes = fromA ? bytesA : bytesB;
            const int32_t primaryLength = fromA ? lengthA : lengthB;
            const uint8_t* secondaryBytes = fromA ? bytesB : bytesA;
            const int32_t secondaryLength = fromA ? lengthB : lengthA;

            const uint32_t primaryCount = primary != nullptr ? primary->getAttributeCount() : 0;
            for (uint32_t j = 0; j < primaryCount; ++j) {
                // Offset and length are mutated independently, each scaled by 0.5 to 1.5. An
                // offset pushed outside the parent's data is brought back by appendSlice.
                int32_t offset = primary->getAttributeOffset(j);
                int32_t length = primary->getAttributeLength(j);
                if (random->chance(mutation))
                    offset = qdTruncToInt32(offset * random->nextDouble(factorRange));
                if (random->chance(mutation))
                    length = qdTruncToInt32(length * random->nextDouble(factorRange));
                const int32_t taken = appendSlice(childData, primaryBytes, primaryLength, offset, length);
                // The child's attribute points to the copied bytes and not to the parent's offset.
                // The length keeps 8 bits while dataPosition moves by the full number: 300 bytes
                // appended are stored as length 44, and the next slice still starts 300 further
                // on.
                target->setAttribute(static_cast<int32_t>(j), dataPosition, static_cast<uint8_t>(taken & 0xFF), true);
                dataPosition += taken;
            }

            // Aims at about 30 grafts per child whatever its size: with 100 genes the chance is
            // 0.3 per gene, and with 30 or fewer it reaches 1.
            if (random->chance(30.0 / geneCount)) {
                const int32_t countS = secondary != nullptr
                    ? static_cast<int32_t>(std::min<uint32_t>(secondary->getAttributeCount(), INT32_MAX))
                    : 0;
                const int32_t tail = drawBetween(random, 1, countS);
                // With 4 attributes and a tail of 2, attributes 2 and 3 are grafted. With no
                // attributes the tail is still 1, but the start is held at 0 and the loop does not
                // run.
                for (int32_t j = std::max(countS - tail, 0); j < countS; ++j) {
                    const int32_t taken = appendSlice(childData, secondaryBytes, secondaryLength,
                                                      secondary->getAttributeOffset(static_cast<uint32_t>(j)),
                                                      secondary->getAttributeLength(static_cast<uint32_t>(j)));
                    // Replaces the attribute just copied at the same index; its bytes stay in the
                    // block unreferenced. As the count is set too, a gene with 6 attributes that
                    // gets a tail ending at index 3 is left with 4.
                    target->setAttribute(j, dataPosition, static_cast<uint8_t>(taken & 0xFF), true);
                    dataPosition += taken;
                }
            }
        }

        // Both parents move on whichever is the source, so a switch continues at the corresponding
        // place in the other one.
        advance(positionA, countA);
        advance(positionB, countB);
        // Gives about three switches per child: with 300 genes the chance is 0.01 per gene.
        if (random->chance(3.0 / geneCount))
            fromA = !fromA;
        if (random->chance(mutation))
            positionB = drawBetween(random, 0, countB - 1);
        if (random->chance(mutation))
            positionA = drawBetween(random, 0, countA - 1);
    }
}

// The block crossover: alternating runs of mutated genes from A and from B, then a data block of the
// size A's data would have for the child's gene count, copied byte by byte from alternating parents
// and bit-mutated.
void QDGenotype::crossBlocks(QDGenotype& other, QDGenotype& child, int32_t geneCount, QDGenePool& genePool,
                             double mutation, double crossover, int32_t positionB)
{
    QDRandom* random = QDRandom::getInstance();
    const int32_t countA = getGeneCount();
    const int32_t countB = other.getGeneCount();
    // Folds a negative rotation into the genes: with 5 genes, -1 becomes 4.
    int32_t positionA = ((rotation_ % countA) + countA) % countA;

    // Half the time the rotation is dropped for a start in the upper half of A's genes, from 2 to
    // 4 when there are 5.
    if (random->chance(0.5))
        positionA = drawBetween(random, countA / 2, countA - 1);
    // The pool may yield fewer genes than asked, so the runs and the data size below go by this
    // count.
    const int32_t count = child.setGeneCount(geneCount, genePool);
    int32_t index = 0;
    int32_t filled = 0;
    int32_t remaining = count;
    // Each gene of a run becomes a mutated copy of the parent's gene (an empty slot gives an empty gene).
    auto copyRun = [&](const QDGenotype& parent, bool fromA) {
        // A run takes at least one gene and at most all that remain. When A's run has used them
        // up, B's run is 0 long and draws nothing.
        const int32_t run = remaining > 0 ? drawBetween(random, 1, remaining) : 0;
        filled += run;
        for (int32_t r = 0; r < run; ++r) {
            QDGene* target = child.getGene(index);
            const QDGene* source = parent.getGene(fromA ? positionA : positionB);
            if (target != nullptr) {
                if (source != nullptr)
                    target->mutateFrom(*source, mutation);
                else
                    target->clear();
            }
            ++index;
            // Both positions move in either parent's run, which keeps the parents in step across
            // the switch.
            advance(positionA, countA);
            advance(positionB, countB);
            --remaining;
        }
    };
    bool firstPass = true;
    // Ends for certain, because A's run in each pass fills at least one gene. The first pass keeps
    // A's starting position; later passes may jump.
    while (filled < count) {
        if (!firstPass && random->chance(mutation))
            positionA = drawBetween(random, 0, countA - 1);
        firstPass = false;
        copyRun(*this, true);
        if (random->chance(mutation))
            positionB = drawBetween(random, 0, countB - 1);
        copyRun(other, false);
    }

    int32_t lengthA = 0;
    int32_t lengthB = 0;
    const uint8_t* bytesA = bytesOf(dataBlock_, lengthA);
    const uint8_t* bytesB = bytesOf(other.dataBlock_, lengthB);
    // Scales A's data by genes: 1000 bytes over 50 slots give 800 for a child of 40 genes. The
    // slot table's size counts here, empty slots included. The product is formed in 64 bits, as it
    // can exceed an int32_t.
    const int64_t wanted = static_cast<int64_t>(lengthA) * count / std::max(genes_.size(), 1);
    const int32_t size = static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX));
    QDDataBlock* childData = child.dataBlock_;
    if (childData->getCapacity() < size)
        childData->resetWithCapacity(size);
    // Clears what the block held before, since a block that was large enough is not reset and the
    // loop below writes just the first size bytes.
    childData->zeroToCapacity();
    uint8_t* bytes = childData->getItems(0, 1, nullptr);
    if (size <= 0 || bytes == nullptr)
        return;
    // The data's thousands of draws are made as one step of the sequence; repeated, the run writes every
    // byte again from the first.
    const double jumpChance = mutation * static_cast<double>(0.001f);
    // Index 0 stands for A and 1 for B in these arrays and in the read positions.
    const int32_t lengths[2] = {lengthA, lengthB};
    const uint8_t* sources[2] = {bytesA, bytesB};
    const QDRandom::Chance switchParent(crossover);
    // A thousandth of the mutation rate: at a rate of 0.1 a jump comes about once in 10,000 bytes,
    // so long stretches of a parent survive.
    const QDRandom::Chance jump(jumpChance);
    const QDRandom::Chance flip(mutation);
    random->drawInOneStep([&](QDRandom::Run& run) {
        run.fillBytes(bytes, size);
        // Source and positions are set up inside the callback, so a repeated run starts from the
        // same state.
        bool fromA = true;
        int32_t at[2] = {0, 0};
        for (int32_t k = 0; k < size; ++k) {
            if (run.chance(switchParent))
                fromA = !fromA;
            const int32_t s = fromA ? 0 : 1;
            if (run.chance(jump) && lengths[s] > 0)
                at[s] = wrapIntToRange(run.nextBits(), 0, lengths[s] - 1);
            // Wraps both positions, since the parents' lengths differ and the shorter one ends
            // first. A parent of length 0 stays at 0 and is not read, thanks to the length test
            // below.
            for (int32_t p = 0; p < 2; ++p)
                if (at[p] >= lengths[p])
                    at[p] = 0;
            // A parent without data leaves the child's random byte in place.
            if (lengths[s] > 0)
                bytes[k] = sources[s][at[s]];
            // Both positions advance together: without jumps or wraps, a switch after byte 100
            // goes on at byte 101 of the other parent.
            ++at[0];
            ++at[1];
        }
        // A second pass over the finished bytes, so that random bytes left in place can change as
        // well; a byte has at most one bit flipped.
        for (int32_t k = 0; k < size; ++k)
            if (run.chance(flip))
                run.flipRandomBit(bytes + k, 1);
    });
}

void QDGenotype::releaseGenes(QDGenePool& genePool)
{
    // Covers the whole table, because setGene can leave genes in slots above the last one in use.
    for (int32_t i = 0; i < genes_.size(); ++i) {
        if (QDGene* gene = slot(i)) {
            giveGene(gene, genePool);
            genes_.setItem(i, nullptr);
        }
    }
    // The block is only let go, not released: whoever lent it has to keep a pointer and return it,
    // as addGenotypeFromPatch does.
    dataBlock_ = nullptr;
    lastGeneIndex_ = -1;
}

// Lays the attribute offsets of all genes and then the data bytes over one row of bins, and scales
// the result to the highest bin. Attributes of different genes with the same position add up.
void QDGenotype::getProfile(int32_t* out) const
{
    if (out == nullptr)
        return;
    double bins[kProfileBins] = {};
    double top = 0.0;
    auto add = [&](double position, double value) {
        // The clamp keeps a position that rounding has pushed to the upper edge inside the array.
        const int32_t bin = std::clamp(qdTruncToInt32(position), 0, kProfileBins - 1);
        bins[bin] += value;
        if (bins[bin] > top)
            top = bins[bin];
    };
    for (int32_t i = 0; i <= lastGeneIndex_; ++i) {
        const QDGene* gene = slot(i);
        if (gene == nullptr)
            continue;
        const uint32_t count = gene->getAttributeCount();
        // Spreads a gene's attributes over the full width: with 128 bins and 2 attributes the step
        // is about 42.7, so they fall in bins 0 and 42. The added 1 also avoids a division by
        // zero.
        const double step = kProfileBins / (static_cast<double>(count) + 1.0);
        double position = 0.0;
        for (uint32_t j = 0; j < count; ++j) {
            add(position, gene->getAttributeOffset(j));
            position += step;
        }
    }
    if (dataBlock_ != nullptr) {
        // Read without merging pending appends, so drawing never changes the block.
        const int32_t length = dataBlock_->getLength();
        const double step = kProfileBins / (static_cast<double>(length) + 1.0);
        // Starts again from the left, so the data lies over the same bins as the genes. With 255
        // bytes the step is 0.5, which puts two bytes in a bin.
        double position = 0.0;
        uint8_t piece[256];
        for (int32_t start = 0; start < length; start += static_cast<int32_t>(sizeof piece)) {
            // Read in pieces of up to 256 bytes, so the stack buffer is enough for a block of any
            // length; position runs on across the pieces.
            const int32_t n = std::min(length - start, static_cast<int32_t>(sizeof piece));
            dataBlock_->readWrapped(piece, start, n, 1);
            for (int32_t k = 0; k < n; ++k) {
                add(position, static_cast<double>(static_cast<float>(piece[k]) / 255.0f));
                position += step;
            }
        }
    }
    // Negative offsets can pull a bin below 0, hence the lower clamp. When no bin ever rose above
    // 0 the chart is all zeros, which also avoids dividing by 0.
    for (int32_t i = 0; i < kProfileBins; ++i)
        out[i] = top > 0.0 ? std::clamp(qdTruncToInt32(bins[i] / top * kProfileTop), 0, kProfileTop) : 0;
}

// With 5 genes lastGeneIndex_ is 4, so 7 becomes 3 and -7 becomes -3, which stays within what
// readRiff accepts. The sign is kept, and breeding folds it in later. With one gene or none the
// result is 0, as a modulo by 0 or -1 must not happen.
void QDGenotype::setRotation(int32_t value) { rotation_ = lastGeneIndex_ > 0 ? value % lastGeneIndex_ : 0; }

} // namespace quendra
