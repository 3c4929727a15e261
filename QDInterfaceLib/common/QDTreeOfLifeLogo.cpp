/*
 * Runs a simulation over a fixed pool of records held in three linked lists: free, ring and
 * retired. Each step first shrinks the retired arcs and returns the small ones to the free list,
 * then ages the ring, where an arc whose countdown ends is replaced by two children or simply
 * retired. The lists share the same link fields, so a record must leave one list before it joins
 * another. Painting only reads the lists.
 */
#include "QDTreeOfLifeLogo.h"

#include "QDFRange.h"
#include "QDMath.h"
#include "QDRandom.h"

#include <cmath>
#include <cstdlib>

namespace quendra {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kShrink = 0.995;
constexpr double kMinimumGap = 0.03;

double uniform(double lo, double hi) { return QDRandom::getInstance()->nextDouble(QDFRange(lo, hi - lo)); }

// A half-width draw: uniform in h/2 .. h, exactly h/2 when h is negative.
double halfWidthDraw(double h) { return h < 0.0 ? h / 2.0 : uniform(h / 2.0, h); }

// A colour byte moved by a random sign times a random 7-bit value modulo 5, in 8-bit arithmetic.
juce::uint8 drift(juce::uint8 value)
{
    QDRandom* random = QDRandom::getInstance();
    const int sign = random->nextSign();
    const int amount = random->nextByte() % 5;
    // The sum wraps instead of clamping: 2 moved by -4 becomes 254.
    return static_cast<juce::uint8>(value + sign * amount);
}

} // namespace

QDTreeOfLifeLogo::QDTreeOfLifeLogo(int32_t recordCount, int32_t intervalMs, int32_t layout, double ringLength)
    : layout_(layout), ringLength_(ringLength), records_(static_cast<size_t>(recordCount > 0 ? recordCount : 0))
{
    // Records are pushed at the head, so the last one in the vector is handed out first. The lists
    // hold raw pointers into the vector, so it must not be resized afterwards.
    for (Arc& record : records_) {
        record.next = freeHead_;
        freeHead_ = &record;
    }
    // With a record count of zero or less the pool is empty and this adds nothing.
    addArc(makeFirstArc());
    if (intervalMs > 0)
        startTimer(intervalMs);
}

QDTreeOfLifeLogo::~QDTreeOfLifeLogo() { stopTimer(); }

QDTreeOfLifeLogo::Arc QDTreeOfLifeLogo::makeFirstArc() const
{
    Arc arc;
    arc.radius = 0.05;
    arc.start = 0.3 * ringLength_;
    arc.end = 0.45 * ringLength_;
    arc.startThickness = 0.12;
    arc.endThickness = 0.12;
    arc.countdown = 20;
    arc.colour = 0xff30c060;
    return arc;
}

// The record comes back unlinked but counted as in use, so the caller must put it in a list or the
// pool loses it.
QDTreeOfLifeLogo::Arc* QDTreeOfLifeLogo::takeFree()
{
    Arc* arc = freeHead_;
    if (arc == nullptr)
        return nullptr;
    freeHead_ = arc->next;
    arc->next = arc->previous = nullptr;
    ++inUse_;
    return arc;
}

bool QDTreeOfLifeLogo::addArc(const Arc& arc)
{
    Arc* record = takeFree();
    if (record == nullptr)
        return false;
    *record = arc;
    // The struct copy also brought the caller's links, which do not belong to this ring.
    record->next = record->previous = nullptr;
    // In an empty ring the tail is null, which inserts at the front, so one call covers both
    // cases.
    insertRingAfter(ringTail_, record);
    return true;
}

// Where a neighbour is missing, the ring's head or tail is rewritten instead. The record still
// counts as in use, because it goes on to the retired list.
void QDTreeOfLifeLogo::unlinkRing(Arc* arc)
{
    (arc->previous != nullptr ? arc->previous->next : ringHead_) = arc->next;
    (arc->next != nullptr ? arc->next->previous : ringTail_) = arc->previous;
    arc->next = arc->previous = nullptr;
    --ringCount_;
}

void QDTreeOfLifeLogo::insertRingAfter(Arc* after, Arc* arc)
{
    // The arc's own links are set first, while the old successor can still be found.
    arc->previous = after;
    arc->next = after != nullptr ? after->next : ringHead_;
    (arc->next != nullptr ? arc->next->previous : ringTail_) = arc;
    (after != nullptr ? after->next : ringHead_) = arc;
    ++ringCount_;
}

void QDTreeOfLifeLogo::retire(Arc* arc)
{
    // After the first retired arc, from the head, that is not older; at the end when all are older.
    Arc* place = retiredHead_;
    Arc* last = nullptr;
    // With ages 9, 5, 3, an arc of age 4 passes 9 and 5, stops at 3 and is linked in behind it.
    while (place != nullptr && place->age > arc->age) {
        last = place;
        place = place->next;
    }
    Arc* after = place != nullptr ? place : last;
    if (after == nullptr) {
        arc->previous = nullptr;
        arc->next = nullptr;
        retiredHead_ = arc;
    } else {
        arc->previous = after;
        arc->next = after->next;
        if (after->next != nullptr)
            after->next->previous = arc;
        after->next = arc;
    }
    ++retiredCount_;
}

