// Undo history driven by scripts: each script runs begin/end/memo/undo/redo steps against a model whose
// state is a stack of applied changes, so a memo toggled out of order is caught, and the table then
// checks both stacks, the model, the clean state and the menu texts.
#include "QDTransactionManager.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace quendra;

namespace {

// The document: the changes applied so far, in order. Undoing must remove exactly the newest change.
struct Model {
    std::vector<int> applied;
    // Counts toggles that tried to take back a change other than the newest; such a toggle leaves
    // applied as it was.
    int outOfOrder = 0;

    int sum() const
    {
        int total = 0;
        for (int v : applied)
            total += v;
        return total;
    }
};

// A change of the model: state true means applied, so the next toggle takes it back.
class StackMemo : public QDTransactionMemo {
public:
    // Starts in state true because a script applies the change itself before it adds the memo, so
    // the first toggle is an undo. The memo keeps a reference, so the model must outlive every
    // toggle.
    StackMemo(Model& model, int value) : QDTransactionMemo(true), model_(model), value_(value) {}

    bool toggle() override
    {
        // The state decides the direction. Taking back requires this memo's value on top: with
        // applied {1, 2}, a toggle of the memo for 1 counts as out of order and removes nothing.
        if (getState()) {
            if (model_.applied.empty() || model_.applied.back() != value_)
                ++model_.outOfOrder;
            else
                model_.applied.pop_back();
        } else {
            model_.applied.push_back(value_);
        }
        // Flips even after a mismatch, so the state follows the number of toggles and not the
        // model.
        setState(!getState());
        return getState();
    }

private:
    Model& model_;
    int value_;
};

QDSmartPtr<QDString> text(const char* t) { return QDSmartPtr<QDString>(new QDString(t)); }

// Runs a script of blank-separated steps:
//   B:name begin (B alone: unnamed)   M<n> apply n to the model and add its memo   E end   C cancel
//   U undo   R redo   T toggle   D discard last   V revert last   L<n> depth limit   S set clean
//   H clear history
void runScript(QDTransactionManager& manager, Model& model, const std::string& script)
{
    // Extraction splits at blanks, so a step and its argument are one word and a transaction name
    // cannot hold a blank.
    std::istringstream steps(script);
    std::string step;
    while (steps >> step) {
        const std::string arg = step.size() > 1 ? step.substr(1) : std::string();
        switch (step[0]) {
        case 'B':
            // For B:Move arg is ":Move", and substr(1) drops the colon. A bare B passes an empty
            // pointer in place of a name.
            manager.beginTransaction(arg.size() > 1 ? text(arg.substr(1).c_str()) : QDSmartPtr<QDString>());
            break;
        case 'M':
            // The change is made here, not by the manager, so it stays in the model even if the
            // memo finds no transaction: the script M5 ends with a sum of 5 and nothing to undo.
            model.applied.push_back(std::stoi(arg));
            manager.addMemo(QDSmartPtr<QDTransactionMemo>(new StackMemo(model, std::stoi(arg))));
            break;
        case 'E':
            manager.endTransaction();
            break;
        case 'C':
            manager.cancelTransaction();
            break;
        case 'U':
            manager.undo();
            break;
        case 'R':
            manager.redo();
            break;
        case 'T':
            manager.toggle();
            break;
        case 'D':
            manager.discardLastTransaction();
            break;
        case 'V':
            manager.revertLastTransaction();
            break;
        case 'L':
            manager.setMaxDepth(std::stoi(arg));
            break;
        case 'S':
            manager.setCleanState();
            break;
        case 'H':
            manager.clearHistory();
            break;
        default:
            // FAIL returns from runScript, which must therefore return void; the calling test goes
            // on with its own checks.
            FAIL() << "unknown step " << step;
        }
    }
}

struct Scenario {
    // Also becomes the test's name, so two scenarios must not differ in punctuation alone.
    const char* what;
    const char* script;
    int undoDepth;
    int redoDepth;
    int modelSum;
    bool clean;
    // The undo depth at which the model counts as clean, or -1 if there is none. In every row
    // clean is true exactly when undoDepth equals this value.
    int cleanDepth;
    const char* undoText;
    const char* redoText;
};

// An action after an undo drops both stacks: in a, b, undo, c with the values 1, 2 and 4 the model
// ends as {1, 4}, sum 5, with c alone to undo. If S marked the state after a, that state becomes
// depth 0; if not, the clean depth is -1. Discard and revert differ in the model: after 1 and 2,
// discard leaves 3 and moves a clean depth of 2 down to 1, while revert leaves 1 and loses it.
const Scenario kScenarios[] = {
    {"one transaction", "B:Move M5 E", 1, 0, 5, false, 0, "Undo Move", "Redo "},
    {"toggle after an end undoes", "B:Move M5 E T", 0, 1, 0, true, 0, "Undo ", "Redo Move"},
    {"toggle after an undo redoes", "B:Move M5 E U T", 1, 0, 5, false, 0, "Undo Move", "Redo "},
    {"unnamed transaction", "B M5 E", 1, 0, 5, false, 0, "Undo ", "Redo "},
    {"empty transaction dropped", "B:Nothing E", 0, 0, 0, true, 0, "Undo ", "Redo "},
    {"nested begin keeps one entry", "B:Outer B:Inner M1 M2 E E", 1, 0, 3, false, 0, "Undo Outer", "Redo "},
    {"nested undo takes back every memo, last first", "B:Outer B:Inner M1 M2 E M4 E U", 0, 1, 0, true, 0, "Undo ",
     "Redo Outer"},
    {"redo applies memos first to last", "B:a M1 M2 M3 E U R", 1, 0, 6, false, 0, "Undo a", "Redo "},
    {"memo after the end joins the last transaction", "B:a M1 E M2 U", 0, 1, 0, true, 0, "Undo ", "Redo a"},
    {"memo without any transaction is dropped", "M5", 0, 0, 5, true, 0, "Undo ", "Redo "},
    {"stacks are newest first", "B:a M1 E B:b M2 E U", 1, 1, 1, false, 0, "Undo a", "Redo b"},
    {"new action after an undo clears both stacks", "B:a M1 E B:b M2 E U B:c M4 E", 1, 0, 5, false, -1, "Undo c",
     "Redo "},
    {"new action after undoing to the clean state", "B:a M1 E S B:b M2 E U B:c M4 E", 1, 0, 5, false, 0, "Undo c",
     "Redo "},
    {"depth limit trims the oldest and loses the clean depth", "L2 B:a M1 E S B:b M2 E B:c M4 E", 2, 0, 7, false, -1,
     "Undo c", "Redo "},
    {"depth limit trims when lowered", "B:a M1 E B:b M2 E B:c M4 E L1 U", 0, 1, 3, false, -1, "Undo ", "Redo c"},
    {"negative depth limit keeps everything", "L-1 B:a M1 E B:b M2 E B:c M4 E", 3, 0, 7, false, 0, "Undo c", "Redo "},
    {"clean, undo: not clean", "B:a M1 E S U", 0, 1, 0, false, 1, "Undo ", "Redo a"},
    {"clean, undo, redo: clean again", "B:a M1 E S U R", 1, 0, 1, true, 1, "Undo a", "Redo "},
    {"discard from a clean state stays clean", "B:a M1 E B:b M2 E S D", 1, 0, 3, true, 1, "Undo a", "Redo "},
    {"discard from a state that was not clean", "B:a M1 E S B:b M2 E D", 1, 0, 3, false, -1, "Undo a", "Redo "},
    {"discard on an empty stack changes nothing", "D", 0, 0, 0, true, 0, "Undo ", "Redo "},
    {"revert undoes without keeping it for redo", "B:a M1 E B:b M2 E S V", 1, 0, 1, false, -1, "Undo a", "Redo "},
    {"revert on an empty stack changes nothing", "V", 0, 0, 0, true, 0, "Undo ", "Redo "},
    {"cancel keeps the changes and drops the entry", "B:a M1 E B:b M2 C", 1, 0, 3, false, 0, "Undo a", "Redo "},
    {"cancel of a nested transaction closes every level", "B:a B:b M1 C", 0, 0, 1, true, 0, "Undo ", "Redo "},
    {"end after cancelling an empty transaction keeps the older entry", "B:a M1 E B:b C E", 1, 0, 1, false, 0, "Undo a",
     "Redo "},
    {"end after cancelling a transaction with memos keeps the older entry", "B:a M1 E B:b M2 C E", 1, 0, 3, false, 0,
     "Undo a", "Redo "},
    {"unmatched end after a normal end changes nothing", "B:a M1 E E", 1, 0, 1, false, 0, "Undo a", "Redo "},
    {"cancel without an open transaction changes nothing", "B:a M1 E C", 1, 0, 1, false, 0, "Undo a", "Redo "},
    {"clear history from a clean state", "B:a M1 E S H", 0, 0, 1, true, 0, "Undo ", "Redo "},
    {"clear history from a state that was not clean", "B:a M1 E H", 0, 0, 1, false, -1, "Undo ", "Redo "},
    {"clear history cancels an open transaction", "B:a M1 H E", 0, 0, 1, false, -1, "Undo ", "Redo "},
    {"undo and redo on empty stacks do nothing", "U R T", 0, 0, 0, true, 0, "Undo ", "Redo "},
};

class QDTransactionScenario : public testing::TestWithParam<Scenario> {};

TEST_P(QDTransactionScenario, StacksModelAndCleanState)
{
    const Scenario& s = GetParam();
    // Built anew for each row; a new manager is clean at depth 0, which scripts without S rely on.
    QDTransactionManager manager;
    Model model;
    runScript(manager, model, s.script);

    EXPECT_EQ(manager.getUndoDepth(), s.undoDepth);
    EXPECT_EQ(manager.getRedoDepth(), s.redoDepth);
    EXPECT_EQ(model.sum(), s.modelSum);
    EXPECT_EQ(model.outOfOrder, 0) << "a memo was toggled out of order";
    EXPECT_EQ(manager.isClean(), s.clean);
    EXPECT_EQ(manager.getCleanDepth(), s.cleanDepth);
    EXPECT_STREQ(manager.getUndoText()->getText(), s.undoText);
    EXPECT_STREQ(manager.getRedoText()->getText(), s.redoText);
    EXPECT_EQ(manager.canUndo(), s.undoDepth > 0);
    EXPECT_EQ(manager.canRedo(), s.redoDepth > 0);
}

INSTANTIATE_TEST_SUITE_P(Scripts, QDTransactionScenario, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             std::string name;
                             // googletest accepts only letters, digits and underscores in a name:
                             // "clean, undo: not clean" becomes clean__undo__not_clean. The cast
                             // is needed because isalnum is undefined for negative char values.
                             for (const char* p = info.param.what; *p != 0; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(QDTransactionManager, NestedTransactionStaysOpenUntilTheLastEnd)
{
    QDTransactionManager manager;
    Model model;
    // Two begins raise the nesting to 2 and the single E lowers it to 1. M1 and M2 were added
    // inside Inner, yet belong to the one entry, which M3 then joins.
    runScript(manager, model, "B:Outer B:Inner M1 M2 E");
    EXPECT_EQ(manager.getNesting(), 1);
    EXPECT_EQ(manager.current()->getMemoCount(), 2);
    runScript(manager, model, "M3 E");
    EXPECT_EQ(manager.getNesting(), 0);
    EXPECT_EQ(manager.getUndoDepth(), 1);
    EXPECT_EQ(manager.current()->getMemoCount(), 3);
    EXPECT_TRUE(manager.lastForward());
    EXPECT_TRUE(manager.canToggle());
}

TEST(QDTransactionManager, CanToggleFollowsTheLastDirection)
{
    QDTransactionManager manager;
    Model model;
    EXPECT_FALSE(manager.canToggle());
    runScript(manager, model, "B:a M1 E");
    EXPECT_TRUE(manager.canToggle());
    runScript(manager, model, "U");
    EXPECT_FALSE(manager.lastForward());
    // After an undo, toggle would redo, so the answer is true although nothing is left to undo.
    EXPECT_TRUE(manager.canToggle());
    EXPECT_FALSE(manager.canUndo());
}

TEST(QDTransactionManager, CloneSharesTheHistory)
{
    QDTransactionManager manager;
    Model model;
    runScript(manager, model, "B:a M1 E L7");
    // clone hands over a new object as a raw QDObject pointer; the unique_ptr owns it and the cast
    // below only looks at it.
    std::unique_ptr<QDObject> copy(manager.clone());
    auto* clone = dynamic_cast<QDTransactionManager*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone->getUniqueId(), manager.getUniqueId());
    EXPECT_STREQ(clone->getClassName(), "QDTransactionManager");
    EXPECT_EQ(clone->maxDepth(), 7);
    EXPECT_EQ(clone->current().get(), manager.current().get());
    clone->undo(); // the transaction object is shared: undoing it through the clone changes the model
    EXPECT_EQ(model.sum(), 0);
    EXPECT_EQ(manager.getUndoDepth(), 1); // but the stacks themselves are the clone's own vectors
}

TEST(QDTransaction, NameIsCopiedAndMemosAreIndexed)
{
    QDTransaction transaction;
    EXPECT_TRUE(transaction.getName().isEmpty());
    // The pointer is kept so that the string can be changed after setName; had the transaction
    // kept the same object, its name would read "changed".
    QDSmartPtr<QDString> name = text("Move");
    transaction.setName(name);
    name->assignText("changed");
    EXPECT_STREQ(transaction.getName()->getText(), "Move");

    Model model;
    QDSmartPtr<QDTransactionMemo> memo(new StackMemo(model, 1));
    transaction.addMemo(memo);
    EXPECT_EQ(transaction.getMemo(0).get(), memo.get());
    // 1 is the memo count, so the first index past the end already answers an empty pointer.
    EXPECT_TRUE(transaction.getMemo(1).isEmpty());
    EXPECT_TRUE(transaction.getMemo(-1).isEmpty());
    transaction.clearMemos();
    EXPECT_EQ(transaction.getMemoCount(), 0);
}

} // namespace
