/*
 * Animates a small population of curved outlines that grow vertex by vertex, breed varied
 * children, then drift upwards. The shapes live in a pool of records linked into a free, a growing
 * or a finished list, so a step relinks records instead of allocating them. A timer tick runs
 * `step` and requests a repaint. `step` recycles finished shapes, advances and breeds the growing
 * ones, and links newborns last, so that they start growing on the next tick.
 */
#include "QDEvolvingShapesLogo.h"

#include "QDFRange.h"
#include "QDIRange.h"
#include "QDMath.h"
#include "QDRandom.h"

#include <cmath>

namespace quendra {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// The range is given as start and length, not as two ends: uniform(-0.35, 0.35) passes -0.35 and
// 0.7.
double uniform(double lo, double hi) { return QDRandom::getInstance()->nextDouble(QDFRange(lo, hi - lo)); }
int32_t uniformInt(int32_t lo, int32_t hi) { return QDRandom::getInstance()->nextInRange(QDIRange(lo, hi - lo)); }
bool chance(double p) { return QDRandom::getInstance()->chance(p); }

} // namespace

QDEvolvingShapesLogo::QDEvolvingShapesLogo(int32_t recordCount, int32_t intervalMs, double areaWidth, double areaHeight)
    : records_(static_cast<size_t>(recordCount > 0 ? recordCount : 0))
{
    // The lists hold raw pointers into `records_`, so the vector must not reallocate from here on.
    for (Shape& record : records_)
        pushFree(&record);
    // The area must be set first, because the first shape is centred in it.
    setArea(areaWidth, areaHeight);
    addShape(makeFirstShape());
    if (intervalMs > 0)
        startTimer(intervalMs);
}

QDEvolvingShapesLogo::~QDEvolvingShapesLogo() { stopTimer(); }

void QDEvolvingShapesLogo::setArea(double width, double height)
{
    areaWidth_ = width;
    areaHeight_ = height;
}

QDEvolvingShapesLogo::Shape QDEvolvingShapesLogo::makeFirstShape() const
{
    Shape shape;
    shape.position[0] = areaWidth_ * 0.5;
    shape.position[1] = areaHeight_ * 0.5;
    shape.vertexCount = 9;
    shape.spawnPeriod = 3;
    // In steps of 45 degrees, index 8 completes the turn, so a ninth vertex falls on the first.
    shape.angleStep = kTwoPi / 8.0;
    for (double& radius : shape.radii)
        radius = 6.0;
    shape.colour[0] = 90.0;
    shape.colour[1] = 200.0;
    shape.colour[2] = 160.0;
    return shape;
}

// Vertex i goes to slot i + 1, relative to the shape's position; slot 0 is not written. The slots
// are filled up to kMaxVertices whatever the vertex count, so later lookups need only stay within
// that limit.
void QDEvolvingShapesLogo::buildOutline(Shape& shape)
{
    for (int i = 0; i < kMaxVertices; ++i) {
        shape.outline[i + 1][0] = shape.radii[i] * std::sin(i * shape.angleStep);
        shape.outline[i + 1][1] = shape.radii[i] * std::cos(i * shape.angleStep);
        shape.outline[i + 1][2] = 0.0;
    }
}

// The record still holds its previous shape's values, which the caller must overwrite. Null when
// the pool is used up.
QDEvolvingShapesLogo::Shape* QDEvolvingShapesLogo::takeFree()
{
    Shape* shape = freeHead_;
    if (shape == nullptr)
        return nullptr;
    freeHead_ = shape->next;
    shape->next = shape->previous = nullptr;
    ++inUse_;
    return shape;
}

void QDEvolvingShapesLogo::pushFree(Shape* shape)
{
    // `inUse_` is left alone because the constructor also fills the list through here; `step`
    // lowers it when recycling.
    shape->previous = nullptr;
    shape->next = freeHead_;
    freeHead_ = shape;
}

bool QDEvolvingShapesLogo::addShape(const Shape& shape)
{
    Shape* record = takeFree();
    if (record == nullptr)
        return false;
    *record = shape;
    // The assignment also copied the caller's links, which must not enter the list.
    record->next = record->previous = nullptr;
    record->vertexCount = wrapIntToRange(record->vertexCount, kMinVertices, kMaxVertices);
    // `step` divides by this period, so 0 must not get through.
    if (record->spawnPeriod < 1)
        record->spawnPeriod = 1;
    buildOutline(*record);
    appendGrowing(record);
    return true;
}

