/*
 * Builds a whole subtree from one constructor call: an item reads its text from its chunk, then
 * constructs one sub-item per "item" child, handing down its own path extended by the child's
 * index.
 */
#include "QDTreeChooserItem.h"

#include "QDString.h"

namespace quendra {

namespace {

// Stored text as UTF-8 when it is valid UTF-8, else byte by byte (Latin-1), so any bytes make a string.
juce::String textOf(const QDString& stored)
{
    const char* bytes = stored.getText();
    if (bytes == nullptr)
        return {};
    const auto length = static_cast<int>(std::strlen(bytes));
    if (juce::CharPointer_UTF8::isValidString(bytes, length))
        return juce::String::fromUTF8(bytes, length);
    juce::String text;
    for (int i = 0; i < length; ++i)
        text += static_cast<juce::juce_wchar>(static_cast<unsigned char>(bytes[i]));
    return text;
}

} // namespace

QDTreeChooserItem::QDTreeChooserItem(const QDVector<int>& path, const QDSmartPtr<QDRiffPacker>& chunk)
{
    path_.copyItems(path);
    // The path is already set, so even a leaf without a chunk can be identified.
    if (chunk.isEmpty())
        return;
    const QDSmartPtr<QDRiffPacker> text = chunk->findChild(kTextChunkId);
    if (!text.isEmpty())
        text_ = textOf(QDString(text));
    const int32_t count = chunk->countChildren(kItemChunkId);
    for (int32_t i = 0; i < count; ++i) {
        // Each child extends its own copy of the path: under {0, 2} the second child gets {0, 2,
        // 1}.
        QDVector<int> childPath;
        childPath.copyItems(path_);
        childPath.append(i);
        // This item takes ownership of the sub-item, whose constructor has by then built
        // everything below it.
        addSubItem(new QDTreeChooserItem(childPath, chunk->findChild(kItemChunkId, i)));
        hasChildren_ = true;
    }
}

QDTreeChooserItem::~QDTreeChooserItem() = default;

void QDTreeChooserItem::paintItem(juce::Graphics& g, int width, int height)
{
    if (isSelected())
        g.fillAll(juce::Colour(0xff0000ff).withAlpha(0.3f));
    g.setFont(static_cast<float>(height) * 0.7f);
    g.setColour(juce::Colour(0xff000000));
    g.drawText(text_, 4, 0, width - 4, height, juce::Justification::centredLeft, true);
}

void QDTreeChooserItem::itemOpennessChanged(bool) {}

} // namespace quendra
