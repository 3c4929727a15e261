/*
 * Shows one metadata record as a pane with picture, name, author, tags, time and description, and
 * lets the user edit it while it is unlocked. Edits go straight into the record, which is then
 * stamped with the time, and the owner is told through its callback. The lock state decides which
 * fields can be edited and, for a locked record, which empty ones are hidden. The layout runs from
 * top to bottom and makes the pane taller when its content needs it; inside a viewport, a relayout
 * first sets it back to the visible height so that it can shrink again.
 */
#include "QDMetadataComponent.h"

#include "QDAppPersistentProps.h"
#include "QDCommandIds.h"
#include "QDImageRiff.h"
#include "QDInterfaceLibGlobals.h"
#include "QDLookAndFeel.h"
#include "QDPictureCheck.h"
#include "QDPlatformServices.h"

#include <algorithm>
#include <limits>

namespace quendra {

namespace {

// Filters the file dialog and nothing else; loadImageFile tries to decode whatever file it is
// given.
constexpr const char* kImagePatterns = "*.png;*.jpg;*.jpeg;*.gif";

// Keeps font heights above zero. The layout derives them from the pane's width, and a pane 15 wide
// would otherwise ask for a height of 1 - 2 = -1.
juce::Font limitedFont(float height) { return juce::Font(std::clamp(height, 0.1f, 10000.0f)); }

} // namespace

// The settings may be null: the help button then stays hidden and the new record gets no default
// author.
QDMetadataComponent::QDMetadataComponent(QDAppPersistentProps* settings)
    : settings_(settings), metaData_(new QDMetaData())
{
    // Clicks pass through the picture to the pane, whose mouseDoubleClick checks for itself
    // whether the picture was hit.
    image_.setInterceptsMouseClicks(false, false);
    image_.setImagePlacement(juce::RectanglePlacement::stretchToFit);
    addAndMakeVisible(image_);

    nameLabel_.setText("(no name)", juce::dontSendNotification);
    authorLabel_.setText("(no author)", juce::dontSendNotification);
    timeLabel_.setText("(no source)", juce::dontSendNotification);
    timeLabel_.setEditable(false, false);
    timeLabel_.setWantsKeyboardFocus(false);
    tagsLabel_.setText("", juce::dontSendNotification);
    tagsLabel_.setTooltip("Tags: numbers separated by commas");
    for (juce::Label* label : {&nameLabel_, &authorLabel_, &timeLabel_, &tagsLabel_}) {
        label->addListener(this);
        label->setJustificationType(juce::Justification::centredLeft);
        label->setBorderSize(juce::BorderSize<int>(0, 2, 0, 2));
        addAndMakeVisible(*label);
    }

    description_.setMultiLine(true, true);
    description_.setReturnKeyStartsNewLine(true);
    description_.setScrollbarsShown(false);
    // Until the first click the description lets the mouse through to the pane; mouseDown then
    // switches it on, and textEditorFocusLost switches it off again.
    description_.setInterceptsMouseClicks(false, false);
    description_.setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    description_.setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    description_.addListener(this);
    addAndMakeVisible(description_);

    lockButton_.setTooltip("Lock Content");
    lockButton_.addListener(this);
    addAndMakeVisible(lockButton_);
    helpButton_.setTooltip("Context Help");
    helpButton_.addListener(this);
    // Added without being shown, since the setting on the next line decides that.
    addChildComponent(helpButton_);
    helpButton_.setVisible(settings_ != nullptr && settings_->getBool("show_help_buttons"));

    // A new record starts with the author last typed into any pane that shares these settings;
    // labelTextChanged stores it.
    if (settings_ != nullptr)
        metaData_->setAuthor(settings_->getString(kDefaultAuthorKey).toRawUTF8());
    metaData_->setName("(unnamed)");
    authorLabel_.setText(juce::String::fromUTF8(metaData_->getAuthor().getText()), juce::dontSendNotification);
    nameLabel_.setText("(unnamed)", juce::dontSendNotification);
}

QDMetadataComponent::~QDMetadataComponent() = default;

// Switches the pane to another record, or to none when the pointer is null. The pane keeps the
// pointer, so later edits change the record the caller passed in.
void QDMetadataComponent::setMetaData(const QDSmartPtr<QDMetaData>& metaData)
{
    // The old content is cleared without notifications and before the record is exchanged. With
    // notifications, the empty texts would be taken for the user's edits and written into a
    // record.
    image_.setImage(juce::Image());
    for (juce::Label* label : {&nameLabel_, &authorLabel_, &timeLabel_, &tagsLabel_})
        label->setText({}, juce::dontSendNotification);
    description_.setText({}, false);
    hasImage_ = false;
    metaData_ = metaData;

    if (metaData_.get() == nullptr) {
        for (juce::Component* child : std::initializer_list<juce::Component*>{
                 &image_, &nameLabel_, &authorLabel_, &tagsLabel_, &description_, &timeLabel_, &lockButton_})
            child->setVisible(false);
    } else {
        lockButton_.setVisible(true);
        // A record without a usable picture shows the placeholder. hasImage_ stays false then, so
        // the layout can hide the placeholder when the record is locked.
        const juce::Image picture = imageFromRiff(metaData_->getImageRiff());
        if (picture.isValid()) {
            image_.setImage(picture);
            hasImage_ = true;
        } else {
            image_.setImage(QDInterfaceLibGlobals::getInstance()->getImage(kPlaceholderImage));
        }
        image_.setVisible(true);
        nameLabel_.setText(juce::String::fromUTF8(metaData_->getName().getText()), juce::dontSendNotification);
        authorLabel_.setText(juce::String::fromUTF8(metaData_->getAuthor().getText()), juce::dontSendNotification);
        tagsLabel_.setText(tagsToText(*metaData_), juce::dontSendNotification);
        description_.setText(juce::String::fromUTF8(metaData_->getDescription().getText()), false);
        timeLabel_.setText(juce::String::fromUTF8(metaData_->getTime().getText()).trim(), juce::dontSendNotification);
        for (juce::Component* child : std::initializer_list<juce::Component*>{&nameLabel_, &authorLabel_, &tagsLabel_,
                                                                              &description_, &timeLabel_})
            child->setVisible(true);
    }
    // The lock state is applied at once too: the owner may act on the controls before the messages arrive.
    updateLockState();
    // Posted messages are handled after the current call has returned, and they act on whichever
    // record is set by then.
    postCommandMessage(QDCommandIds::lockStateChanged);
    postCommandMessage(QDCommandIds::repaintView);
    // Without a record there is nothing to lay out: the fields are hidden and resized would stop
    // after placing the buttons.
    if (metaData_.get() != nullptr)
        relayout();
}

// A text editor's colour applies to text entered later, so the description's existing text has to
// be recoloured and given its font separately.
void QDMetadataComponent::setColours(juce::Colour background, juce::Colour text)
{
    backgroundColour_ = background;
    textColour_ = text;
    for (juce::Label* label : {&nameLabel_, &authorLabel_, &timeLabel_, &tagsLabel_})
        label->setColour(juce::Label::textColourId, text);
    description_.setColour(juce::TextEditor::textColourId, text);
    description_.applyColourToAllText(text, true);
    description_.applyFontToAllText(baseFont_, true);
}

void QDMetadataComponent::setFieldsEditable(bool editable)
{
    for (juce::Label* label : {&nameLabel_, &authorLabel_, &tagsLabel_}) {
        // Editing starts on a single or a double click. The last argument keeps the typed text
        // when the label loses focus, so clicking elsewhere completes an edit instead of dropping
        // it.
        label->setEditable(editable, editable, false);
        label->setWantsKeyboardFocus(editable);
    }
    description_.setReadOnly(!editable);
}

void QDMetadataComponent::setButtonImages(juce::ImageButton& button, int imageIndex)
{
    const juce::Image icon = QDInterfaceLibGlobals::getInstance()->getImage(imageIndex);
    // Grey parts of the icon take the accent colour and red parts the button colour, so the icons
    // have to be made again after a colour change.
    const juce::Image tinted = QDLookAndFeel::tintImage(icon, findColour(QDLookAndFeel::buttonColorId),
                                                        findColour(QDLookAndFeel::buttonAccentColorId));
    // The button takes the size of its picture here, which is why updateLockState calls
    // placeButtons afterwards. Pressing lays a red of about 30% over the icon, and nearly
    // transparent pixels do not react to the mouse.
    button.setImages(true, false, true, tinted, 1.0f, juce::Colours::transparentBlack, tinted, 1.0f,
                     juce::Colours::transparentBlack, tinted, 1.0f, juce::Colour(0x4cff0000), 0.1f);
}

// Brings fields, buttons and colours in line with the record's lock. The icon shows the present
// state, while the tooltip names what a click will do.
void QDMetadataComponent::updateLockState()
{
    if (metaData_.get() != nullptr) {
        const bool locked = metaData_->isLocked();
        setFieldsEditable(!locked);
        lockButton_.setTooltip(locked ? "Unlock Content" : "Lock Content");
        setButtonImages(lockButton_, locked ? kLockedImage : kUnlockedImage);
        setButtonImages(helpButton_, kHelpImage);
        placeButtons();
    }
    // Runs without a record too. The text colour is derived from the background, so it stays
    // readable on a light or a dark pane.
    setColours(backgroundColour_, backgroundColour_.contrasting(0.9f));
}

// The pane posts relayout, repaintView and lockStateChanged to itself, which puts that work off
// until the running event handler is done. Ids not listed here are ignored.
void QDMetadataComponent::handleCommandMessage(int id)
{
    switch (id) {
    case QDCommandIds::relayout:
        relayout();
        break;
    case QDCommandIds::repaintView:
        repaint();
        break;
    case QDCommandIds::colorsChanged:
        lookAndFeelChanged();
        break;
    case QDCommandIds::lockStateChanged:
        updateLockState();
        break;
    case QDCommandIds::toggleContextHelp:
        helpButton_.setVisible(settings_ != nullptr && settings_->getBool("show_help_buttons"));
        break;
    default:
        break;
    }
}

// Tags 3 and 7 become "3, 7", which parseTags reads back; a record without tags gives an empty
// text, and paint then shows the hint.
juce::String QDMetadataComponent::tagsToText(const QDMetaData& metaData)
{
    juce::StringArray parts;
    for (int32_t i = 0; i < metaData.getTagCount(); ++i)
        parts.add(juce::String(metaData.getTag(i)));
    return parts.joinIntoString(", ");
}

// Splits at commas and spaces and skips whatever is not a number, without an error: "12, x, -5 7"
// gives 12, -5 and 7. Order and duplicates are kept.
juce::Array<int> QDMetadataComponent::parseTags(const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens(text, ", ", "");
    juce::Array<int> tags;
    for (const juce::String& part : parts) {
        const juce::String trimmed = part.trim();
        // Drops the empty pieces between a comma and a space, and those with a minus sign after
        // the first place, such as "1-2". The length limit keeps the number well inside 64 bits
        // for the range check.
        if (trimmed.isEmpty() || !trimmed.containsOnly("-0123456789") || trimmed.lastIndexOfChar('-') > 0
            || trimmed == "-" || trimmed.length() > 10)
            continue;
        const juce::int64 value = trimmed.getLargeIntValue();
        // Ten digits can still exceed 32 bits: 9999999999 passes the tests above and is dropped
        // here.
        if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
            tags.add(static_cast<int>(value));
    }
    return tags;
}

// Called when the user has finished editing a label. The record, its time and the time label are
// updated first and the owner is told last, so it finds a complete record.
void QDMetadataComponent::labelTextChanged(juce::Label* label)
{
    if (metaData_.get() == nullptr || metaData_->isLocked())
        return;
    const juce::String text = label->getText();
    if (label == &nameLabel_) {
        metaData_->setName(text.toRawUTF8());
    } else if (label == &authorLabel_) {
        metaData_->setAuthor(text.toRawUTF8());
        // Remembered as the author for records that panes create later.
        if (settings_ != nullptr)
            settings_->setString(kDefaultAuthorKey, text);
    } else if (label == &tagsLabel_) {
        // The typed list replaces the old tags as a whole. The label is then rewritten from the
        // record, so "3 x 7" turns into "3, 7" and the user sees what was kept.
        metaData_->clearTags();
        for (int tag : parseTags(text))
            metaData_->addTag(tag);
        tagsLabel_.setText(tagsToText(*metaData_), juce::dontSendNotification);
    } else {
        return;
    }
    metaData_->setTimeNow();
    timeLabel_.setText(juce::String::fromUTF8(metaData_->getTime().getText()).trim(), juce::dontSendNotification);
    changed();
}

// Turns a click on the description into editing. The click reaches the pane because the field
// itself does not take the mouse until now.
void QDMetadataComponent::mouseDown(const juce::MouseEvent& event)
{
    if (!description_.isVisible() || !description_.getBounds().contains(event.getPosition()))
        return;
    description_.setInterceptsMouseClicks(true, true);
    // Stretches the field down to the bottom of the area painted last, which gives room to type;
    // it does not make the field smaller.
    const int height = std::max(description_.getHeight(), lastPaintArea_.getBottom() - description_.getY());
    description_.setSize(description_.getWidth(), height);
    if (!description_.isReadOnly())
        description_.grabKeyboardFocus();
}

// Ends what mouseDown began: the field lets the mouse through again and shrinks to its text, and
// the pane shrinks with it.
void QDMetadataComponent::textEditorFocusLost(juce::TextEditor& editor)
{
    if (&editor == &description_ && metaData_.get() != nullptr) {
        description_.setInterceptsMouseClicks(false, false);
        const juce::String text = description_.getText();
        // Compared before the record is written, because afterwards both texts would be the same.
        const bool edited =
            !metaData_->isLocked() && text != juce::String::fromUTF8(metaData_->getDescription().getText());
        const int textHeight = description_.getTextHeight();
        description_.setSize(description_.getWidth(), textHeight + 10);
        setSize(getWidth(), description_.getY() + textHeight + 20);
        // Leaving the field unchanged (or read-only) is no edit: nothing is stamped or stored.
        if (edited) {
            metaData_->setDescription(text.toRawUTF8());
            metaData_->setTimeNow();
            changed();
        }
    }
    // Posted rather than called, so the layout runs after the change of focus is complete. The
    // command target is told even if the text stayed the same, since the pane's height may have
    // changed.
    postCommandMessage(QDCommandIds::relayout);
    if (commandTarget_ != nullptr)
        commandTarget_->postCommandMessage(QDCommandIds::relayoutPanels);
}

// Replaces the record's picture. Each failure returns false before the record or the display has
// been touched.
bool QDMetadataComponent::loadImageFile(const juce::File& file)
{
    if (metaData_.get() == nullptr || metaData_->isLocked() || !file.existsAsFile())
        return false;
    juce::Image picture = QDPictureCheck::decodeFile(file, QDPictureCheck::kPaneLimits, "QDMetadataComponent");
    if (!picture.isValid())
        return false;
    const int larger = std::max(picture.getWidth(), picture.getHeight());
    if (larger > kMaxImageSide) {
        // Scales both sides by the same factor so that the larger one meets the limit. The minimum
        // of 1 protects thin strips: one pixel times 0.5 would be cut to 0.
        const double scale = static_cast<double>(kMaxImageSide) / larger;
        picture = picture.rescaled(std::max(1, static_cast<int>(picture.getWidth() * scale)),
                                   std::max(1, static_cast<int>(picture.getHeight() * scale)),
                                   juce::Graphics::highResamplingQuality);
    }
    // The picture is packed before anything is stored, so a failure here leaves the old one in
    // place.
    const QDSmartPtr<QDRiffPacker> chunk = imageToRiff(picture);
    if (chunk.get() == nullptr)
        return false;
    metaData_->setImageRiff(chunk);
    metaData_->setTimeNow();
    image_.setImage(picture);
    hasImage_ = true;
    // The picture's size determines where the text goes, so the layout has to follow at once.
    resized();
    // A new picture is an edit like any other: the owner stores it now.
    changed();
    return true;
}

void QDMetadataComponent::mouseDoubleClick(const juce::MouseEvent& event)
{
    if (metaData_.get() == nullptr || metaData_->isLocked() || !image_.isVisible()
        || !image_.getBounds().contains(event.getPosition()))
        return;
    const juce::File file =
        QDPlatformServices::get().chooseFileToOpen("Choose an image file to load", juce::File(), kImagePatterns);
    // An empty File means that the user chose nothing.
    if (file != juce::File())
        loadImageFile(file);
}

void QDMetadataComponent::buttonClicked(juce::Button* button)
{
    if (button == &lockButton_) {
        lockButtonClicked();
    } else if (button == &helpButton_) {
        QDInterfaceLibGlobals::getInstance()->showHelpPage("QDMetadataComponent");
        changed();
    }
}

// Locks after the password was entered twice alike, or unlocks with one entry. Each way out before
// the end leaves the lock as it was and does not tell the owner.
void QDMetadataComponent::lockButtonClicked()
{
    if (metaData_.get() == nullptr)
        return;
    QDPlatformServices& services = QDPlatformServices::get();
    juce::String password;
    if (metaData_->isLocked()) {
        // A cancelled or refused unlock changes nothing, so nothing is stored.
        if (!services.askPassword("Enter password to unlock", this, password))
            return;
        metaData_->setLock(false, password.toRawUTF8());
        // The outcome is read back from the record: if it is still locked, the password was
        // refused.
        if (metaData_->isLocked()) {
            services.showWarning("Incorrect Password", "Not unlocked.");
            return;
        }
        setFieldsEditable(true);
    } else {
        if (!services.askPassword("Enter password to lock", this, password))
            return;
        juce::String confirmation;
        if (!services.askPassword("Confirm password to lock", this, confirmation))
            return;
        if (password != confirmation) {
            services.showWarning("Password Mismatch", "Entered passwords do not match.  Not locked.");
            return;
        }
        metaData_->setLock(true, password.toRawUTF8());
        metaData_->setTimeNow();
        setFieldsEditable(false);
    }
    updateLockState();
    postCommandMessage(QDCommandIds::lockStateChanged);
    // Locking hides empty fields and unlocking brings them back, so the rows have to be placed
    // anew.
    postCommandMessage(QDCommandIds::relayout);
    changed();
}

void QDMetadataComponent::changed()
{
    if (changeCallback_ != nullptr)
        changeCallback_(changeUser_);
}

// Places picture, name, author, tags, time and description from top to bottom. Text stands beside
// the picture until a row begins below it, then moves to the left edge. In a locked record, empty
// fields are hidden and take no row, except for the time.
void QDMetadataComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    placeButtons();
    if (metaData_.get() == nullptr)
        return;
    const bool locked = metaData_->isLocked();
    // The rows begin below the lock button, so a long name does not run under it.
    int y = lockButton_.getHeight() + 2;
    // Row height is a tenth of the width, up to 18: a pane 150 wide gets 15, and from 180 on it
    // stays at 18.
    const int d = std::min(w / 10, 18);
    baseFont_ = limitedFont(static_cast<float>(d - 2));