// The shape must be in the growing list; a missing neighbour means that the head or tail moves
// instead.
void QDEvolvingShapesLogo::unlinkGrowing(Shape* shape)
{
    (shape->previous != nullptr ? shape->previous->next : growingHead_) = shape->next;
    (shape->next != nullptr ? shape->next->previous : growingTail_) = shape->previous;
    shape->next = shape->previous = nullptr;
    --growingCount_;
}

// A null `after` inserts at the head; in an empty list the shape becomes both head and tail.
void QDEvolvingShapesLogo::insertGrowingAfter(Shape* after, Shape* shape)
{
    shape->previous = after;
    shape->next = after != nullptr ? after->next : growingHead_;
    (shape->next != nullptr ? shape->next->previous : growingTail_) = shape;
    (after != nullptr ? after->next : growingHead_) = shape;
    ++growingCount_;
}

void QDEvolvingShapesLogo::appendGrowing(Shape* shape) { insertGrowingAfter(growingTail_, shape); }

void QDEvolvingShapesLogo::breedChild(const Shape& p, Shape& c)
{
    const double firstAngleStep = p.angleStep + (chance(0.05) ? uniform(-0.35, 0.35) : 0.0);
    c.vertexCount = wrapIntToRange(p.vertexCount + uniformInt(-2, 2), kMinVertices, kMaxVertices);
    // Vertices beyond the parent's count have nothing to inherit and get a random radius.
    for (int i = 0; i < kMaxVertices; ++i)
        c.radii[i] = i < p.vertexCount ? p.radii[i] + (chance(0.05) ? uniform(-2.0, 2.0) : 0.0) : uniform(0.0, 8.0);
    c.angleStep = firstAngleStep;
    buildOutline(c);
    // The child starts at the vertex the parent has reached: at step 3 that is slot 4, the vertex
    // with index 3.
    const int32_t vertex = std::min(p.step + 1, kMaxVertices);
    for (int k = 0; k < 3; ++k)
        c.position[k] = p.position[k] + p.outline[vertex][k];
    c.step = 0;
    c.age = 0;
    c.spawnPeriod = chance(0.05) ? std::max(1, p.spawnPeriod + uniformInt(-2, 2)) : p.spawnPeriod;
    // The outline is already built, so this value leaves the child's form alone and is passed on
    // to its own children.
    c.angleStep = chance(0.05) ? p.angleStep + uniform(-1.5, 1.5) : p.angleStep;
    const bool mutateColour = chance(0.6);
    for (int k = 0; k < 3; ++k)
        c.colour[k] = mutateColour ? wrapToRange(p.colour[k] + uniform(-10.5, 10.5), 0.0, 255.0) : p.colour[k];
}

