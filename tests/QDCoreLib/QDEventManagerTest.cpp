// Pooled events, queue modes, delivery to handlers and thread messages.
#include "QDEvent.h"
#include "QDEventHandler.h"
#include "QDEventManager.h"
#include "QDThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace quendra;

namespace {

using Clock = std::chrono::steady_clock;

// Records what reaches it; answers what `answerFor` says (1 by default).
class RecordingHandler : public QDEventHandler {
public:
    explicit RecordingHandler(QDEventHandler* parent = nullptr) : QDEventHandler(parent) {}
    // Leaves the tree before its own members go, so no walk reaches a half-destroyed handler.
    ~RecordingHandler() override { detachFromParent(); }
    void reset() override {}
    // Argument 0 is recorded before the answer is computed, so an event answered 3 shows up in
    // `delivered` once for each delivery, not once per event.
    int32_t handleEvent(QDEvent* event) override
    {
        // The lock is held while `answerFor` runs. The callback may therefore touch its own
        // captured data without a further lock as long as this handler is its only caller, but it
        // must not lock `mutex` or re-enter this handler, because the mutex is not recursive.
        std::lock_guard<std::mutex> guard(mutex);
        delivered.push_back(event->getIntArg(0));
        return answerFor ? answerFor(event) : 1;
    }
    void handleThreadMessage(int32_t value) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        messages.push_back(value);
    }
    void signalThread(QDThreadCategory category) override
    {
        signals.fetch_add(1);
        // With forwarding off the signal is counted and stops here, so messages posted by a child
        // stay queued until a test processes them itself.
        if (forwardSignals)
            QDEventHandler::signalThread(category);
    }

    std::mutex mutex;
    std::vector<int64_t> delivered;
    std::vector<int32_t> messages;
    // When empty, each event is answered with 1. Assigning nullptr restores that.
    std::function<int32_t(QDEvent*)> answerFor;
    std::atomic<int32_t> signals{0};
    bool forwardSignals = true;
};

// An active hub with the categories 4 and 5 and one registered handler.
class EventHub : public ::testing::Test {
protected:
    EventHub()
    {
        hub_.addCategory(4);
        hub_.addCategory(5);
        hub_.addHandler(&handler_);
        hub_.setActive(true);
    }

    // Obtains a pooled event, fills it and queues it. `tag` goes into argument 0, the value
    // RecordingHandler records. After the post the event belongs to the hub, so the returned
    // pointer must not be released or relied on; it is null when the pool gave no event.
    QDEvent* post(QDThreadCategory category, int32_t mode, int64_t target, int32_t type, int64_t tag)
    {
        QDEvent* event = hub_.obtainEvent();
        EXPECT_NE(event, nullptr);
        if (event == nullptr)
            return nullptr;
        event->setQueueMode(mode);
        event->setTargetId(target);
        event->setType(type);
        event->setIntArg(0, tag);
        EXPECT_TRUE(hub_.postEvents(category, 1, &event));
        return event;
    }

    QDEventManager hub_;
    RecordingHandler handler_;
};

constexpr int64_t kUnknownTarget = 1001; // no registered handler has it: delivered to every handler

} // namespace

TEST(QDEvent, ClearStateAndArguments)
{
    QDEvent event;
    EXPECT_STREQ(event.getClassName(), "QDEvent");
    EXPECT_EQ(event.getClassId(), 0u);
    EXPECT_EQ(event.getType(), 0);
    EXPECT_EQ(event.getCategory(), 1);
    EXPECT_EQ(event.getQueueMode(), 0);
    EXPECT_EQ(event.getTargetId(), 0);

    event.setIntArg(7, -5);
    EXPECT_EQ(event.getIntArg(7), -5); // sign-extended
    event.setInt64Arg(1, int64_t{1} << 40);
    EXPECT_EQ(event.getIntArg(1), int64_t{1} << 40);
    event.setIdArg(2, -9);
    EXPECT_EQ(event.getIdArg(2), -9);
    event.setDoubleArg(3, 2.5);
    EXPECT_EQ(event.getDoubleArg(3), 2.5);
    event.setIntArg(8, 1); // out of range: ignored
    event.setIdArg(-1, 1);
    EXPECT_EQ(event.getIntArg(8), 0);
    EXPECT_EQ(event.getIntArg(-1), 0);
    // Id argument 3 was never set, and the double stored at the same index does not show through
    // it.
    EXPECT_EQ(event.getIdArg(3), 0);
    EXPECT_EQ(event.getDoubleArg(4), 0.0);

    QDSmartPtr<QDObject> payload(new QDEvent());
    event.setPayload(payload);
    event.setData(payload);
    // Three holders: the local pointer, the event's payload and the event's data.
    EXPECT_EQ(payload.getRefCount(), 3);
    EXPECT_EQ(event.getData().get(), payload.get());

    event.setType(4);
    event.setCategory(5);
    event.setQueueMode(3);
    event.setTargetId(77);
    event.clear();
    EXPECT_EQ(event.getType(), 0);
    EXPECT_EQ(event.getCategory(), 1);
    EXPECT_EQ(event.getQueueMode(), 0);
    EXPECT_EQ(event.getTargetId(), 0);
    EXPECT_EQ(event.getIntArg(7), 0);
    EXPECT_EQ(event.getDoubleArg(3), 0.0);
    // Clearing drops both of the event's references, 3 - 2 = 1, so a pooled event does not keep
    // objects alive after its release.
    EXPECT_EQ(payload.getRefCount(), 1);
    EXPECT_TRUE(event.getPayload().isEmpty());

    event.setType(9);
    // The clone comes back as a raw pointer that the caller must delete, hence the unique_ptr.
    std::unique_ptr<QDObject> clone(event.clone());
    auto* cloned = dynamic_cast<QDEvent*>(clone.get());
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(cloned->getType(), 0); // nothing is copied
}