    int x = 0;
    int ih = 0;
    if (locked && !hasImage_) {
        image_.setVisible(false);
    } else {
        const juce::Image& picture = image_.getImage();
        // At least 1, since an absent picture has size 0 and the sizes are divisors below.
        int pw = std::max(1, picture.getWidth());
        int ph = std::max(1, picture.getHeight());
        int iw = pw;
        int ihh = ph;
        // Fits the picture into half the width, then into half the height, each time from its
        // original size. In a 200 x 100 pane a 400 x 300 picture first becomes 100 x 75 and then
        // 66 x 50, and the text starts at x = 68.
        if (iw > w / 2) {
            iw = w / 2;
            ihh = (w / 2) * ph / pw;
        }
        if (ihh > h / 2 && ph > 0) {
            iw = (h / 2) * pw / ph;
            ihh = h / 2;
        }
        image_.setBounds(0, 0, iw, ihh);
        image_.setVisible(true);
        x = iw + 2;
        ih = ihh;
    }

    if (locked && metaData_->getName().length() == 0) {
        nameLabel_.setVisible(false);
    } else {
        nameLabel_.setBounds(x, y, std::max(0, w - x), d + 3);
        nameLabel_.setFont(limitedFont(static_cast<float>(d + 1)).boldened());
        nameLabel_.setVisible(true);
        y += d + 3;
    }
    // The name row has passed the picture's lower edge, so the next rows can use the full width.
    // The tags and the time make the same check for themselves.
    if (ih < y)
        x = 0;
    if (locked && metaData_->getAuthor().length() == 0) {
        authorLabel_.setVisible(false);
    } else {
        authorLabel_.setBounds(x, y, std::max(0, w - x), d);
        authorLabel_.setFont(baseFont_.italicised());
        authorLabel_.setVisible(true);
        y += d;
    }
    if (locked && metaData_->getTagCount() == 0) {
        tagsLabel_.setVisible(false);
    } else {
        const int tagsX = ih < y ? 0 : x;
        tagsLabel_.setBounds(tagsX, y, std::max(0, w - tagsX), d);
        tagsLabel_.setFont(baseFont_);
        tagsLabel_.setVisible(true);
        y += d;
    }
    const int timeX = ih < y ? 0 : x;
    timeLabel_.setBounds(timeX, y, std::max(0, w - timeX), d / 2);
    timeLabel_.setFont(limitedFont(static_cast<float>(d / 2)));
    timeLabel_.setVisible(true);
    // The description starts below both the time and the picture, whichever reaches lower.
    y = std::max(y + d / 2, ih + 2);

