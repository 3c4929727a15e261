/*
 * Checks that a counted pointer deletes its object exactly once, whichever way the references come
 * and go. Objects of a small class raise an outside counter when destroyed, so the tests can
 * compare the reference count with the number of deletions after each step. The single-threaded
 * tests cover copies, assignment, reset, moves and casts. The last one does the same from eight
 * threads at once.
 */
#include "QDObject.h"
#include "QDSmartPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quendra {
namespace {

// Counts its destructions so a test sees an object deleted exactly once.
class Counted : public QDObject {
public:
    // Keeps a reference, so the counter must outlive the object. Each test declares it before the
    // pointers, which are then destroyed first.
    explicit Counted(std::atomic<int>& deletions) : deletions_(deletions) {}
    ~Counted() override { deletions_.fetch_add(1); }
    const char* getClassName() const override { return "Counted"; }

private:
    std::atomic<int>& deletions_;
};

class Other : public QDObject {};

TEST(QDSmartPtr, SharingAndReleasingCountsAndDeletesOnce)
{
    std::atomic<int> deletions{0};
    QDSmartPtr<Counted> first(new Counted(deletions));
    EXPECT_EQ(first.getRefCount(), 1);
    QDSmartPtr<Counted> second(first);
    EXPECT_EQ(first.getRefCount(), 2);
    EXPECT_EQ(first.get(), second.get());

    first.release();
    EXPECT_TRUE(first.isEmpty());
    EXPECT_EQ(first.getRefCount(), 0);
    EXPECT_EQ(second.getRefCount(), 1);
    EXPECT_EQ(deletions.load(), 0);
    second.release();
    EXPECT_EQ(deletions.load(), 1);
    // Releasing an empty pointer does nothing, so the deletion count stays at 1.
    second.release();
    EXPECT_EQ(deletions.load(), 1);

    EXPECT_TRUE(QDSmartPtr<Counted>(nullptr).isEmpty());
    EXPECT_EQ(QDSmartPtr<Counted>(QDSmartPtr<Counted>()).getRefCount(), 0);
}

TEST(QDSmartPtr, AssignmentAndResetTable)
{
    std::atomic<int> deletions{0};
    Counted* raw = new Counted(deletions);
    QDSmartPtr<Counted> a(raw);
    QDSmartPtr<Counted> b(a);

    a = b; // already sharing: nothing changes
    EXPECT_EQ(a.getRefCount(), 2);
    const QDSmartPtr<Counted>& alias = a;
    a = alias;
    EXPECT_EQ(a.getRefCount(), 2);

    // Handing in the held object must not start a second counter, or a and b would each delete it
    // in the end.
    a.reset(raw); // the object already held
    EXPECT_EQ(a.getRefCount(), 2);
    // A null reset is ignored. Dropping the reference takes release() or assigning an empty
    // pointer.
    a.reset(nullptr);
    EXPECT_EQ(a.getRefCount(), 2);
    EXPECT_EQ(a.get(), raw);

    a.reset(new Counted(deletions)); // a new object with a new counter
    EXPECT_EQ(a.getRefCount(), 1);
    EXPECT_EQ(b.getRefCount(), 1);
    b = a; // b's old object was its last reference
    EXPECT_EQ(deletions.load(), 1);
    EXPECT_EQ(a.getRefCount(), 2);
    b = QDSmartPtr<Counted>();
    EXPECT_EQ(a.getRefCount(), 1);
    QDSmartPtr<Counted> moved(std::move(a));
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(moved.getRefCount(), 1);
    // The move emptied a and left the count at 1, so this drops the last reference to the second
    // object.
    moved = QDSmartPtr<Counted>();
    EXPECT_EQ(deletions.load(), 2);
}

TEST(QDSmartPtr, BaseConversionAndDynamicCast)
{
    std::atomic<int> deletions{0};
    QDSmartPtr<Counted> derived(new Counted(deletions));
    {
        QDSmartPtr<QDObject> base = derived;
        EXPECT_EQ(derived.getRefCount(), 2);
        EXPECT_TRUE(base->isA("Counted"));

        QDSmartPtr<Counted> back = dynamicCast<Counted>(base);
        EXPECT_EQ(back.get(), derived.get());
        // The cast result shares the counter of derived and base, which makes three holders. A
        // failed cast adds none.
        EXPECT_EQ(derived.getRefCount(), 3);

        QDSmartPtr<Other> wrong = dynamicCast<Other>(base);
        EXPECT_TRUE(wrong.isEmpty());
        EXPECT_EQ(derived.getRefCount(), 3);
        EXPECT_TRUE(dynamicCast<Other>(QDSmartPtr<QDObject>()).isEmpty());
        EXPECT_TRUE(static_cast<QDSmartPtr<QDObject>>(QDSmartPtr<Counted>()).isEmpty());
    }
    EXPECT_EQ(derived.getRefCount(), 1);
    // The last release through a base pointer destroys the derived object.
    QDSmartPtr<QDObject> onlyBase = derived;
    derived.release();
    EXPECT_EQ(deletions.load(), 0);
    onlyBase.release();
    EXPECT_EQ(deletions.load(), 1);
}

TEST(QDSmartPtrThreaded, CopiesAndReleasesOnManyThreadsDeleteOnce)
{
    std::atomic<int> deletions{0};
    QDSmartPtr<Counted> shared(new Counted(deletions));
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    // Every thread has its own inner vector, made before any thread starts, so no lock is needed
    // and the counter is the only thing contended.
    std::vector<std::vector<QDSmartPtr<Counted>>> kept(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&shared, &kept, t] {
            for (int i = 0; i < kRounds; ++i) {
                QDSmartPtr<Counted> copy(shared);
                QDSmartPtr<QDObject> base = copy;
                if (i % 100 == 0)
                    kept[static_cast<std::size_t>(t)].push_back(copy);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Each thread keeps the copies of rounds 0, 100, 200 and so on, 200 in all: 1 + 8 * 200 =
    // 1601. A lost update in the count would show here.
    EXPECT_EQ(shared.getRefCount(), 1 + kThreads * (kRounds / 100));
    EXPECT_EQ(deletions.load(), 0);

    // Every holder releases on its own thread; the object goes exactly once.
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&kept, t] { kept[static_cast<std::size_t>(t)].clear(); });
    // The main thread lets go while the others may still be clearing, so any of them can hold the
    // last reference.
    shared.release();
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(deletions.load(), 1);
}

} // namespace
} // namespace quendra