TEST(QDEvent, CompletionCarriesPointerSizedValues)
{
    struct Report {
        void* user = nullptr;
        int64_t words[4] = {};
        int32_t result = 0;
    };
    // Static, so that the lambda can write to it without a capture; only a lambda without captures
    // converts to a plain function pointer.
    static Report report;
    const auto callback = [](void* user, int64_t w1, int64_t w2, int64_t w3, int64_t w4, int32_t result) {
        report = Report{user, {w1, w2, w3, w4}, result};
    };
    QDEvent event;
    EXPECT_FALSE(event.reportCompletion(1)); // no callback: nothing called
    int owner = 0;
    // Needs more than 32 bits: a word narrowed on the way would come back as 0x9ABCDEF0 and fail
    // the comparison.
    const int64_t rendererId = 0x123456789ABCDEF0LL;
    event.setCompletion(callback, &owner, rendererId, -2, 3, 4);
    // The user pointer and the four words are fixed when the completion is set; only the result is
    // supplied at the time of the report.
    EXPECT_TRUE(event.reportCompletion(14));
    EXPECT_EQ(report.user, &owner);
    EXPECT_EQ(report.words[0], rendererId);
    EXPECT_EQ(report.words[1], -2);
    EXPECT_EQ(report.result, 14);
    event.clear();
    EXPECT_EQ(event.getCompletionCallback(), nullptr);
    EXPECT_EQ(event.getCompletionWord(0), 0);
}

TEST(QDEventManagerPool, ObtainAndReleaseLastInFirstOut)
{
    QDEventManager hub;
    EXPECT_STREQ(hub.getClassName(), "QDEventManager");
    EXPECT_EQ(hub.obtainEvent(), nullptr); // inactive
    hub.setActive(true);
    std::vector<QDEvent*> all;
    // Draining until null measures the pool's size and leaves it empty for the next step.
    for (QDEvent* e = hub.obtainEvent(); e != nullptr; e = hub.obtainEvent())
        all.push_back(e);
    EXPECT_EQ(all.size(), 512u);
    EXPECT_TRUE(hub.hasEventsInUse());

    QDEvent* some = all[100];
    some->setType(12);
    some->setDoubleArg(0, 1.5);
    // The pool is empty at this point, so this is the only event the next obtain can hand out.
    hub.releaseEvent(some);
    QDEvent* again = hub.obtainEvent();
    EXPECT_EQ(again, some);
    EXPECT_EQ(again->getType(), 0); // handed out clear
    EXPECT_EQ(again->getDoubleArg(0), 0.0);

    hub.releaseEvent(nullptr);
    // `again` is the same pointer as all[100], so this loop releases each event exactly once.
    for (QDEvent* e : all)
        hub.releaseEvent(e);
    hub.releaseEvent(all[0]); // released twice: ignored
    EXPECT_FALSE(hub.hasEventsInUse());
    // Exactly 512: the null and the second release of all[0] added nothing to the free list.
    EXPECT_EQ(hub.getFreeEventCount(), 512);
}

