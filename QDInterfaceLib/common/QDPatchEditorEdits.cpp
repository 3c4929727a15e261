// The edits of QDPatchEditorComponent: each change of the patch as one undo step, and the operator
// parameter changes of the parameter panels.
#include "QDCommandIds.h"
#include "QDGenericPropertiesComponent.h"
#include "QDPatchAccessorProxy.h"
#include "QDPatchEditChangeLayoutMemo.h"
#include "QDPatchEditChangeNodeParamMemo.h"
#include "QDPatchEditChangePatchMemo.h"
#include "QDPatchEditorComponent.h"
#include "QDRenderEngine.h"
#include "QDRendererManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace quendra {

namespace {

// These numbers are compared with the codes that getOperatorParameterInfo delivers through
// parameterKind, so they cannot be renumbered here alone. Kind 5 carries no bytes:
// readParameterValue leaves its block empty and changeNodeParameter skips the engine call.
constexpr int32_t kRealKind = 1, kIntegerKind = 2, kEnumerationKind = 3, kBooleanKind = 4, kNoValueKind = 5,
                  kValueArrayKind = 6, kBreakpointKind = 7;

// Doubles per entry of a value array and of a breakpoint list.
int32_t entryDoubles(int32_t kind) { return kind == kBreakpointKind ? 2 : 1; }

// Packs a list as a 4-byte count followed by its doubles, the layout that setNodeParameter
// unpacks. Two breakpoints take 4 + 2 * 2 * 8 = 36 bytes. A null pointer or a negative count is
// stored as count 0, which still gives a 4-byte block, so an empty list stays distinct from a
// value that could not be read.
void putCountedDoubles(juce::MemoryBlock& block, int32_t count, const double* values, int32_t doublesPerEntry)
{
    count = values != nullptr ? std::max(count, 0) : 0;
    const size_t doubles = static_cast<size_t>(count) * static_cast<size_t>(doublesPerEntry);
    block.setSize(sizeof(int32_t) + doubles * sizeof(double), true);
    std::memcpy(block.getData(), &count, sizeof count);
    if (doubles > 0)
        std::memcpy(static_cast<char*>(block.getData()) + sizeof count, values, doubles * sizeof(double));
}

} // namespace

// The patch step shared by every edit.

bool QDPatchEditorComponent::beginPatchStep(const char* name, bool engineOpening)
{
    // A return of true leaves an undo transaction and a pending memo open, so the caller must go
    // on to endPatchStep or cancelPatchStep. A return of false opens nothing and the caller just
    // leaves. A gesture still open is closed first, so that its changes do not end up inside this
    // transaction.
    closeOpenTransaction();
    QDRenderEngine* engine = getEngine();
    if (engine == nullptr)
        return false;
    undoManager_->beginTransaction(QDSmartPtr<QDString>(new QDString(name)));
    // The patch is copied before the engine's edit opens, so the memo's first state is free of the
    // change. The same block fills the after state until endPatchStep replaces it.
    const juce::MemoryBlock before = getPatchBlock();
    pendingPatchMemo_ =
        QDSmartPtr<QDPatchEditChangePatchMemo>(new QDPatchEditChangePatchMemo(this, before, before, true));
    // addNode and deleteSelection pass false and get an engine edit only at polyphony 1; the edits
    // of routes, inputs and patch parameters pass true and ask for one whatever the polyphony.
    if (engineOpening)
        engine->beginPatchEdit(getRendererId());
    else
        openEditDirectly();
    return true;
}

// Opens the engine's edit only when the polyphony can be read and is exactly 1. With a polyphony
// of 4, or after a failed query, nothing is opened and nothing is reported; the caller still makes
// its change and commits it.
void QDPatchEditorComponent::openEditDirectly()
{
    QDRenderEngine* engine = getEngine();
    int32_t polyphony = 0;
    if (engine != nullptr && engine->getRendererPolyphony(getRendererId(), &polyphony) == QD_OK && polyphony == 1)
        engine->beginPatchEdit(getRendererId());
}