    if (locked && description_.getText().isEmpty()) {
        description_.setVisible(false);
    } else {
        description_.applyFontToAllText(baseFont_, true);
        // The width must be set first: the text wraps to it, and the height measured next depends
        // on that wrapping.
        description_.setBounds(0, y, w - 35, d);
        // The field's own border takes room from its text: without it the last line loses its descenders.
        description_.setBounds(0, y, w - 35,
                               std::max(d, description_.getTextHeight() + description_.getBorder().getTopAndBottom()));
        description_.setVisible(true);
    }
    // Changing the size calls resized again with the greater height, which may also allow a larger
    // picture. This step can only make the pane taller; fitToViewport is what lets it shrink.
    if (getContentBottom() > h)
        setSize(w, getContentBottom() + 5);
}

void QDMetadataComponent::placeButtons()
{
    // Each button has the size of its picture once the pictures are set; it keeps to the pane's right edge.
    auto place = [](juce::ImageButton& button, int right) {
        const juce::Image picture = button.getNormalImage();
        const int width = picture.isValid() ? picture.getWidth() : kButtonSide;
        const int height = picture.isValid() ? picture.getHeight() : kButtonSide;
        button.setBounds(right - width, 0, width, height);
    };
    place(lockButton_, getWidth());
    // Measured from the lock button, so that one has to be placed first.
    place(helpButton_, lockButton_.getX() - 3);
}