TEST(QDEventManagerPool, ForeignAndRepeatedPostsAreRefused)
{
    QDEventManager hub;
    hub.addCategory(4);
    hub.setActive(true);
    QDEvent foreign;
    // postEvents takes a count and the address of the first event pointer, so even a single event
    // needs a pointer variable.
    QDEvent* foreignPointer = &foreign;
    EXPECT_FALSE(hub.postEvents(4, 1, &foreignPointer));
    hub.releaseEvent(&foreign);
    // The foreign event lives on this stack. Had the hub taken it in, the count would be 513 and
    // the pool would later hand out a dead object.
    EXPECT_EQ(hub.getFreeEventCount(), 512);
    EXPECT_EQ(hub.getQueuedEventCount(4), 0);

    QDEvent* event = hub.obtainEvent();
    EXPECT_TRUE(hub.postEvents(4, 1, &event));
    EXPECT_FALSE(hub.postEvents(4, 1, &event)); // already queued
    hub.releaseEvent(event);                    // queued: not the poster's to release
    EXPECT_EQ(hub.getQueuedEventCount(4), 1);
    EXPECT_EQ(hub.getFreeEventCount(), 511);

    QDEvent* other = hub.obtainEvent();
    // Obtaining `other` left 510 events free and the refused post gives it back, making 511. The
    // poster must not release or reuse an event after such a refusal.
    EXPECT_FALSE(hub.postEvents(9, 1, &other)); // a category never added: back to the pool
    EXPECT_EQ(hub.getFreeEventCount(), 511);
    // A post of no events is accepted with a null array; EventThread uses this form to wake a
    // waiting thread.
    EXPECT_TRUE(hub.postEvents(4, 0, nullptr));
}

TEST(QDEventManagerPool, InactiveHubDropsPostsAndActivationFlushes)
{
    QDEventManager hub;
    hub.addCategory(5);
    hub.setActive(true);
    QDEvent* kept = hub.obtainEvent();
    QDEvent* dropped = hub.obtainEvent();
    ASSERT_TRUE(hub.postEvents(5, 1, &kept));
    EXPECT_EQ(hub.getQueuedEventCount(5), 1);
    hub.setActive(false); // flushes the queue back into the pool
    EXPECT_EQ(hub.getQueuedEventCount(5), 0);
    // Two events were out, leaving 510 free. Deactivation returned `kept` (511) and this refused
    // post returns `dropped` (512).
    EXPECT_FALSE(hub.postEvents(5, 1, &dropped));
    EXPECT_EQ(hub.getFreeEventCount(), 512);
    // Refused because the hub is inactive, not because the pool is short: all 512 events are free.
    EXPECT_EQ(hub.obtainEvent(), nullptr);
}

namespace {

// The arguments of one EventHub::post call, without the category.
struct Post {
    int32_t mode;
    int64_t target;
    int32_t type;
    int64_t tag;
};

struct QueueModeCase {
    const char* name;
    std::vector<Post> posts;
    std::vector<int64_t> delivered; // tags in delivery order
    // Counts both events replaced by a later one and events removed by a mode-4 post; it enters
    // the free-count check made before processing.
    int32_t returnedAtPost;         // events sent back to the pool by the posts themselves
};

// Two cases traced by tag. Modes 2 and 3 mixed: [1], [1 2], then 3 goes behind the ordered event
// at the front, [1 3 2], and 4 behind that, [1 3 4 2]. The mode-4 case: [1 2], then 3 sends 2
// back, [1 3]; 4 and 5 join, and 6 sends both back, leaving [1 3 6] with three events returned.
const QueueModeCase kQueueModeCases[] = {
    {"default mode: same target and type replaces", {{0, kUnknownTarget, 7, 1}, {0, kUnknownTarget, 7, 2}}, {2}, 1},
    {"replacement keeps the replaced event's place",
     {{0, kUnknownTarget, 7, 1}, {0, 2002, 7, 2}, {0, kUnknownTarget, 7, 3}},
     {3, 2},
     1},
    {"target 0 never replaces", {{0, 0, 7, 1}, {0, 0, 7, 2}}, {1, 2}, 0},
    {"another type is not replaced", {{0, kUnknownTarget, 7, 1}, {0, kUnknownTarget, 8, 2}}, {1, 2}, 0},
    {"modes 1 and 5 coalesce like the default", {{1, kUnknownTarget, 7, 1}, {5, kUnknownTarget, 7, 2}}, {2}, 1},
    {"the replaced event's mode does not matter", {{3, kUnknownTarget, 7, 1}, {0, kUnknownTarget, 7, 2}}, {2}, 1},
    {"ordered events run first in posting order", {{3, 0, 7, 1}, {0, 0, 7, 2}, {3, 0, 7, 3}}, {1, 3, 2}, 0},
    {"mode 2 after default events only joins the back", {{0, 0, 1, 1}, {0, 0, 2, 2}, {2, 0, 3, 3}}, {1, 2, 3}, 0},
    {"mode 2 counts behind mode 3 and the reverse",
     {{3, 0, 1, 1}, {0, 0, 2, 2}, {2, 0, 3, 3}, {3, 0, 4, 4}},
     {1, 3, 4, 2},
     0},
    {"ordered events queue behind a mode-4 event", {{4, 0, 1, 1}, {0, 0, 2, 2}, {3, 0, 3, 3}}, {1, 3, 2}, 0},
    {"mode 4 returns every other event and keeps mode-4 order",
     {{4, 0, 1, 1}, {0, 0, 2, 2}, {4, 0, 3, 3}, {3, 0, 4, 4}, {0, kUnknownTarget, 5, 5}, {4, 0, 6, 6}},
     {1, 3, 6},
     3},
    {"a default event can replace a queued mode-4 event",
     {{4, kUnknownTarget, 1, 1}, {0, kUnknownTarget, 1, 2}},
     {2},
     1},
};

} // namespace

