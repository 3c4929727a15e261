// Mouse, keys, hover texts, command messages and the operator parameter panels of
// QDPatchDisplayComponent.
#include "QDCommandIds.h"
#include "QDFRange.h"
#include "QDGenericPropertiesComponent.h"
#include "QDIRange.h"
#include "QDInterfaceLibGlobals.h"
#include "QDLookAndFeel.h"
#include "QDPatchAccessorProxy.h"
#include "QDPatchDisplayComponent.h"
#include "QDRenderEngine.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace quendra {

namespace {

// Margins added to the content area when showParameterPanel sizes a new panel: content of 200 by
// 100 gives a panel of 215 by 105.
constexpr int kPanelExtraWidth = 15;
constexpr int kPanelExtraHeight = 5;
constexpr int kOptionNameBytes = 260;
// One byte more than the longest port name, for the terminating zero.
constexpr int kPortNameBytes = QDPatchAccessorProxy::kMaxPortNameLength + 1;

} // namespace

// Gives the point where the button went down, in model coordinates. During a drag it still gives
// the press point, not the current pointer position.
QD3Point QDPatchDisplayComponent::viewPointOf(const juce::MouseEvent& event) const
{
    const juce::Point<int> down = event.getMouseDownPosition();
    return screenToModel(localArea(), {static_cast<double>(down.x), static_cast<double>(down.y), 0.0});
}

// Compares in component pixels, so the handle does not move or scale with the model.
bool QDPatchDisplayComponent::isInZoomHandle(const juce::MouseEvent& event) const
{
    return zoomHandle_.contains(event.getPosition());
}

void QDPatchDisplayComponent::mouseMove(const juce::MouseEvent& event)
{
    // Each move restarts the wait, so the hover text comes up only once the pointer has rested for
    // kHoverDelayMs. The position is kept in screen coordinates and converted later by
    // showHoverText.
    hoverTimer_.stopTimer();
    hoverTimer_.startTimer(kHoverDelayMs);
    lastMouse_ = {static_cast<double>(event.position.x), static_cast<double>(event.position.y), 0.0};
}

void QDPatchDisplayComponent::mouseExit(const juce::MouseEvent&) { hideHoverText(); }

void QDPatchDisplayComponent::hideHoverText()
{
    // Stopping the timer also cancels a text that is still waiting to appear.
    hoverTimer_.stopTimer();
    alert_.hideMessage();
}

void QDPatchDisplayComponent::mouseDown(const juce::MouseEvent& event)
{
    if (isInZoomHandle(event)) {
        zoomDragging_ = true;
        zoomAtDragStart_ = zoom_;
        // The rates are fixed at the press, so that dragging to the top edge asks for twice the
        // starting zoom plus 100, and dragging to the bottom edge asks for 0.001. With a height of
        // 400 and a zoom of 100, the up rate is 200 / 200 = 1.0 and y = 0 gives 300. A view less
        // than two pixels high gets rates of 0 instead of a division by zero.
        const int half = getHeight() / 2;
        zoomUpRate_ = half > 0 ? (zoom_ + 100.0) / half : 0.0;
        zoomDownRate_ = half > 0 ? (zoom_ - static_cast<double>(0.001f)) / half : 0.0;
    }
    mouseDownPosition_ = viewPointOf(event);
    mouseIsDown_ = true;
    // A press on the view hides the panels that are not set to stay put. This runs before the lock
    // is taken below, as updateParameterPanels takes the same lock itself.
    updateParameterPanels();
    {
        // The lock covers both the search and the selection, so the index found still belongs to
        // the same object when it is used.
        const std::lock_guard<QDLocker> hold(lock_);
        const QDSmartPtr<QDNetEditUiObject> hit =
            getObject(findObjectAt(mouseDownPosition_.x, mouseDownPosition_.y, mouseDownPosition_.z));
        if (hit)
            hit->setSelected(true);
    }
    // The message is handled later by handleCommandMessage, after this handler has returned and
    // the lock has been released.
    postCommandMessage(QDCommandIds::repaintView);
}

