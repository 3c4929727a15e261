// Fixed pools of items handed out and taken back under a lock.
#include "QDDataBlock.h"
#include "QDItemBank.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

struct Record {
    int64_t owner = 0;
    int64_t value = 0;
};

} // namespace

TEST(QDItemBank, HandsOutFromTheTopIndexDown)
{
    QDItemBank<Record> bank(3);
    EXPECT_EQ(bank.capacity(), 3);
    Record* first = bank.acquire();
    Record* second = bank.acquire();
    Record* third = bank.acquire();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(second, first - 1); // indices 2, 1, 0
    EXPECT_EQ(third, first - 2);
    EXPECT_EQ(bank.acquire(), nullptr);
    EXPECT_EQ(bank.freeCount(), 0);

    third->value = 42;
    EXPECT_TRUE(bank.release(third)); // index 0 back into an exhausted bank
    Record* again = bank.acquire();
    EXPECT_EQ(again, third);
    EXPECT_EQ(again->value, 42); // handed out as it was released
}

TEST(QDItemBank, ReleaseAcceptsOnlyBorrowedItemsOfThePool)
{
    QDItemBank<Record> bank(3);
    Record* top = bank.acquire(); // index 2, the last item
    Record* middle = bank.acquire();
    Record outside;

    EXPECT_FALSE(bank.release(top + 1)); // just past the last item
    EXPECT_FALSE(bank.release(&outside));
    EXPECT_FALSE(bank.release(nullptr));
    EXPECT_FALSE(bank.release(top - 2)); // inside the pool but never handed out

    const auto* insideMiddle = reinterpret_cast<const uint8_t*>(middle) + sizeof(Record) / 2;
    EXPECT_TRUE(bank.release(insideMiddle)); // a pointer into the middle frees that item
    EXPECT_FALSE(bank.release(middle));      // released twice: refused
    EXPECT_EQ(bank.freeCount(), 2);

    EXPECT_EQ(bank.acquire(), middle);
    EXPECT_EQ(bank.acquire(), top - 2);
    EXPECT_EQ(bank.acquire(), nullptr); // the refused double release handed nothing out twice
}

TEST(QDItemBank, EmptyBank)
{
    QDItemBank<Record> bank(0);
    EXPECT_EQ(bank.acquire(), nullptr);
    Record outside;
    EXPECT_FALSE(bank.release(&outside));
    QDItemBank<Record> negative(-4);
    EXPECT_EQ(negative.capacity(), 0);
}

TEST(QDItemBank, DataBlockBankItemsAreSeparateObjects)
{
    QDItemBank<QDDataBlock> bank(155);
    std::set<int64_t> ids;
    std::vector<QDDataBlock*> blocks;
    for (QDDataBlock* block = bank.acquire(); block != nullptr; block = bank.acquire()) {
        ids.insert(block->getUniqueId());
        blocks.push_back(block);
    }
    EXPECT_EQ(blocks.size(), 155u);
    EXPECT_EQ(ids.size(), 155u); // every pooled item has its own id

    const uint8_t bytes[3] = {1, 2, 3};
    blocks[0]->appendCopy(bytes, 3);
    EXPECT_EQ(blocks[1]->getTotalLength(), 0);
    for (QDDataBlock* block : blocks)
        EXPECT_TRUE(bank.release(block));
}

// Eight threads borrow and return items at once; a borrowed item belongs to one thread only.
TEST(QDItemBankThreaded, EightThreadsAcquireAndRelease)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 4000;
    QDItemBank<Record> bank(12);
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const int64_t me = t + 1;
            for (int round = 0; round < kRounds; ++round) {
                Record* a = bank.acquire();
                Record* b = bank.acquire();
                for (Record* r : {a, b}) {
                    if (r != nullptr) {
                        r->owner = me;
                        r->value = round;
                    }
                }
                std::this_thread::yield();
                for (Record* r : {a, b}) {
                    if (r == nullptr)
                        continue;
                    if (r->owner != me || r->value != round)
                        ++failures[t];
                    if (!bank.release(r))
                        ++failures[t];
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(bank.freeCount(), 12);
}