TEST_F(EventHub, EveryQueueModeCase)
{
    for (const QueueModeCase& c : kQueueModeCases) {
        // All cases share the fixture's handler and hub, so the record is emptied here and the
        // full pool is checked at the end of each round.
        handler_.delivered.clear();
        for (const Post& p : c.posts)
            post(4, p.mode, p.target, p.type, p.tag);
        // Each post takes one event out and each replaced or removed one comes back at once. For
        // the mode-4 case that is 512 - 6 + 3 = 509.
        EXPECT_EQ(hub_.getFreeEventCount(), 512 - static_cast<int32_t>(c.posts.size()) + c.returnedAtPost) << c.name;
        EXPECT_EQ(hub_.processEvents(4, false), QDEventManager::kProcessedAll) << c.name;
        EXPECT_EQ(handler_.delivered, c.delivered) << c.name;
        EXPECT_EQ(hub_.getFreeEventCount(), 512) << c.name;
    }
}

TEST_F(EventHub, ReplacedEventGoesBackClear)
{
    QDEvent* first = post(4, 0, kUnknownTarget, 7, 1);
    ASSERT_NE(first, nullptr);
    first = nullptr; // the hub owns it again once it is replaced
    post(4, 0, kUnknownTarget, 7, 2);
    QDEvent* recycled = hub_.obtainEvent(); // the event released most recently: the replaced one
    ASSERT_NE(recycled, nullptr);
    EXPECT_EQ(recycled->getType(), 0);
    EXPECT_EQ(recycled->getTargetId(), 0);
    EXPECT_EQ(recycled->getIntArg(0), 0);
    // Obtained but never posted, so it is still this test's to give back.
    hub_.releaseEvent(recycled);
}

TEST_F(EventHub, TargetIdChoosesTheHandler)
{
    RecordingHandler other;
    hub_.addHandler(&other);
    hub_.addHandler(&other); // registered once
    EXPECT_EQ(hub_.findHandler(other.getUniqueId(), true), &other);
    EXPECT_EQ(hub_.findHandler(12345, false), nullptr);

    // Mode 3 keeps all three events and their posting order, so the tags show both who was reached
    // and when.
    post(4, 3, other.getUniqueId(), 1, 10);
    post(4, 3, 0, 1, 20);              // every registered handler
    post(4, 3, kUnknownTarget, 1, 30); // unknown: every registered handler
    hub_.processEvents(4, false);
    EXPECT_EQ(other.delivered, (std::vector<int64_t>{10, 20, 30}));
    // Tag 10 is missing here because its target matched the other handler's id.
    EXPECT_EQ(handler_.delivered, (std::vector<int64_t>{20, 30}));

    hub_.removeHandler(other.getUniqueId());
    hub_.removeHandler(handler_.getUniqueId());
    EXPECT_EQ(hub_.findHandler(other.getUniqueId(), true), nullptr);
    // With nobody to deliver to, the event must still count as processed and return to the pool,
    // or it would stay queued for good.
    post(4, 3, 0, 1, 40); // no handler at all: done
    EXPECT_EQ(hub_.processEvents(4, false), QDEventManager::kProcessedAll);
    EXPECT_EQ(hub_.getFreeEventCount(), 512);
}