void QDPatchEditorComponent::endPatchStep(bool repaintAfter)
{
    QDRenderEngine* engine = getEngine();
    if (!pendingPatchMemo_ || engine == nullptr)
        return;
    // The order matters: the layout goes into the patch before the commit, and the after state is
    // read once the commit is made, so the memo covers both the edit and the layout stored with
    // it.
    setLayoutRiff(true, createLayoutRiff());
    engine->commitPatchEdit(getRendererId(), kCommitCrossfadeSeconds, true);
    pendingPatchMemo_->setAfterPatch(getPatchBlock());
    // The memo joins the transaction with both states filled in, and ending the transaction makes
    // it one undo step. Releasing the member marks that no patch step is pending.
    undoManager_->addMemo(pendingPatchMemo_);
    undoManager_->endTransaction();
    pendingPatchMemo_.release();
    if (repaintAfter)
        postCommandMessage(QDCommandIds::repaintView);
}

// Counterpart of endPatchStep for a step that must not be kept. changeNodeParameter calls it when
// a patch step is still pending as a parameter gesture begins, since the two must not share a
// transaction.
void QDPatchEditorComponent::cancelPatchStep()
{
    // Whatever the edit opened is committed untouched; no step is kept.
    if (QDRenderEngine* engine = getEngine())
        engine->commitPatchEdit(getRendererId(), kCommitCrossfadeSeconds, true);
    undoManager_->cancelTransaction();
    pendingPatchMemo_.release();
}

// The edits ask this before they begin a transaction, so a locked patch never leaves one open.
bool QDPatchEditorComponent::refusesEdits() { return isPatchLocked(); }

// Edits of the patch.

void QDPatchEditorComponent::addRoute(int64_t sourceId, int32_t sourcePort, int64_t destinationId,
                                      int32_t destinationPort)
{
    // A source id of 0 means that no route is being dragged. It is cleared ahead of the lock test,
    // so a refused route leaves no drag line behind.
    routeDrag_.sourceId = 0;
    if (refusesEdits())
        return;
    bool free = true;
    {
        // Finds out whether the destination input is still without a source. This has to be asked
        // before the change, because afterwards the input is connected in either case.
        const std::lock_guard<QDLocker> hold(getLock());
        if (const QDPatchAccessorProxy* accessor = getAccessor()) {
            int64_t source = 0;
            int32_t port = -1;
            if (accessor->getInputSource(destinationId, destinationPort, &source, &port) == QD_OK && source != 0)
                free = false;
        }
    }
    if (!beginPatchStep("add route", true))
        return;
    QDRenderEngine* engine = getEngine();
    const int64_t id = getRendererId();
    if (engine->addRoute(id, sourceId, sourcePort, destinationId, destinationPort) == QD_OK) {
        // The count starts at 1 for a route into a free input, and at 0 when it replaces a source,
        // since the loop counts that input anyway. With 2 inputs, one of them taken, a route into
        // the free one gives 1 + 1 = 2, which reaches the input count, so it is set to 3. With 3
        // inputs the same route gives 2 and nothing is added.
        int32_t inputs = 0, used = free ? 1 : 0;
        bool known = false;
        {
            const std::lock_guard<QDLocker> hold(getLock());
            if (const QDPatchAccessorProxy* accessor = getAccessor()) {
                known = accessor->getPortCount(destinationId, QDNetEditUiNode::kInputPort, &inputs) == QD_OK;
                for (int32_t i = 0; known && i < inputs; ++i) {
                    int64_t source = 0;
                    int32_t port = -1;
                    if (accessor->getInputSource(destinationId, i, &source, &port) == QD_OK && source != 0)
                        ++used;
                }
            }
        }
        // An operator with a variable number of inputs keeps one free input.
        if (known && used >= inputs)
            engine->setOperatorInputCount(id, destinationId, used + 1);
    }
    // The step is closed even when the engine refuses the route, because beginPatchStep has left a
    // transaction open.
    endPatchStep(false);
}