void QDPatchDisplayComponent::mouseDrag(const juce::MouseEvent& event)
{
    if (zoomDragging_) {
        // The distance is measured from the middle of the view, and always applied to the zoom at
        // the start of the drag, so rounding does not build up from one drag event to the next.
        const int y = event.getPosition().y;
        const int half = getHeight() / 2;
        if (y < half)
            setZoom(zoomAtDragStart_ + (half - y) * zoomUpRate_);
        else
            setZoom(zoomAtDragStart_ - (y - half) * zoomDownRate_);
    }
    // Dragging restarts the hover wait as moving does, but with a delay of its own.
    hoverTimer_.stopTimer();
    hoverTimer_.startTimer(kHoverDragDelayMs);
    lastMouse_ = {static_cast<double>(event.position.x), static_cast<double>(event.position.y), 0.0};
}

void QDPatchDisplayComponent::mouseUp(const juce::MouseEvent&)
{
    mouseIsDown_ = false;
    zoomDragging_ = false;
    postCommandMessage(QDCommandIds::repaintView);
}

void QDPatchDisplayComponent::mouseDoubleClick(const juce::MouseEvent& event)
{
    // The press belonging to this double click has already run mouseDown, so panels not set to
    // stay put are hidden before the new one is shown. Objects other than nodes fail the cast and
    // open nothing, as does a locked patch.
    const QD3Point point = viewPointOf(event);
    const std::lock_guard<QDLocker> hold(lock_);
    const int32_t index = findObjectAt(point.x, point.y, point.z);
    if (dynamicCast<QDNetEditUiNode>(getObject(index)) && !isPatchLocked())
        showParameterPanel(accessor_, index);
}

void QDPatchDisplayComponent::mouseMagnify(const juce::MouseEvent&, float scaleFactor)
{
    // Zero, negative, infinite and NaN factors are dropped, since the factor is used as a divisor.
    if (!std::isfinite(scaleFactor) || scaleFactor <= 0.0f)
        return;
    // A factor above 1 lowers the zoom value: 2.0 turns 50 into 25.
    setZoom(zoom_ / scaleFactor);
}

// Any key hides the panels that are not set to stay put. Returning false leaves the key
// unconsumed, so JUCE offers it to the parent components.
bool QDPatchDisplayComponent::keyPressed(const juce::KeyPress&)
{
    updateParameterPanels();
    return false;
}

int QDPatchDisplayComponent::hoverTimerCallback(void* user)
{
    // The cast is unchecked, so the pointer registered with the timer must be this component
    // itself.
    static_cast<QDPatchDisplayComponent*>(user)->showHoverText();
    return 0;
}

// Runs once the pointer has rested, using the position last stored by mouseMove or mouseDrag. Over
// a port it shows the port's name, elsewhere on a node the node's long name. Over a parameter
// slider, over other objects or in a locked patch it shows nothing.
void QDPatchDisplayComponent::showHoverText()
{
    const bool locked = isPatchLocked();
    bubble_.setVisible(false);
    if (findParameterSliderAt(lastMouse_.x, lastMouse_.y) == -1) {
        const int32_t index = findObjectAtScreen(lastMouse_.x, lastMouse_.y, 0.0);
        const QDSmartPtr<QDNetEditUiNode> node = dynamicCast<QDNetEditUiNode>(getObject(index));
        if (!locked && node) {
            // The port test works in model coordinates, while lastMouse_ holds screen coordinates.
            const QD3Point point = screenToModel(localArea(), lastMouse_);
            int32_t kind = 0, port = 0;
            juce::String text;
            if (node->hitTestPort(point, kind, port)) {
                // The null check and the call share one lock, so the accessor cannot be swapped
                // between them by code that holds the same lock. Without a name the text stays
                // empty.
                const std::lock_guard<QDLocker> hold(lock_);
                char name[kPortNameBytes] = {};
                if (accessor_ != nullptr && accessor_->getPortName(node->getOperatorId(), kind, port, name) == QD_OK)
                    text = juce::String::fromUTF8(name);
            } else {
                text = juce::String::fromUTF8(node->getLongName().getText());
            }
            // The text goes 15 pixels below the pointer, or is moved up near the lower edge. In a
            // view 600 high, a pointer at 580 gives 595, which is too low, so y becomes 560 and
            // the 25 pixel box ends at 585.
            int y = static_cast<int>(lastMouse_.y) + 15;
            if (y <= 0)
                y += 20;
            else if (y + 20 >= getHeight())
                y = getHeight() - 40;
            // The box starts 100 pixels left of the pointer, which roughly centres its 210 pixels.
            // In a view 800 wide, a pointer at 750 gives 650, which would run over the edge, so x
            // becomes 580. A pointer at 50 gives -50, which becomes 52.
            int x = static_cast<int>(lastMouse_.x) - 100;
            if (x <= 0)
                x += 102;
            else if (x + 200 > getWidth())
                x = getWidth() - 220;
            alert_.setBounds(x, y, 210, 25);
            const juce::Colour background = findColour(QDLookAndFeel::patchEditorBackgroundColorId);
            const juce::Colour foreground = findColour(QDLookAndFeel::patchEditorForegroundColorId);
            // Only the hue is replaced, by the mirrored hue of the background: 0.25 becomes 0.75.
            // Saturation and brightness stay those of the foreground colour.
            alert_.showMessage(text, foreground.withHue(1.0f - background.getHue()), kHoverShowMs);
        }
    }
    // Makes the timer fire once per rest; the next move or drag starts it again.
    hoverTimer_.stopTimer();
}