TEST_F(EventHub, AnEventAnswered3IsRedeliveredOnTheNextCallOnly)
{
    int calls = 0;
    handler_.answerFor = [&](QDEvent* event) {
        if (event->getIntArg(0) != 1)
            return 1;
        // Only the event tagged 1 advances the counter, so its first and second deliveries ask for
        // a retry and its third is accepted.
        return ++calls <= 2 ? 3 : 1; // 3, 3, then 1
    };
    post(5, 3, 0, 1, 1);
    post(5, 3, 0, 1, 2);

    // One call offers each queued event once. Event 1 is put back for a later call instead of
    // being retried on the spot, and it does not block event 2 behind it.
    EXPECT_EQ(hub_.processEvents(5, false), QDEventManager::kRequeued);
    EXPECT_EQ(handler_.delivered, (std::vector<int64_t>{1, 2})); // once each; 2 was behind 1
    EXPECT_EQ(hub_.getQueuedEventCount(5), 1);

    // Serves the same category-5 queue: this is the second delivery of event 1, which asks for a
    // retry again.
    EXPECT_EQ(hub_.processEventThread(), QDEventManager::kRequeued);
    EXPECT_EQ(handler_.delivered, (std::vector<int64_t>{1, 2, 1}));

    EXPECT_EQ(hub_.processEvents(5, false), QDEventManager::kProcessedAll);
    EXPECT_EQ(handler_.delivered, (std::vector<int64_t>{1, 2, 1, 1}));
    EXPECT_EQ(hub_.getQueuedEventCount(5), 0);
    EXPECT_EQ(hub_.getFreeEventCount(), 512);
}

TEST_F(EventHub, ARetriedEventKeepsItsPlaceAgainstLaterPosts)
{
    handler_.answerFor = [](QDEvent* event) { return event->getIntArg(0) == 1 ? 3 : 1; };
    post(5, 3, 0, 1, 1);
    // Event 1 is delivered, answered with 3 and stays queued.
    hub_.processEvents(5, false);
    post(5, 3, 0, 1, 2); // ordered: behind the waiting event
    handler_.answerFor = nullptr;
    hub_.processEvents(5, false);
    // The first 1 is the refused delivery. The retry comes before 2 because the waiting event kept
    // the front of the queue.
    EXPECT_EQ(handler_.delivered, (std::vector<int64_t>{1, 1, 2}));
}

TEST_F(EventHub, QueuesAreClearedAndFlushed)
{
    post(4, 3, 0, 1, 1);
    post(5, 3, 0, 1, 2);
    hub_.clearQueues();
    EXPECT_EQ(hub_.getQueuedEventCount(4), 0);
    EXPECT_EQ(hub_.getQueuedEventCount(5), 0);
    post(4, 3, 0, 1, 3);
    hub_.flushQueues();
    // All three events are back, including the two removed by clearQueues, so both calls recycle
    // what they drop and neither delivers it.
    EXPECT_EQ(hub_.getFreeEventCount(), 512);
    EXPECT_TRUE(handler_.delivered.empty());
}

TEST_F(EventHub, WaitingOnAnEmptyQueueEndsAfterTheWait)
{
    const auto start = Clock::now();
    EXPECT_EQ(hub_.processEvents(5, true), QDEventManager::kProcessedAll);
    const double waited = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(waited, 0.2);
    // A loose upper bound, so that a slow machine does not fail the test while an endless wait
    // still would.
    EXPECT_LT(waited, 10.0);

    EXPECT_TRUE(hub_.postEvents(5, 0, nullptr)); // an empty post still wakes the category-5 thread
    const auto woken = Clock::now();
    // The wake-up was posted before this wait began, so it has to be remembered; if it were lost,
    // the call would last the full wait of at least 0.2 seconds measured above.
    EXPECT_EQ(hub_.processEvents(5, true), QDEventManager::kProcessedAll);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - woken).count(), 0.2);
}