// Takes a point in view pixels, from a palette drop or the insert menu, and converts it to model
// coordinates. The z argument is ignored: the node is placed at depth 0.
void QDPatchEditorComponent::addNode(int32_t typeIndex, double x, double y, double z)
{
    juce::ignoreUnused(z);
    if (refusesEdits())
        return;
    const QD3Point point = screenToModel(getLocalBounds(), {x, y, 0.0});
    if (!beginPatchStep("add node", false))
        return;
    int64_t operatorId = 0;
    // An id of 0 counts as a failure even with QD_OK. No node is made then, but the step is still
    // closed below.
    if (getEngine()->addOperator(getRendererId(), typeIndex, nullptr, 0, &operatorId) == QD_OK && operatorId != 0) {
        QDSmartPtr<QDNetEditUiNode> node(new QDNetEditUiNode(this, getRendererId(), operatorId));
        // Position and size are set and the node is listed before endPatchStep, which takes the
        // layout that is stored with the patch.
        node->setPosition({point.x, point.y, 0.0});
        node->setSize(QDNetEditUiNode::defaultSize());
        const std::lock_guard<QDLocker> hold(getLock());
        objects_.append(node);
    }
    endPatchStep(true);
}

// Raises the operator's input count by one, from 3 to 4 for example. The present count is read
// under the lock, which is given back before the engine is called.
void QDPatchEditorComponent::addInput(const QDSmartPtr<QDNetEditUiNode>& node)
{
    if (!node || refusesEdits())
        return;
    int32_t inputs = 0;
    {
        const std::lock_guard<QDLocker> hold(getLock());
        if (const QDPatchAccessorProxy* accessor = getAccessor())
            if (accessor->getPortCount(node->getOperatorId(), QDNetEditUiNode::kInputPort, &inputs) != QD_OK)
                inputs = 0;
    }
    if (!beginPatchStep("add input", true))
        return;
    if (getEngine()->getRendererManager()->hasRenderer(getRendererId()))
        getEngine()->setOperatorInputCount(getRendererId(), node->getOperatorId(), inputs + 1);
    endPatchStep(false);
}

// Removes selected nodes and routes in one step. The input menu uses it too, after selecting the
// route to delete. The lock test comes first in the condition, so a locked patch never reaches
// beginPatchStep.
void QDPatchEditorComponent::deleteSelection()
{
    if (refusesEdits() || !beginPatchStep("delete selection", false))
        return;
    QDRenderEngine* engine = getEngine();
    const int64_t id = getRendererId();
    ObjectList listed;
    {
        const std::lock_guard<QDLocker> hold(getLock());
        // The loop walks a copy of the selection, so the lock is not held while the engine removes
        // operators or disconnects inputs.
        listed = selection_;
    }
    for (int32_t i = 0; i < listed.size(); ++i) {
        const QDSmartPtr<QDNetEditUiObject> item = listed.itemAt(i);
        // Being in the list is not enough: the object's own flag must be set as well. Code that
        // adds to selection_ by hand has to set both, as showInputMenu does.
        if (!item->isSelected())
            continue;
        // A node is removed by its operator id. A route is named by its input end alone, which is
        // enough because an input has one source.
        if (const auto node = dynamicCast<QDNetEditUiNode>(item))
            engine->removeOperator(id, node->getOperatorId());
        else if (const auto route = dynamicCast<QDNetEditUiRoute>(item))
            engine->disconnectInput(id, route->getNodeId(QDNetEditUiNode::kInputPort),
                                    route->getPort(QDNetEditUiNode::kInputPort));
        const std::lock_guard<QDLocker> hold(getLock());
        // The object is matched by pointer, and the loop stops at the first match, so no index is
        // used after the removal has shifted the list.
        for (int32_t k = objects_.size() - 1; k >= 0; --k) {
            if (objects_.itemAt(k).get() == item.get()) {
                objects_.removeAt(k);
                break;
            }
        }
    }
    updateParameterPanels();
    clearSelection();
    endPatchStep(true);
}