// The handle sits above the middle of the left edge: with a height of 400 it spans y from 100 to
// 160.
void QDPatchDisplayComponent::resized() { zoomHandle_ = {2, getHeight() / 2 - 100, 25, 60}; }

void QDPatchDisplayComponent::lookAndFeelChanged()
{
    const juce::Image handle = QDInterfaceLibGlobals::getInstance()->getImage(kZoomHandleImage);
    // Without the source image the tinted images from an earlier call stay in use.
    if (handle.isNull())
        return;
    const juce::Colour button = findColour(QDLookAndFeel::buttonColorId);
    const juce::Colour contrast = button.contrasting(0.8f);
    zoomIdleImage_ = QDLookAndFeel::tintImage(handle, contrast, button);
    zoomActiveImage_ = QDLookAndFeel::tintImage(handle, contrast, findColour(QDLookAndFeel::buttonAccentColorId));
}

void QDPatchDisplayComponent::handleCommandMessage(int commandId)
{
    // Commands arrive here through postCommandMessage, so the code that posts them never runs
    // these handlers directly.
    switch (commandId) {
    case QDCommandIds::patchChanged:
        clearPatchChangePosted();
        handlePatchChanged();
        break;
    case QDCommandIds::patchViewChanged:
    case QDCommandIds::repaintView:
        repaint();
        break;
    case QDCommandIds::colorsChanged:
        lookAndFeelChanged();
        break;
    case QDCommandIds::toggleContextHelp:
        // Panels have their own help state, so the command is passed on to each; entries can hold
        // null.
        for (const auto& entry : panels_)
            if (entry.second != nullptr)
                entry.second->postCommandMessage(QDCommandIds::toggleContextHelp);
        break;
    default:
        break;
    }
}

// Parameter panels.

juce::Component* QDPatchDisplayComponent::getParameterPanel(int64_t operatorId) const
{
    juce::Component* panel = nullptr;
    // Null means either that the operator has no entry or that its entry holds null.
    return panels_.lookup(operatorId, panel) ? panel : nullptr;
}