TEST(QDEventHandler, ThreadMessagesByPriorityValueWithoutDuplicates)
{
    RecordingHandler parent;
    parent.forwardSignals = false; // keep the messages queued
    RecordingHandler child(&parent);
    EXPECT_EQ(child.getParent(), &parent);
    EXPECT_EQ(parent.getChildCount(), 1);

    // A new message goes directly behind the message nearest the back with a greater priority value,
    // or to the back when there is none.
    child.postThreadMessage(1, 5, 5); // [1]
    child.postThreadMessage(2, 5, 0); // behind 1: [1 2]
    child.postThreadMessage(3, 5, 1); // behind 1: [1 3 2]
    child.postThreadMessage(4, 5, 0); // behind 3: [1 3 4 2]
    child.postThreadMessage(5, 5, 7); // nothing greater: the back [1 3 4 2 5]
    child.postThreadMessage(3, 5, 1); // identical to a queued one: not added, but still signalled
    EXPECT_EQ(child.getThreadMessageCount(), 5);
    // Six posts give six signals although only five messages were stored: the duplicate still
    // wakes the thread.
    EXPECT_EQ(parent.signals.load(), 6);

    child.postThreadMessage(9, 4, 0); // another category stays for its own thread
    // Called on the parent, which walks down to the child. Only category 5 runs, so message 9
    // remains and is the one counted afterwards.
    parent.processThreadMessages(5);  // covers the children
    EXPECT_EQ(child.messages, (std::vector<int32_t>{1, 3, 4, 2, 5}));
    EXPECT_EQ(child.getThreadMessageCount(), 1);
    parent.processThreadMessages(4);
    EXPECT_EQ(child.messages, (std::vector<int32_t>{1, 3, 4, 2, 5, 9}));
}

TEST(QDEventHandler, ARootHandlerRunsItsMessagesAtOnce)
{
    RecordingHandler root;
    // There is no parent to pass the signal to, so the message is handled on the calling thread
    // before this call returns.
    root.postThreadMessage(7, 2, 0);
    EXPECT_EQ(root.messages, (std::vector<int32_t>{7}));
    EXPECT_EQ(root.getThreadMessageCount(), 0);
}

TEST(QDEventHandler, ChildrenJoinAndLeave)
{
    RecordingHandler parent;
    parent.answerFor = nullptr;
    auto first = std::make_unique<RecordingHandler>(&parent);
    auto second = std::make_unique<RecordingHandler>(&parent);
    first->answerFor = [](QDEvent*) { return 3; };
    QDEvent event;
    event.setIntArg(0, 5);
    // The qualified call skips RecordingHandler's override, which would record the event itself
    // and never reach the children. The first child's 3 decides the result, yet the second child
    // is still offered the event.
    EXPECT_EQ(parent.QDEventHandler::handleEvent(&event), 3); // the base offers it to every child
    EXPECT_EQ(second->delivered, (std::vector<int64_t>{5}));

    EXPECT_TRUE(parent.removeChild(first.get()));
    EXPECT_FALSE(parent.removeChild(first.get()));
    EXPECT_EQ(first->getParent(), nullptr);
    // Only the second child is left and it answers 1.
    EXPECT_EQ(parent.QDEventHandler::handleEvent(&event), 1);
    second.reset(); // leaves its parent
    EXPECT_EQ(parent.getChildCount(), 0);

    auto orphanParent = std::make_unique<RecordingHandler>();
    RecordingHandler orphan(orphanParent.get());
    // The parent dies before its child here. The link must be cleared, because the child's
    // destructor later calls detachFromParent and would otherwise follow a dangling pointer.
    orphanParent.reset(); // clears the child's parent link
    EXPECT_EQ(orphan.getParent(), nullptr);
}

TEST_F(EventHub, ProcessingRunsTheCategorysThreadMessages)
{
    // The hub is itself a handler and can be the root of a tree. No events are queued in this
    // test; processing a category runs its messages all the same.
    RecordingHandler child(&hub_);
    child.postThreadMessage(11, 4, 0);
    child.postThreadMessage(12, 5, 0);
    hub_.processEvents(4, false);
    EXPECT_EQ(child.messages, (std::vector<int32_t>{11}));
    hub_.processEvents(5, false);
    EXPECT_EQ(child.messages, (std::vector<int32_t>{11, 12}));
}

namespace {

// The render engine's pattern: a thread serving category 5, woken by an empty post to stop.
class EventThread : public QDThread {
public:
    explicit EventThread(QDEventManager& hub) : hub_(hub) {}
    void run() override
    {
        // The stop flag is read between calls only, so stopping promptly depends on the wait
        // inside processEvents being cut short.
        while (!isStopRequested()) {
            if (hub_.processEvents(5, true) == QDEventManager::kRequeued)
                sleepSeconds(0.01);
        }
    }
    void signalStop() override
    {
        // The flag must be set before the wake-up. In the reverse order the thread could wake, see
        // no stop request and go back to waiting.
        QDThread::signalStop();
        hub_.postEvents(5, 0, nullptr);
    }

private:
    // Not owned; the hub must outlive the running thread.
    QDEventManager& hub_;
};

struct Tagged {
    int32_t poster;
    int32_t sequence;
    int32_t mode;
};

} // namespace

