// Helpers for operator tests: store an operator as bytes and read it back through the registry,
// compare two operators' stored state, build "op  " chunks by hand (for damaged or foreign input),
// and drive a control value to a known current value.
#pragma once

#include "QDControlValue.h"
#include "QDOperator.h"
#include "QDOperatorChunkIds.h"
#include "QDRenderEngineAttributes.h"
#include "QDRiffPacker.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace quendra {

// The bytes of a chunk tree as it is stored (with checksum).
inline std::vector<uint8_t> qdPackChunk(const QDSmartPtr<QDRiffPacker>& chunk)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(chunk->getPackedSize()));
    chunk->pack(bytes.data(), true);
    return bytes;
}

// Parses stored bytes (verifying the checksum); an empty pointer when they do not parse.
inline QDSmartPtr<QDRiffPacker> qdParseChunk(const std::vector<uint8_t>& bytes)
{
    QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(bytes.data(), static_cast<int32_t>(bytes.size()), true));
    if (!chunk->isValid())
        return QDSmartPtr<QDRiffPacker>();
    return chunk;
}

// write -> bytes -> parse -> registry: the operator the registry makes from the stored form.
inline std::unique_ptr<QDOperator> qdStoreAndReload(QDOperator& op, QDRenderEngineAttributes& attributes)
{
    const QDSmartPtr<QDRiffPacker> parsed = qdParseChunk(qdPackChunk(op.writeRiff()));
    if (parsed.isEmpty())
        return nullptr;
    return std::unique_ptr<QDOperator>(attributes.createOperator(parsed));
}

inline std::vector<uint8_t> qdAttributeBytes(QDOperator& op)
{
    const auto* data = static_cast<const uint8_t*>(op.getAttributeBlock());
    if (data == nullptr)
        return {};
    return std::vector<uint8_t>(data, data + op.getAttributeBlockSize());
}

// Everything an operator stores: class, attribute bytes, unique id, input scales and control indices.
inline void qdExpectSameStoredState(QDOperator& expected, QDOperator& actual)
{
    EXPECT_EQ(expected.getClassId(), actual.getClassId());
    EXPECT_STREQ(expected.getClassName(), actual.getClassName());
    EXPECT_EQ(qdAttributeBytes(expected), qdAttributeBytes(actual));
    EXPECT_EQ(expected.getUniqueId(), actual.getUniqueId());
    ASSERT_EQ(expected.getPortCount(QD_PORT_INPUT), actual.getPortCount(QD_PORT_INPUT));
    EXPECT_EQ(expected.getPortCount(QD_PORT_OUTPUT), actual.getPortCount(QD_PORT_OUTPUT));
    for (int32_t i = 0; i < expected.getPortCount(QD_PORT_INPUT); ++i) {
        EXPECT_EQ(expected.getInputScale(i), actual.getInputScale(i)) << "input " << i;
        EXPECT_EQ(expected.getInputControlIndex(i), actual.getInputControlIndex(i)) << "input " << i;
    }
}

inline QDSmartPtr<QDRiffPacker> qdDataChunk(uint32_t id, const void* data, int32_t length)
{
    return QDSmartPtr<QDRiffPacker>(new QDRiffPacker(id, data, length));
}

template <class T>
QDSmartPtr<QDRiffPacker> qdValueChunk(uint32_t id, const T& value)
{
    return qdDataChunk(id, &value, sizeof value);
}

// An "op  " chunk holding a "clas" child with `classId` and, when `attr` is given, an "attr" child.
inline QDSmartPtr<QDRiffPacker> qdOperatorChunk(int32_t classId, const std::vector<uint8_t>* attr = nullptr)
{
    QDSmartPtr<QDRiffPacker> chunk(new QDRiffPacker(QDOperatorChunkIds::kOperator));
    chunk->addChild(qdValueChunk(QDOperatorChunkIds::kClass, classId));
    if (attr != nullptr)
        chunk->addChild(qdDataChunk(QDOperatorChunkIds::kAttributes, attr->data(), static_cast<int32_t>(attr->size())));
    return chunk;
}

// Makes `control` read `value` from now on, as the control manager's poll does.
inline void qdSetControl(QDControlValue& control, double value)
{
    control.storeValue(value);
    control.pollChange();
}

} // namespace quendra