// Applies the text of the scale field to the remembered input. The clean-up below runs even when
// the patch is locked or no target is set, so the field closes in every case.
void QDPatchEditorComponent::applyInputScale()
{
    if (inputTarget_ && !refusesEdits() && beginPatchStep("change route scalar", true)) {
        // Text that does not start with a number reads as 0. The value passes through single
        // precision, so 0.1 reaches the engine as about 0.10000000149.
        const auto scale = static_cast<double>(static_cast<float>(scaleEditor_.getText().getDoubleValue()));
        getEngine()->setInputScale(getRendererId(), inputTarget_->getOperatorId(), inputTargetPort_, scale);
        endPatchStep(false);
    }
    // Hiding the field can take its focus away, and textEditorFocusLost would apply the value
    // again. With the target gone and the field hidden, it does nothing.
    inputTarget_.release();
    inputTargetPort_ = -1;
    scaleEditor_.setVisible(false);
}

void QDPatchEditorComponent::applyInputControlMap()
{
    if (inputTarget_ && !refusesEdits() && beginPatchStep("change route parameter map", true)) {
        // Item ids are the parameter index plus 1, because a ComboBox keeps id 0 for no selection:
        // id 3 gives index 2. Both kUnmappedId and an empty selection give -1, which stands for no
        // parameter.
        const int selected = controlMapBox_.getSelectedId();
        const int32_t index = selected == kUnmappedId ? -1 : selected - 1;
        getEngine()->setInputControlIndex(getRendererId(), inputTarget_->getOperatorId(), inputTargetPort_, index);
        endPatchStep(false);
    }
    inputTarget_.release();
    inputTargetPort_ = -1;
    scaleEditor_.setVisible(false);
    controlMapBox_.setVisible(false);
}

void QDPatchEditorComponent::consolidateParameters()
{
    if (refusesEdits() || !beginPatchStep("stack parameters", true))
        return;
    getEngine()->consolidatePatchParameters(getRendererId());
    endPatchStep(true);
}

// The index is that of a patch parameter, which showParameterMenu looks up from the clicked
// slider. The undo name is shared with consolidateParameters, so the two steps read alike in the
// history.
void QDPatchEditorComponent::unmapParameter(int32_t index)
{
    if (refusesEdits() || !beginPatchStep("stack parameters", true))
        return;
    getEngine()->unmapPatchParameter(getRendererId(), index);
    endPatchStep(true);
}

void QDPatchEditorComponent::setParameterText(int32_t index, const juce::String& name, const juce::String& description)
{
    if (refusesEdits() || !beginPatchStep("set parameter text", true))
        return;
    // The lengths passed on are UTF-8 bytes, not characters, so an accented letter such as é
    // counts as 2. The local strings keep both pointers valid during the call.
    const std::string nameText = name.toStdString();
    const std::string descriptionText = description.toStdString();
    getEngine()->setPatchParameterText(getRendererId(), index, nameText.c_str(), static_cast<int32_t>(nameText.size()),
                                       descriptionText.c_str(), static_cast<int32_t>(descriptionText.size()));
    endPatchStep(true);
}

// Layout steps.

void QDPatchEditorComponent::autoArrange()
{
    // This step records two layouts instead of two patch blocks, so it opens and closes its own
    // transaction here and leaves pendingPatchMemo_ alone.
    closeOpenTransaction();
    QDRenderEngine* engine = getEngine();
    if (engine == nullptr || refusesEdits())
        return;
    undoManager_->beginTransaction(QDSmartPtr<QDString>(new QDString("autoarrange")));
    openEditDirectly();
    // Must be taken before the base class moves the nodes, or undo would have nothing to go back
    // to.
    const QDSmartPtr<QDRiffPacker> before = createLayoutRiff();
    QDPatchDisplayComponent::autoArrange();
    QDSmartPtr<QDPatchEditChangeLayoutMemo> memo(new QDPatchEditChangeLayoutMemo(this, true, {}, before));
    // The memo is added while its after layout is still empty. That is filled in before the
    // transaction ends, once the rebuild and the route layout are done, so it holds the final
    // arrangement.
    undoManager_->addMemo(memo);
    rebuildAndArrange();
    layoutRoutes();
    memo->setAfterLayout(createLayoutRiff());
    engine->commitPatchEdit(getRendererId(), kCommitCrossfadeSeconds, true);
    undoManager_->endTransaction();
    postCommandMessage(QDCommandIds::repaintView);
}