// Four threads post while the owner processes: ordered events of one poster arrive in posting order
// and none is lost; coalesced events of one poster never arrive older after newer.
TEST(QDEventManagerThreaded, FourPostersAndAProcessingOwner)
{
    constexpr int kPosters = 4;
    constexpr int kPostsEach = 1500;
    QDEventManager hub;
    hub.addCategory(4);
    RecordingHandler sink;
    // One list per poster, indexed by event argument 1. Deliveries happen only on the thread that
    // calls processEvents, so the lists need no lock of their own.
    std::vector<std::vector<Tagged>> received(kPosters);
    sink.answerFor = [&](QDEvent* event) {
        const auto poster = static_cast<int32_t>(event->getIntArg(1));
        received[poster].push_back({poster, static_cast<int32_t>(event->getIntArg(2)), event->getQueueMode()});
        return 1;
    };
    hub.addHandler(&sink);
    hub.setActive(true);

    std::atomic<int32_t> postersDone{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        // `p` is copied because the loop changes it while the threads run. The rest is captured by
        // reference and outlives the threads, which are joined below.
        posters.emplace_back([&, p] {
            for (int i = 0; i < kPostsEach; ++i) {
                QDEvent* event = nullptr;
                // 6000 posts share 512 events, so a poster can find the pool empty and has to
                // yield until processing or a replacement frees one.
                while ((event = hub.obtainEvent()) == nullptr)
                    std::this_thread::yield();
                const bool ordered = (i % 3) != 0;
                event->setQueueMode(ordered ? 3 : 0);
                event->setType(1);
                // Each poster has its own target, so a default event replaces only an older one
                // from the same poster. Target 0 is for the ordered events.
                event->setTargetId(ordered ? 0 : 5000 + p); // coalesced per poster
                event->setIntArg(1, p);
                event->setIntArg(2, i);
                hub.postEvents(4, 1, &event);
            }
            postersDone.fetch_add(1);
        });
    }
    while (postersDone.load() < kPosters)
        hub.processEvents(4, false);
    // A last pass: events may have been posted after the loop's final processEvents call went
    // through the queue but before the last poster reported itself done.
    hub.processEvents(4, false);
    for (auto& thread : posters)
        thread.join();

    for (int p = 0; p < kPosters; ++p) {
        // The two kinds are followed separately because ordered events overtake default ones:
        // sequence 3 may well arrive after 4 and 5.
        int32_t lastOrdered = -1;
        int32_t lastCoalesced = -1;
        int32_t ordered = 0;
        for (const Tagged& t : received[p]) {
            if (t.mode == 3) {
                EXPECT_GT(t.sequence, lastOrdered);
                lastOrdered = t.sequence;
                ++ordered;
            } else {
                EXPECT_GT(t.sequence, lastCoalesced);
                lastCoalesced = t.sequence;
            }
        }
        // Every third index starting at 0 is coalesced: (1500 + 2) / 3 = 500, which leaves 1000
        // ordered events, none of them lost.
        EXPECT_EQ(ordered, kPostsEach - (kPostsEach + 2) / 3) << "poster " << p;
        // The last multiple of 3 below 1500 is (1499 / 3) * 3 = 1497. Earlier ones may have been
        // replaced, but nothing replaces this one.
        EXPECT_EQ(lastCoalesced, ((kPostsEach - 1) / 3) * 3) << "poster " << p; // the newest one arrives
    }
    EXPECT_EQ(hub.getFreeEventCount(), 512);
}

TEST(QDEventManagerThreaded, EventThreadServesCategory5AndStopsAtOnce)
{
    QDEventManager hub;
    hub.addCategory(5);
    RecordingHandler sink;
    std::atomic<int32_t> handled{0};
    sink.answerFor = [&](QDEvent*) {
        handled.fetch_add(1);
        return 1;
    };
    hub.addHandler(&sink);
    hub.setActive(true);
    // Declared after the hub and the sink, so it is destroyed before the objects its loop uses.
    EventThread thread(hub);
    ASSERT_TRUE(thread.start());
    for (int i = 0; i < 100; ++i) {
        QDEvent* event = nullptr;
        while ((event = hub.obtainEvent()) == nullptr)
            std::this_thread::yield();
        event->setQueueMode(3);
        hub.postEvents(5, 1, &event);
    }
    // A time limit turns a lost event into a failed count instead of a hang.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (handled.load() < 100 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(handled.load(), 100);
    EXPECT_TRUE(thread.stop(30.0));
}