int QDMetadataComponent::getContentBottom() const
{
    int bottom = 0;
    // Hidden fields keep their old bounds and would hold the pane too tall if they were counted.
    for (const juce::Component* child : getChildren())
        if (child->isVisible())
            bottom = std::max(bottom, child->getBottom());
    return bottom;
}

void QDMetadataComponent::relayout()
{
    resized();
    // Another record or lock state may need less room than the last one: the pane shrinks back in its viewport.
    auto* viewport = findParentComponentOfClass<juce::Viewport>();
    // Applies once fitToViewport has set a width, and just when the pane itself is what the
    // viewport shows, not a part of a larger panel.
    if (fitWidth_ > 0 && viewport != nullptr && viewport->getViewedComponent() == this)
        fitToViewport(*viewport, fitWidth_);
}

// Lays the pane out at the given width and remembers that width for later relayouts.
void QDMetadataComponent::fitToViewport(juce::Viewport& viewport, int width)
{
    fitWidth_ = width;
    // The pane grows to its content in its own layout; only then is it known whether the viewport scrolls.
    const int visibleHeight = viewport.getHeight();
    // Starting from the visible height undoes earlier growth; resized makes the pane taller again
    // if the content needs it.
    setBounds(0, 0, width, visibleHeight);
    // Taller than the view means that a vertical scroll bar takes up room, so the layout is
    // repeated narrower: in a viewport 300 wide with a bar of 8, a width of 300 becomes 292.
    if (getHeight() > visibleHeight)
        setBounds(0, 0, std::min(width, viewport.getWidth() - viewport.getScrollBarThickness()), visibleHeight);
}

