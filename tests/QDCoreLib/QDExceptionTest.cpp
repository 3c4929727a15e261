/*
 * Checks that copies of an exception share one reference-counted message that can outlive them
 * all, and that an exception thrown by value keeps its code and text when caught by reference.
 */
#include "QDException.h"
#include "QDResult.h"

#include <gtest/gtest.h>

namespace quendra {
namespace {

TEST(QDException, CopiesShareOneMessage)
{
    // Declared outside both scopes to follow the count: 3 with original, copy and this holder,
    // then 2, then 1.
    QDSmartPtr<QDString> message;
    {
        const QDException original(QD_BAD_VERSION, "Error:  Incompatible version.");
        {
            const QDException copy(original);
            EXPECT_EQ(copy.getCode(), QD_BAD_VERSION);
            EXPECT_EQ(copy.getMessage().get(), original.getMessage().get());
            message = copy.getMessage();
            EXPECT_EQ(message.getRefCount(), 3);
        }
        EXPECT_EQ(message.getRefCount(), 2); // the original and this holder
    }
    EXPECT_EQ(message.getRefCount(), 1);
    EXPECT_STREQ(message->getText(), "Error:  Incompatible version.");
}

TEST(QDException, ThrownAsAValue)
{
    try {
        throw QDException(QD_MALFORMED, "bad chunk");
    }
    catch (const QDException& error) {
        EXPECT_EQ(error.getCode(), 14);
        EXPECT_TRUE(error.getMessage()->equalsText("bad chunk"));
    }
    const QDException noText(QD_FAILED, nullptr);
    EXPECT_EQ(noText.getMessage()->getText(), nullptr);
}

} // namespace
} // namespace quendra