void QDTreeOfLifeLogo::makeChild(const Arc& parent, Arc& child, double centre, double halfWidth, double radius,
                                 double thickness)
{
    child.radius = radius;
    child.start = centre - halfWidth;
    child.end = centre + halfWidth;
    // Callers pass the parent's radius plus thickness as the child's radius, so this is the room
    // from there to 1. Radius 0.6 and thickness 0.12 leave 0.28, and both thicknesses are drawn
    // from 0.01 to 0.28.
    const double top = 1.0 - thickness - parent.radius;
    child.startThickness = top > 0.01 ? uniform(0.01, top) : 0.01;
    child.endThickness = top > 0.01 ? uniform(0.01, top) : 0.01;
    // The remainder can be negative; abs brings it to 0..19, so the countdown is 20 to 39 steps.
    child.countdown = 20 + std::abs(QDRandom::getInstance()->nextBits() % 20);
    const juce::Colour colour(parent.colour);
    child.colour = juce::Colour(drift(colour.getRed()), drift(colour.getGreen()), drift(colour.getBlue()),
                                static_cast<juce::uint8>(255))
                       .getARGB();
    // A recycled record still carries the values of its previous use.
    child.age = 0;
    child.split = false;
}

bool QDTreeOfLifeLogo::trySplit(Arc* n)
{
    // Both records are secured before anything changes, so the takeFree calls below cannot return
    // null.
    if (freeHead_ == nullptr || freeHead_->next == nullptr)
        return false;
    const bool alone = ringCount_ == 1;
    const double gapBefore = n->previous != nullptr ? n->start - n->previous->end : 0.0;
    const double gapAfter = n->next != nullptr ? n->next->start - n->end : 0.0;
    // Only neighbours in the list can refuse the split; the gap across the ring's end merely
    // limits the widths below.
    if ((n->previous != nullptr && gapBefore <= kMinimumGap) || (n->next != nullptr && gapAfter <= kMinimumGap))
        return false;
    // Neighbours taken around the ring; a lone arc is its own neighbour on both sides.
    const double leftGap =
        n->previous != nullptr ? gapBefore : n->start + ringLength_ - (alone ? n->end : ringTail_->end);
    // A lone arc from 0.3 to 0.45 on a ring of length 1 gets 0.3 + 1 - 0.45 = 0.85 on both sides.
    const double rightGap =
        n->next != nullptr ? gapAfter : (alone ? n->start : ringHead_->start) + ringLength_ - n->end;
    // A span of 0.15 gives h = 0.065, so a half-width is drawn from 0.0325 to 0.065.
    const double h = (n->end - n->start) / 2.0 - 0.01;
    const double quarter = ringLength_ / 4.0;
    double left = std::min(halfWidthDraw(h), leftGap - 0.01);
    // With a quarter of 0.25, 0.6 is halved to 0.3 and then 0.15. The guard ends the loop even
    // when the ring length is zero or negative.
    for (int guard = 0; std::fabs(left) > quarter && guard < 64; ++guard)
        left /= 2.0;
    double right = std::fabs(std::min(halfWidthDraw(h), rightGap - 0.01));
    for (int guard = 0; right > quarter && guard < 64; ++guard)
        right /= 2.0;

    Arc* leftChild = takeFree();
    Arc* rightChild = takeFree();
    // Each child is centred on one end of the parent, at the radius that end's thickness reaches.
    makeChild(*n, *leftChild, n->start, left, n->radius + n->startThickness, n->startThickness);
    makeChild(*n, *rightChild, n->end, right, n->radius + n->endThickness, n->endThickness);
    // Lets the radial layout keep drawing this arc's spokes after it retires.
    n->split = true;
    // Read before unlinking clears it; the children then take the parent's place in order.
    Arc* before = n->previous;
    unlinkRing(n);
    insertRingAfter(before, leftChild);
    insertRingAfter(leftChild, rightChild);
    return true;
}