// Panels are kept by operator id, not by object index, so a panel is found again when the index of
// its node changes. The first call for an operator builds, fills and places the panel; later calls
// only show the existing one.
void QDPatchDisplayComponent::showParameterPanel(const QDPatchAccessorProxy* accessor, int32_t index)
{
    const QDSmartPtr<QDNetEditUiNode> node = dynamicCast<QDNetEditUiNode>(getObject(index));
    if (!node)
        return;
    auto* panel = dynamic_cast<QDGenericPropertiesComponent*>(getParameterPanel(node->getOperatorId()));
    if (panel == nullptr) {
        panel = new QDGenericPropertiesComponent(settings_);
        // Stays hidden until its rows, size and position are set.
        panel->setVisible(false);
        panel->getStayPutButton().setVisible(true);
        addChildComponent(panel);
        panel->setDraggable(true);
        const juce::Colour typeColour = getOperatorTypeColour(node->getType());
        panel->setColours(typeColour, typeColour.brighter(0.4f), findColour(QDLookAndFeel::highlightEdgeColorId));
        panel->setHelpPageKey("QDPatchDisplayComponent_" + juce::String::fromUTF8(node->getShortName().getText()));
        // The rows must be added before the content area is read, as the panel's size is taken
        // from it.
        addPanelRows(*panel, node->getType(), node->getOperatorId(), accessor);
        const juce::Rectangle<int> content = panel->getContentArea();
        panel->setSize(content.getWidth() + kPanelExtraWidth, content.getHeight() + kPanelExtraHeight);
        // The panel's top left corner starts at the node's centre, clamped to the view, then moves
        // left or up until the panel fits. In a view 800 wide, a panel of 300 at x = 700 moves to
        // 500. A panel larger than the view would get a negative position, so it is held at 0.
        const QD3Point centre = modelToScreen(localArea(), node->getPosition());
        int x = static_cast<int>(std::clamp(centre.x, 0.0, static_cast<double>(getWidth())));
        int y = static_cast<int>(std::clamp(centre.y, 0.0, static_cast<double>(getHeight())));
        if (x + panel->getWidth() > getWidth())
            x = getWidth() - panel->getWidth();
        if (y + panel->getHeight() > getHeight())
            y = getHeight() - panel->getHeight();
        panel->setTopLeftPosition(std::max(x, 0), std::max(y, 0));
        // An entry can still exist here only if it holds another kind of component, which the cast
        // above turned into null. It is deleted before its pointer is overwritten.
        juce::Component* old = getParameterPanel(node->getOperatorId());
        if (old != nullptr) {
            removeChildComponent(old);
            delete old;
        }
        // The map holds plain pointers; updateParameterPanels deletes the panel once its operator
        // is gone.
        panels_.insertOrAssign(node->getOperatorId(), panel);
    }
    panel->lookAndFeelChanged();
    panel->setVisible(true);
}