// Changes only the view: no node moves and no undo step is made. The model origin goes to the
// centre, and the zoom follows the farthest node plus a margin. Nodes at (1.2, -0.5) and (-0.3,
// 0.9) give max(1.2 + 0.4, 0.9 + 0.25) = 1.6; an empty patch gets 1.
void QDPatchEditorComponent::centrePatch()
{
    double largestX = 0.0, largestY = 0.0;
    bool any = false;
    {
        const std::lock_guard<QDLocker> hold(getLock());
        for (int32_t i = 0; i < objects_.size(); ++i) {
            const QD3Point p = objects_.itemAt(i)->getPosition();
            largestX = std::max(largestX, std::fabs(p.x));
            largestY = std::max(largestY, std::fabs(p.y));
            any = true;
        }
    }
    setCentre({0.0, 0.0, 0.0});
    setZoom(any ? std::max(largestX + 0.4, largestY + 0.25) : 1.0);
}

// Operator parameters.

int32_t QDPatchEditorComponent::parameterKind(int64_t operatorId, int32_t index, int32_t& type)
{
    // Returns -1 when the operator's type cannot be read, and 0 when the type or the parameter is
    // unknown. changeNodeParameter gives up on -1 but goes on with 0, for which nothing is sent to
    // the engine. An engine must exist here; that caller has checked it.
    type = 0;
    {
        const std::lock_guard<QDLocker> hold(getLock());
        const QDPatchAccessorProxy* accessor = getAccessor();
        if (accessor == nullptr || accessor->getOperatorType(operatorId, &type) != QD_OK)
            return -1;
    }
    if (type < 1 || type > QDNetEditUiNode::kLastType)
        return 0;
    int32_t code = 0, nameSize = 0, descriptionSize = 0;
    if (getEngine()->getOperatorParameterInfo(type, index, &code, &nameSize, &descriptionSize) != QD_OK)
        return 0;
    return code;
}