void QDTreeOfLifeLogo::step()
{
    for (Arc* arc = retiredHead_; arc != nullptr;) {
        // Read first, because recycling reuses the link for the free list.
        Arc* next = arc->next;
        // Sizes shrink by a factor of 0.995 per step, so a radius of 0.2 needs 139 shrinks to fall
        // below 0.1.
        if (arc->radius < 0.1 && arc->startThickness < 0.2 && arc->endThickness < 0.2) {
            (arc->previous != nullptr ? arc->previous->next : retiredHead_) = next;
            if (next != nullptr)
                next->previous = arc->previous;
            arc->previous = nullptr;
            arc->next = freeHead_;
            freeHead_ = arc;
            --retiredCount_;
            --inUse_;
        } else {
            ++arc->age;
            arc->radius *= kShrink;
            arc->startThickness *= kShrink;
            arc->endThickness *= kShrink;
        }
        arc = next;
    }

    // Children take their parent's place after it; they are handled from the next step on.
    Arc* arc = ringHead_;
    while (arc != nullptr) {
        Arc* next = arc->next;
        --arc->countdown;
        arc->radius *= kShrink;
        arc->startThickness *= kShrink;
        arc->endThickness *= kShrink;
        if (arc->countdown <= 0) {
            if (trySplit(arc)) {
                ++arc->age;
                // trySplit has already taken the arc out of the ring.
                retire(arc);
            } else if (ringCount_ == 1) {
                // The last arc stays so the ring does not run empty, and it tries to split again
                // on the next step.
                arc->countdown = 1;
                ++arc->age;
            } else {
                unlinkRing(arc);
                // The age is raised before retiring because retire places the arc by age.
                ++arc->age;
                retire(arc);
            }
        } else {
            ++arc->age;
        }
        arc = next;
    }
}

void QDTreeOfLifeLogo::drawRadial(juce::Graphics& g, const Arc& arc, bool spokes) const
{
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    const float cx = width * 0.5f;
    const float cy = height * 0.5f;
    const auto r = static_cast<float>(arc.radius);
    g.setColour(juce::Colour(arc.colour));
    if (spokes) {
        for (auto [position, thickness] :
             {std::pair{arc.start, arc.startThickness}, std::pair{arc.end, arc.endThickness}}) {
            // A position is a fraction of a full turn, with 0 pointing down; 0.25 gives sine 1 and
            // cosine 0, so the spoke points right.
            const double a = 2.0 * kPi * position;
            const auto s = static_cast<float>(std::sin(a));
            const auto c = static_cast<float>(std::cos(a));
            // Halved because it multiplies the full width and height, while r multiplies the half
            // sizes.
            const auto reach = static_cast<float>((thickness + arc.radius) / 2.0);
            g.drawLine(cx + r * s * cx, cy + r * c * cy, cx + s * reach * width, cy + c * reach * height);
        }
    }
    juce::Path path;
    // JUCE measures these angles clockwise from the top, so positions are converted to match the
    // spokes: 0 becomes pi (down) and 0.25 becomes pi / 2 (right).
    path.addCentredArc(cx, cy, r * cx, r * cy, 0.0f, static_cast<float>((1.0 - 2.0 * arc.start) * kPi),
                       static_cast<float>((1.0 - 2.0 * arc.end) * kPi), true);
    g.strokePath(path, juce::PathStrokeType(1.0f));
}

void QDTreeOfLifeLogo::paint(juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();
    if (layout_ == hiddenLayout || width <= 0 || height <= 0)
        return;
    if (layout_ == linearLayout) {
        const auto column = [&](double position) {
            const int32_t x = qdTruncToInt32(std::fabs(position * width));
            // INT32_MIN is no usable column and maps to 0. Others wrap: position 1.25 at width 200
            // gives 250, then 50.
            return x == INT32_MIN ? 0 : x % width;
        };
        for (const Arc* arc = retiredHead_; arc != nullptr; arc = arc->next) {
            const int x0 = column(arc->start);
            const int x1 = column(arc->end);
            const int y = qdTruncToInt32(arc->radius * height);
            const int y0 = qdTruncToInt32(arc->startThickness * height + y);
            const int y1 = qdTruncToInt32(arc->endThickness * height + y);
            g.setColour(juce::Colour(arc->colour));
            // An arc that wraps past the right edge has x1 below x0, and a line across the whole
            // view would be wrong for it.
            if (x0 < x1 && x1 - x0 < width / 4)
                g.drawLine(static_cast<float>(x0), static_cast<float>(y), static_cast<float>(x1),
                           static_cast<float>(y));
            g.drawLine(static_cast<float>(x0), static_cast<float>(y), static_cast<float>(x0), static_cast<float>(y0));
            g.drawLine(static_cast<float>(x1), static_cast<float>(y), static_cast<float>(x1), static_cast<float>(y1));
        }
        return;
    }
    // Retired arcs are drawn first, so ring arcs lie on top.
    for (const Arc* arc = retiredHead_; arc != nullptr; arc = arc->next)
        drawRadial(g, *arc, arc->split);
    for (const Arc* arc = ringHead_; arc != nullptr; arc = arc->next)
        drawRadial(g, *arc, true);
}

void QDTreeOfLifeLogo::timerCallback()
{
    step();
    repaint();
}

void QDTreeOfLifeLogo::mouseDown(const juce::MouseEvent& event)
{
    // Passes the click on in the parent's coordinates.
    if (juce::Component* parent = getParentComponent())
        parent->mouseDown(event.getEventRelativeTo(parent));
}

} // namespace quendra