// Adds one row per parameter, chosen by its kind code, with the range from the engine and the
// current value from the accessor. An early return leaves the panel without rows, but the caller
// still shows it.
void QDPatchDisplayComponent::addPanelRows(QDGenericPropertiesComponent& panel, int32_t type, int64_t operatorId,
                                           const QDPatchAccessorProxy* accessor)
{
    if (engine_ == nullptr)
        return;
    int32_t nameSize = 0, descriptionSize = 0;
    // The engine is asked for the text sizes first, then for the texts. Sizes below 1 are refused
    // because even an empty text needs its terminating zero.
    if (engine_->getOperatorTypeTextSizes(type, &nameSize, &descriptionSize) != QD_OK || nameSize < 1
        || descriptionSize < 1)
        return;
    std::vector<char> name(static_cast<size_t>(nameSize)), description(static_cast<size_t>(descriptionSize));
    if (engine_->getOperatorTypeText(type, name.data(), nameSize, description.data(), descriptionSize) != QD_OK)
        return;
    panel.setDescription(juce::String::fromUTF8(name.data()));
    int32_t count = 0;
    if (engine_->getOperatorParameterCount(type, &count) != QD_OK)
        return;
    for (int32_t i = 0; i < count; ++i) {
        int32_t code = 0, parameterNameSize = 0, parameterDescriptionSize = 0;
        // A parameter that cannot be described is skipped without losing the rows after it. The
        // index i stays the engine's parameter index.
        if (engine_->getOperatorParameterInfo(type, i, &code, &parameterNameSize, &parameterDescriptionSize) != QD_OK)
            continue;
        // At least one zero byte is kept, so the label reads as empty if the name call writes
        // nothing.
        std::vector<char> parameterName(static_cast<size_t>(std::max(parameterNameSize, 1)), '\0');
        engine_->getOperatorParameterName(type, i, parameterName.data(), static_cast<int32_t>(parameterName.size()));
        const juce::String label = juce::String::fromUTF8(parameterName.data());
        // The codes are the value kinds that QDPatchEditChangeNodeParamMemo also uses; code 5 and
        // unknown codes get no row.
        switch (code) {
        case 1: {
            double value = 0.0, minimum = 0.0, maximum = 0.0, middle = -1.0;
            bool hasMiddle = false;
            if (accessor != nullptr)
                accessor->getRealParameter(operatorId, i, &value);
            engine_->getOperatorRealParameterRange(type, i, &minimum, &maximum, &hasMiddle, &middle);
            // The range takes a start and a length: -12 to 12 becomes -12 and 24. A maximum below
            // the minimum gives length 0 instead of a negative one.
            const QDFRange range(minimum, maximum < minimum ? 0.0 : maximum - minimum);
            if (hasMiddle)
                panel.addSkewedSliderInputter(label, range, value, middle);
            else
                panel.addDoubleSliderInputter(label, range, value);
            break;
        }
        case 2: {
            int32_t value = 0, minimum = 0, maximum = 0;
            if (accessor != nullptr)
                accessor->getIntegerParameter(operatorId, i, &value);
            engine_->getOperatorIntegerParameterRange(type, i, &minimum, &maximum);
            // Widened to 64 bits before subtracting, as the full 32-bit range has a length of
            // 4294967295, which would overflow int32_t.
            panel.addIntSliderInputter(label, QDIRange(minimum, maximum < minimum ? 0 : int64_t{maximum} - minimum),
                                       value);
            break;
        }
        case 3: {
            int32_t selected = 0, options = 0;
            if (accessor != nullptr)
                accessor->getEnumerationParameter(operatorId, i, &selected);
            QDVector<juce::String> names;
            if (engine_->getOperatorEnumerationOptionCount(type, i, &options) == QD_OK) {
                for (int32_t option = 0; option < options; ++option) {
                    char optionName[kOptionNameBytes] = {};
                    int32_t code32 = 0;
                    engine_->getOperatorEnumerationOption(type, i, option, optionName, kOptionNameBytes, &code32);
                    // Appended whatever the call returned, so positions in the list keep matching
                    // the option indices.
                    names.append(juce::String::fromUTF8(optionName));
                }
            }
            panel.addComboInputter(label, names, selected);
            break;
        }
        case 4: {
            bool value = false;
            if (accessor != nullptr)
                accessor->getBooleanParameter(operatorId, i, &value);
            panel.addToggleInputter(label, value);
            break;
        }
        case 6: {
            int32_t values = 0;
            const double* data = nullptr;
            if (accessor == nullptr || accessor->getValueArrayParameter(operatorId, i, &values, &data) != QD_OK)
                values = 0;
            panel.addSliderArrayInputter(label, values, data);
            break;
        }
        case 7: {
            int32_t points = 0;
            const double* data = nullptr;
            if (accessor == nullptr || accessor->getBreakpointParameter(operatorId, i, &points, &data) != QD_OK)
                points = 0;
            panel.addBreakpointInputter(label, points, data);
            break;
        }
        default:
            break;
        }
    }
}

// Hides the panels of operators that still exist, unless they are set to stay put, and deletes the
// panels of operators that are gone.
void QDPatchDisplayComponent::updateParameterPanels()
{
    // Runs from the end, so removing an entry does not shift the ones still to be visited:
    // removing position 2 of 5 moves only 3 and 4, which are already done.
    for (int32_t position = panels_.size() - 1; position >= 0; --position) {
        int64_t operatorId = 0;
        juce::Component* panel = nullptr;
        panels_.getItemAt(position, operatorId, panel);
        if (panel == nullptr) {
            panels_.removeAt(position);
            continue;
        }
        bool present = false;
        {
            // Held only for the lookup, and released before any panel is hidden or deleted.
            const std::lock_guard<QDLocker> hold(lock_);
            present = static_cast<bool>(findNodeById(operatorId));
        }
        if (present) {
            auto* sheet = dynamic_cast<QDGenericPropertiesComponent*>(panel);
            // A component of another type has no stay-put setting, so it is hidden as well.
            if (sheet == nullptr || !sheet->isStayPut())
                panel->setVisible(false);
            continue;
        }
        // Taken out of the parent and the map before it is deleted, so neither is left with a
        // dangling pointer.
        removeChildComponent(panel);
        panels_.removeAt(position);
        delete panel;
    }
}

} // namespace quendra