void QDEvolvingShapesLogo::step()
{
    // Finished shapes float towards the top and are recycled above the recycle level.
    for (Shape *shape = finishedHead_, *previous = nullptr; shape != nullptr;) {
        // Saved first, because `pushFree` overwrites the link.
        Shape* next = shape->next;
        if (shape->position[1] < recycleLevel_) {
            (previous != nullptr ? previous->next : finishedHead_) = next;
            if (next != nullptr)
                next->previous = previous;
            pushFree(shape);
            --finishedCount_;
            --inUse_;
        } else {
            ++shape->age;
            // The movement slows towards the top edge: 100, 98, 96.04.
            shape->position[1] *= 0.98;
            previous = shape;
        }
        shape = next;
    }

    Shape* newbornHead = nullptr;
    Shape* newbornTail = nullptr;
    for (Shape* p = growingHead_; p != nullptr;) {
        Shape* next = p->next;
        ++p->age;
        // Two free records are required, so one remains after breeding. Step 0 is excluded because
        // it divides by any period; with 9 vertices and a period of 3, a shape can breed at steps
        // 3 and 6.
        if (p->step > 0 && p->step % p->spawnPeriod == 0 && freeHead_ != nullptr && freeHead_->next != nullptr) {
            Shape* child = takeFree();
            breedChild(*p, *child);
            child->next = newbornHead;
            child->previous = nullptr;
            if (newbornHead != nullptr)
                newbornHead->previous = child;
            else
                newbornTail = child;
            newbornHead = child;
        }
        ++p->step;
        const bool outside =
            p->position[0] < 0.0 || p->position[0] > areaWidth_ || p->position[1] < 0.0 || p->position[1] > areaHeight_;
        if (p->step >= p->vertexCount || outside) {
            unlinkGrowing(p);
            // `unlinkGrowing` has already cleared `previous`, as the head of the finished list
            // needs.
            p->next = finishedHead_;
            if (finishedHead_ != nullptr)
                finishedHead_->previous = p;
            finishedHead_ = p;
            ++finishedCount_;
        }
        p = next;
    }

    if (newbornHead == nullptr)
        return;
    // Placement decides which shapes step first, and so who gets the last free records. About 5%
    // of the batches go to the front, 5% of the rest to the end, and others are sorted in by
    // period.
    if (chance(0.05)) {
        // Walking backwards while inserting at the head keeps the newborns in their order.
        for (Shape* c = newbornTail; c != nullptr;) {
            Shape* before = c->previous;
            insertGrowingAfter(nullptr, c);
            c = before;
        }
    } else if (chance(0.05)) {
        for (Shape* c = newbornHead; c != nullptr;) {
            Shape* after = c->next;
            appendGrowing(c);
            c = after;
        }
    } else {
        for (Shape* c = newbornHead; c != nullptr;) {
            Shape* after = c->next;
            Shape* place = growingTail_;
            // Searching from the tail puts longer periods first: among 5, 4, 2 a child with period
            // 3 lands after the 4. If every period is shorter, `place` ends null and the child
            // becomes the head.
            while (place != nullptr && place->spawnPeriod < c->spawnPeriod)
                place = place->previous;
            insertGrowingAfter(place, c);
            c = after;
        }
    }
}

void QDEvolvingShapesLogo::strokeOutline(juce::Graphics& g, const Shape& s, int32_t pairsBelow, juce::uint8 alpha) const
{
    const auto at = [&](int k) {
        const int vertex = std::clamp(k, 1, kMaxVertices);
        return juce::Point<float>(static_cast<float>(s.position[0] + s.outline[vertex][0]),
                                  static_cast<float>(s.position[1] + s.outline[vertex][1]));
    };
    juce::Path path;
    path.startNewSubPath(static_cast<float>(s.position[0]), static_cast<float>(s.position[1]));
    // Vertices are used in pairs of control and end point. For a limit of 5 the curves are 1 to 2
    // and 3 to 4, then control 5 leads back to vertex 1, and closing the path returns to the
    // centre.
    int b = 1;
    for (; b < pairsBelow; b += 2)
        path.quadraticTo(at(b), at(b + 1));
    path.quadraticTo(at(b), at(1));
    path.closeSubPath();
    const auto component = [](double v) { return static_cast<juce::uint8>(std::clamp(qdTruncToInt32(v), 0, 255)); };
    g.setColour(juce::Colour(component(s.colour[0]), component(s.colour[1]), component(s.colour[2]), alpha));
    g.strokePath(path, juce::PathStrokeType(1.0f));
}

void QDEvolvingShapesLogo::paint(juce::Graphics& g)
{
    if (hidden_ != 0)
        return;
    // Finished shapes are drawn first, so the fainter growing ones lie on top.
    for (const Shape* s = finishedHead_; s != nullptr; s = s->next)
        strokeOutline(g, *s, s->step - 1, 204);
    for (const Shape* s = growingHead_; s != nullptr; s = s->next)
        if (s->step >= 3)
            strokeOutline(g, *s, s->step, 63);
}

void QDEvolvingShapesLogo::timerCallback()
{
    step();
    repaint();
}

void QDEvolvingShapesLogo::mouseDown(const juce::MouseEvent& event)
{
    // Clicks are passed on in the parent's coordinates, so the logo does not swallow them.
    if (juce::Component* parent = getParentComponent())
        parent->mouseDown(event.getEventRelativeTo(parent));
}

} // namespace quendra