// Returns the number of bytes read, 0 meaning that there is no value. Panel and patch deliver a
// scalar in the same form, 8 bytes for a real, 4 for an integer or enumeration and 1 for a
// boolean, so the two blocks can be compared directly.
int32_t QDPatchEditorComponent::readParameterValue(int64_t operatorId, int32_t index, int32_t kind,
                                                   juce::MemoryBlock& value, bool fromPanel)
{
    value.reset();
    if (fromPanel) {
        const auto* panel = dynamic_cast<QDGenericPropertiesComponent*>(getParameterPanel(operatorId));
        if (panel == nullptr)
            return 0;
        switch (kind) {
        case kRealKind: {
            const double v = panel->getDoubleSliderValue(index);
            value.append(&v, sizeof v);
            break;
        }
        case kIntegerKind: {
            const int32_t v = panel->getIntSliderValue(index);
            value.append(&v, sizeof v);
            break;
        }
        case kEnumerationKind: {
            const int32_t v = panel->getComboIndex(index);
            value.append(&v, sizeof v);
            break;
        }
        case kBooleanKind: {
            const uint8_t v = panel->getToggleValue(index) ? 1 : 0;
            value.append(&v, sizeof v);
            break;
        }
        case kValueArrayKind:
        case kBreakpointKind: {
            // As many bytes as the row reports, however many entries it holds.
            int32_t size = 0;
            const void* data = panel->getDataValue(index, size);
            if (data != nullptr && size > 0)
                value.append(data, static_cast<size_t>(size));
            break;
        }
        default:
            break;
        }
        return static_cast<int32_t>(value.getSize());
    }
    // The lock is held until the bytes are copied, because array values and breakpoints come back
    // as pointers borrowed from the accessor.
    const std::lock_guard<QDLocker> hold(getLock());
    const QDPatchAccessorProxy* accessor = getAccessor();
    if (accessor == nullptr)
        return 0;
    switch (kind) {
    case kRealKind: {
        double v = 0.0;
        if (accessor->getRealParameter(operatorId, index, &v) == QD_OK)
            value.append(&v, sizeof v);
        break;
    }
    case kIntegerKind: {
        int32_t v = 0;
        if (accessor->getIntegerParameter(operatorId, index, &v) == QD_OK)
            value.append(&v, sizeof v);
        break;
    }
    case kEnumerationKind: {
        int32_t v = 0;
        if (accessor->getEnumerationParameter(operatorId, index, &v) == QD_OK)
            value.append(&v, sizeof v);
        break;
    }
    case kBooleanKind: {
        bool v = false;
        if (accessor->getBooleanParameter(operatorId, index, &v) == QD_OK) {
            const uint8_t byte = v ? 1 : 0;
            value.append(&byte, sizeof byte);
        }
        break;
    }
    case kValueArrayKind: {
        int32_t count = 0;
        const double* values = nullptr;
        if (accessor->getValueArrayParameter(operatorId, index, &count, &values) == QD_OK)
            putCountedDoubles(value, count, values, 1);
        break;
    }
    case kBreakpointKind: {
        int32_t count = 0;
        const double* points = nullptr;
        // A breakpoint is a pair of doubles. The 2 must agree with entryDoubles, by which
        // setNodeParameter unpacks the block.
        if (accessor->getBreakpointParameter(operatorId, index, &count, &points) == QD_OK)
            putCountedDoubles(value, count, points, 2);
        break;
    }
    default:
        break;
    }
    return static_cast<int32_t>(value.getSize());
}

// The user pointer is the editor that showParameterPanel registered with the panel. A nonzero
// continues means that more notifications of the same gesture follow.
void QDPatchEditorComponent::parameterPanelCallback(void* user, int32_t continues, int32_t index, int64_t operatorId,
                                                    int64_t)
{
    if (user != nullptr)
        static_cast<QDPatchEditorComponent*>(user)->changeNodeParameter(continues != 0, operatorId, index);
}

void QDPatchEditorComponent::changeNodeParameter(bool continues, int64_t operatorId, int32_t index)
{
    // The last notification of a gesture closes its step on every way out.
    struct CloseOnLast {
        QDPatchEditorComponent& editor;
        bool last;
        // This also runs on the early returns below, so finishParameterStep is called at times
        // with no memo pending and has to accept that.
        ~CloseOnLast()
        {
            if (last)
                editor.finishParameterStep();
        }
    } closeOnLast{*this, !continues};
    if (dynamic_cast<QDGenericPropertiesComponent*>(getParameterPanel(operatorId)) == nullptr || getEngine() == nullptr)
        return;
    // A gesture on another parameter first ends the one still open.
    if (pendingParameterMemo_
        && (pendingParameterMemo_->getOperatorId() != operatorId
            || pendingParameterMemo_->getParameterIndex() != index))
        finishParameterStep();
    int32_t type = 0;
    const int32_t kind = parameterKind(operatorId, index, type);
    if (kind < 0)
        return;
    if (refusesEdits()) {
        // A locked patch takes no change: the gesture ends without a step.
        if (pendingParameterMemo_) {
            undoManager_->cancelTransaction();
            pendingParameterMemo_.release();
        }
        return;
    }
    juce::MemoryBlock value;
    readParameterValue(operatorId, index, kind, value, true);
    if (!pendingParameterMemo_) {
        // A node drag still open is kept as a finished step, whereas a pending patch step is
        // dropped, so neither overlaps the new transaction.
        if (pendingLayoutMemo_)
            finishLayoutStep();
        if (pendingPatchMemo_)
            cancelPatchStep();
        // The value from before the gesture, as the running patch holds it.
        juce::MemoryBlock before;
        {
            // The accessor is renewed first so that the old value is current, and it is read
            // before setNodeParameter below overwrites it.
            const std::lock_guard<QDLocker> hold(getLock());
            renewAccessor();
        }
        if (readParameterValue(operatorId, index, kind, before, false) == 0)
            before = value;
        // A lone notification that carries the value the patch already holds (a panel row announcing
        // its initial value) is no change: it records no step.
        if (!continues && before == value)
            return;
        undoManager_->beginTransaction(QDSmartPtr<QDString>(new QDString("change node parameter")));
        pendingParameterMemo_ = QDSmartPtr<QDPatchEditChangeNodeParamMemo>(
            new QDPatchEditChangeNodeParamMemo(this, operatorId, index, kind, value, before, true));
    }
    if (kind >= kRealKind && kind <= kBreakpointKind && kind != kNoValueKind)
        setNodeParameter(operatorId, index, value.getData(), static_cast<int32_t>(value.getSize()), kind);
    // Each notification replaces the after value, while the before value stays that of the first
    // one.
    pendingParameterMemo_->setAfterValue(value);
    if (!continues)
        postCommandMessage(QDCommandIds::repaintView);
}