void QDMetadataComponent::paint(juce::Graphics& g)
{
    const juce::Rectangle<float> bounds = getLocalBounds().toFloat();
    g.setColour(backgroundColour_);
    g.fillRoundedRectangle(bounds, 4.0f);
    g.setColour(findColour(QDLookAndFeel::panelOutlineColorId));
    g.drawRoundedRectangle(bounds.reduced(1.0f), 4.0f, 2.0f);

    if (metaData_.get() == nullptr) {
        g.setColour(backgroundColour_.contrasting(1.0f));
        g.drawFittedText(emptyText_, getWidth() / 4, 20, getWidth() / 2, getHeight() / 2, juce::Justification::centred,
                         4);
    } else {
        // Read again at each painting, because a new description, picture or lock stamps the
        // record without updating this label.
        timeLabel_.setText(juce::String::fromUTF8(metaData_->getTime().getText()).trim(), juce::dontSendNotification);
        // The boxes behind the description and a name go first, so that no box covers a hint.
        g.setColour(backgroundColour_.contrasting(0.1f));
        if (description_.isVisible())
            g.fillRoundedRectangle(description_.getBounds().toFloat(), 5.0f);
        if (nameLabel_.getText().isNotEmpty()) {
            // The box follows the length of the name, with 10 pixels to spare, and not the width
            // of the label.
            const int nameWidth = nameLabel_.getFont().getStringWidth(nameLabel_.getText()) + 10;
            g.fillRoundedRectangle(nameLabel_.getBounds().withWidth(nameWidth).toFloat(), 5.0f);
        }
        if (!metaData_->isLocked()) {
            g.setColour(backgroundColour_.contrasting(0.5f).withAlpha(0.5f));
            // Hints are painted by the pane and are not the label's text, so they cannot end up in
            // the record. They disappear while the label is being edited.
            auto hint = [&g](juce::Label& label, const char* text) {
                if (label.isVisible() && label.getText().isEmpty() && !label.isBeingEdited()) {
                    g.setFont(label.getFont());
                    g.drawText(text, label.getBounds().withTrimmedLeft(2), juce::Justification::centredLeft, true);
                }
            };
            hint(nameLabel_, "Edit Name here");
            hint(authorLabel_, "Edit Author here");
            hint(tagsLabel_, "Edit Tags here");
            if (description_.isVisible() && description_.getText().isEmpty()) {
                g.setFont(baseFont_);
                g.drawText("Edit Description here", description_.getBounds().withTrimmedLeft(2),
                           juce::Justification::centredLeft, true);
            }
        }
    }
    // mouseDown uses the bottom of this area to decide how far the description may stretch.
    lastPaintArea_ = g.getClipBounds();
}

} // namespace quendra
