// The internal clipboard: bounded, oldest first, items read back as copies; typed items hold no data.
#include "QDClipboard.h"
#include "QDRiffPacker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace quendra;

namespace {

// Each call makes a new string, so items added through it share no text object.
QDSmartPtr<QDString> text(const char* t) { return QDSmartPtr<QDString>(new QDString(t)); }

// Adds items named "0", "1", ... with a fresh data object each.
void addNumbered(QDClipboard& clipboard, int count)
{
    for (int i = 0; i < count; ++i)
        clipboard.addItem(QDSmartPtr<QDObject>(new QDRiffPacker(QDRiffPacker::fourCC("nods"))), 99,
                          text(std::to_string(i).c_str()), text("desc"));
}

std::string nameAt(const QDClipboard& clipboard, int index)
{
    int32_t type = -1;
    int32_t integer = -1;
    QDSmartPtr<QDString> name;
    QDSmartPtr<QDString> description;
    if (!clipboard.getItemInfo(index, type, integer, name, description) || !name)
        return "<none>";
    return name->getText();
}

// One row: the capacity to set, how many items to add, and the names expected to remain, joined by
// single spaces.
struct CapacityCase {
    int32_t capacity;
    int added;
    const char* expectedNames; // oldest first
};

const CapacityCase kCapacityCases[] = {
    {1, 2, "1"},     // the default: every add replaces the one item
    {3, 4, "1 2 3"}, // the oldest goes first
    {3, 2, "0 1"},   // not full yet
    {0, 3, "2"},     // below 1 counts as 1, and adding still ends
    {-5, 2, "1"},
};

TEST(QDClipboard, CapacityKeepsTheNewestItemsOldestFirst)
{
    for (const CapacityCase& c : kCapacityCases) {
        // A fresh clipboard for each row, so neither items nor capacity carry over. In the row {3,
        // 4}, the items "0" to "3" are added and the fourth add drops "0".
        QDClipboard clipboard;
        clipboard.setCapacity(c.capacity);
        addNumbered(clipboard, c.added);
        std::string names;
        for (int i = 0; i < clipboard.getItemCount(); ++i) {
            if (i > 0)
                names += ' ';
            names += nameAt(clipboard, i);
        }
        EXPECT_EQ(names, c.expectedNames) << "capacity " << c.capacity;
    }
}

TEST(QDClipboard, LoweringTheCapacityTakesEffectAtTheNextAdd)
{
    QDClipboard clipboard;
    clipboard.setCapacity(4);
    addNumbered(clipboard, 4);
    // Setting the capacity drops nothing by itself, so four items are still there.
    clipboard.setCapacity(2);
    EXPECT_EQ(clipboard.getItemCount(), 4);
    // The helper numbers from "0" again, so the new item is a second "0". Of "0 1 2 3 0" the two
    // newest remain: "3", then the new "0".
    addNumbered(clipboard, 1);
    EXPECT_EQ(clipboard.getItemCount(), 2);
    EXPECT_EQ(nameAt(clipboard, 0), "3");
    EXPECT_EQ(nameAt(clipboard, 1), "0");
}

TEST(QDClipboard, GetItemCopiesOutDataAndTexts)
{
    QDClipboard clipboard;
    QDSmartPtr<QDObject> data(new QDRiffPacker(QDRiffPacker::fourCC("nods")));
    QDSmartPtr<QDString> name = text("selection");
    clipboard.addItem(data, 5, name, text("qd_patch_nodes"));
    // Changed after the add: the item must hold its own copy of the text, not the caller's object.
    name->assignText("changed by the caller");

    QDSmartPtr<QDObject> outData;
    int32_t integer = -1;
    QDSmartPtr<QDString> outName;
    QDSmartPtr<QDString> outDescription;
    ASSERT_TRUE(clipboard.getItem(0, outData, integer, outName, outDescription));
    // The data object is not duplicated, unlike the texts: the same pointer comes back.
    EXPECT_EQ(outData.get(), data.get());
    EXPECT_EQ(integer, 0); // the spare integer: the one given to addItem is ignored
    EXPECT_STREQ(outName->getText(), "selection");
    EXPECT_STREQ(outDescription->getText(), "qd_patch_nodes");

    // The outputs are copies: changing them leaves the item as it was.
    outName->assignText("x");
    QDSmartPtr<QDString> again;
    ASSERT_TRUE(clipboard.getItem(0, outData, integer, again, outDescription));
    EXPECT_STREQ(again->getText(), "selection");
}

// The outputs start with 42 and "keep", values that no item here holds, so a write by a failed
// read would show.
TEST(QDClipboard, FailedReadsLeaveTheOutputsUntouched)
{
    QDClipboard clipboard;
    QDSmartPtr<QDObject> data;
    int32_t integer = 42;
    int32_t type = 42;
    QDSmartPtr<QDString> name = text("keep");
    QDSmartPtr<QDString> description = text("keep");
    EXPECT_FALSE(clipboard.getItem(0, data, integer, name, description)); // empty clipboard

    clipboard.addTypedItem(7, 0, text("typed"), text("d"));
    // With one item only index 0 is valid: 1 is just past the end.
    for (int32_t index : {-1, 1, 1000}) {
        EXPECT_FALSE(clipboard.getItem(index, data, integer, name, description));
        EXPECT_FALSE(clipboard.getItemInfo(index, type, integer, name, description));
    }
    EXPECT_FALSE(clipboard.getItem(0, data, integer, name, description)); // a typed item holds no data
    EXPECT_EQ(integer, 42);
    EXPECT_EQ(type, 42);
    EXPECT_STREQ(name->getText(), "keep");
    EXPECT_STREQ(description->getText(), "keep");

    // The same item that `getItem` refused answers here, because this call asks for no data. It
    // comes after the checks above since it overwrites the outputs.
    ASSERT_TRUE(clipboard.getItemInfo(0, type, integer, name, description));
    EXPECT_EQ(type, 7);
    EXPECT_EQ(integer, 0);
    EXPECT_STREQ(name->getText(), "typed");
}

TEST(QDClipboard, ResetCloneAndTheProcessWideInstance)
{
    QDClipboard clipboard;
    clipboard.setCapacity(3);
    addNumbered(clipboard, 2);
    // `clone` hands over a raw pointer that the caller owns; the unique_ptr deletes it at the end
    // of the test.
    std::unique_ptr<QDObject> copy(clipboard.clone());
    auto* clone = dynamic_cast<QDClipboard*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getCapacity(), 3);
    EXPECT_EQ(clone->getItemCount(), 2);
    EXPECT_NE(clone->getUniqueId(), clipboard.getUniqueId());

    // Emptying the source must not reach the clone, which keeps its own list of two items.
    clipboard.reset();
    EXPECT_EQ(clipboard.getItemCount(), 0);
    EXPECT_EQ(clone->getItemCount(), 2);

    // The instance is shared by the whole process, so this test only reads it: an item or a
    // capacity left behind would be seen by later tests.
    QDSmartPtr<QDClipboard> instance = QDClipboard::getInstance();
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance.get(), QDClipboard::getInstance().get());
    EXPECT_STREQ(instance->getClassName(), "QDClipboard");
    EXPECT_EQ(instance->getCapacity(), 1);
}

} // namespace