// Sends a packed value to the engine through the setter of its kind. A block too short for its
// kind is ignored. The bytes are copied out with memcpy, so they need no alignment.
void QDPatchEditorComponent::setNodeParameter(int64_t operatorId, int32_t index, const void* bytes, int32_t size,
                                              int32_t kind)
{
    QDRenderEngine* engine = getEngine();
    if (engine == nullptr || bytes == nullptr || size <= 0)
        return;
    const int64_t id = getRendererId();
    const auto* data = static_cast<const uint8_t*>(bytes);
    switch (kind) {
    case kRealKind:
        if (size >= static_cast<int32_t>(sizeof(double))) {
            double v = 0.0;
            std::memcpy(&v, data, sizeof v);
            engine->setOperatorRealParameter(id, operatorId, index, v);
        }
        break;
    case kIntegerKind:
    case kEnumerationKind:
        if (size >= static_cast<int32_t>(sizeof(int32_t))) {
            int32_t v = 0;
            std::memcpy(&v, data, sizeof v);
            if (kind == kIntegerKind)
                engine->setOperatorIntegerParameter(id, operatorId, index, v);
            else
                engine->setOperatorEnumerationParameter(id, operatorId, index, v);
        }
        break;
    case kBooleanKind:
        engine->setOperatorBooleanParameter(id, operatorId, index, data[0] != 0);
        break;
    case kValueArrayKind:
    case kBreakpointKind: {
        if (size < static_cast<int32_t>(sizeof(int32_t)))
            break;
        int32_t count = 0;
        std::memcpy(&count, data, sizeof count);
        const int32_t stride = entryDoubles(kind);
        // The count is believed only as far as the bytes reach.
        const int64_t available = (size - static_cast<int64_t>(sizeof(int32_t))) / (8 * stride);
        // A count of 10 breakpoints in a block of 36 bytes is cut to (36 - 4) / 16 = 2, and a
        // negative count becomes 0, so the copy below cannot read past the block.
        count = static_cast<int32_t>(std::clamp<int64_t>(count, 0, available));
        std::vector<double> values(static_cast<size_t>(count) * static_cast<size_t>(stride));
        if (!values.empty())
            std::memcpy(values.data(), data + sizeof(int32_t), values.size() * sizeof(double));
        if (kind == kValueArrayKind)
            engine->setOperatorValueArrayParameter(id, operatorId, index, count, values.data());
        else
            engine->setOperatorBreakpointParameter(id, operatorId, index, count, values.data());
        break;
    }
    default:
        break;
    }
}

} // namespace quendra