// Children come and go while the audio-side walk over the tree runs on another thread.
// A handler that counts the deliveries it was given before its own constructor had finished.
class LateBuiltHandler : public QDEventHandler {
public:
    // kJoinWhenAttached only records the parent. The handler joins the children when
    // attachToParent is called, which has to wait until construction is complete.
    LateBuiltHandler(QDEventHandler* parent, std::atomic<int32_t>& halfBuilt)
        : QDEventHandler(parent, kJoinWhenAttached), halfBuilt_(halfBuilt)
    {
        // Allocated in the constructor body on purpose: a delivery that came before this point
        // would have no counter to use.
        deliveries_ = std::make_unique<std::atomic<int32_t>>(0);
        // Set last, so handleEvent can tell a finished handler from one still under construction.
        built_.store(true);
    }
    // Runs before the members are destroyed, so a walk on another thread cannot reach a counter
    // that is already gone.
    ~LateBuiltHandler() override { detachFromParent(); }
    void reset() override {}
    int32_t handleEvent(QDEvent*) override
    {
        if (!built_.load())
            halfBuilt_.fetch_add(1);
        else
            deliveries_->fetch_add(1);
        return 1;
    }
    void handleThreadMessage(int32_t) override {}
    int32_t deliveries() const { return deliveries_->load(); }

private:
    std::atomic<int32_t>& halfBuilt_;
    std::unique_ptr<std::atomic<int32_t>> deliveries_;
    std::atomic<bool> built_{false};
};

// Waits, with a generous bound, until a walk has delivered to the handler.
void waitForAWalk(const RecordingHandler&, const LateBuiltHandler& handler)
{
    // The bound keeps a handler that no walk ever reaches from hanging the test; it then shows up
    // in the `reached` count.
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (handler.deliveries() == 0 && Clock::now() < until)
        std::this_thread::yield();
}

TEST(QDEventHandlerThreaded, AHandlerIsWalkedOnlyOnceAttached)
{
    RecordingHandler parent;
    std::atomic<int32_t> halfBuilt{0};
    {
        LateBuiltHandler handler(&parent, halfBuilt);
        EXPECT_EQ(parent.getChildCount(), 0); // recorded its parent, not yet among the children
        EXPECT_EQ(handler.getParent(), &parent);
        handler.attachToParent();
        handler.attachToParent(); // once only
        EXPECT_EQ(parent.getChildCount(), 1);
    }
    EXPECT_EQ(parent.getChildCount(), 0);

    // Handlers made and attached while another thread walks the parent are never reached half-built.
    std::atomic<bool> stop{false};
    // Calls the base version directly so that the walk goes to the children and not to the
    // recording override. The one event is used by this thread alone.
    std::thread walker([&] {
        QDEvent event;
        while (!stop.load())
            parent.QDEventHandler::handleEvent(&event);
    });
    int32_t reached = 0;
    for (int32_t round = 0; round < 200; ++round) {
        // Built, attached, walked and destroyed in each round while the walker keeps running, so
        // joining and leaving both happen in the middle of walks.
        auto handler = std::make_unique<LateBuiltHandler>(&parent, halfBuilt);
        handler->attachToParent();
        waitForAWalk(parent, *handler);
        reached += handler->deliveries() > 0 ? 1 : 0;
    }
    stop.store(true);
    walker.join();
    EXPECT_EQ(halfBuilt.load(), 0);
    EXPECT_EQ(reached, 200);
}

TEST(QDEventManagerThreaded, ChildrenChangeDuringWalks)
{
    QDEventManager hub;
    hub.addCategory(4);
    hub.setActive(true);
    // Sits between the hub and the short-lived handlers, so the walk started by processEvents has
    // to go down two levels to reach them.
    RecordingHandler manager(&hub);
    std::atomic<bool> stop{false};
    std::thread walker([&] {
        while (!stop.load())
            hub.processEvents(4, false);
    });
    for (int round = 0; round < 300; ++round) {
        auto a = std::make_unique<RecordingHandler>(&manager);
        auto b = std::make_unique<RecordingHandler>(&manager);
        a->postThreadMessage(round, 4, 0);
        b->postThreadMessage(round, 4, 1);
        // In even rounds `a` is removed explicitly and its destructor then finds no parent; in odd
        // rounds the destructor does the removal. Both routes run against the walker.
        if (round % 2 == 0)
            manager.removeChild(a.get());
        std::this_thread::yield();
    }
    stop.store(true);
    walker.join();
    // Whether a message runs before its handler dies depends on timing, so only the number of
    // remaining children is checked.
    EXPECT_EQ(manager.getChildCount(), 0);
}
