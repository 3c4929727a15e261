// An animated emblem: outlined star-like shapes draw themselves vertex by vertex, breed mutated
// offspring along their outlines and, once finished, float away to the top. Every record is made at
// construction and recycled through a free list, so the animation never allocates; a step that needs
// a record the free list cannot give does without it. Message thread only; no panel creates it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

namespace quendra {

class QDEvolvingShapesLogo : public juce::Component, public juce::Timer {
public:
    static constexpr int kMaxVertices = 35;
    static constexpr int kMinVertices = 4;

    struct Shape {
        double position[3] = {};
        double outline[kMaxVertices + 1][3] = {}; // vertex k (1 .. vertexCount) relative to the position
        double radii[kMaxVertices] = {};
        int32_t vertexCount = kMinVertices;
        int32_t step = 0;
        int32_t age = 0;
        int32_t spawnPeriod = 1;
        double angleStep = 0.0;
        Shape* next = nullptr;
        Shape* previous = nullptr;
        double colour[3] = {}; // red, green, blue, 0 to 255
    };

    // recordCount records in the free list; the first shape, a regular outline of 9 vertices at the
    // middle of the area, is taken from it; the timer runs from here on (intervalMs; 0 leaves it off).
    QDEvolvingShapesLogo(int32_t recordCount = 400, int32_t intervalMs = 40, double areaWidth = 270.0,
                         double areaHeight = 109.0);
    ~QDEvolvingShapesLogo() override;

    // Takes a record from the free list, copies the shape into it (links cleared, outline rebuilt from
    // the radii and angle step) and appends it to the growing shapes; false when none is free.
    bool addShape(const Shape& shape);
    // One animation step (without the repaint the timer adds).
    void step();
    // Makes the outline of a shape from its radii and angle step: vertex i + 1 = (r_i sin(i a), r_i cos(i a)).
    static void buildOutline(Shape& shape);

    void setHidden(int32_t hidden) { hidden_ = hidden; }
    void setRecycleLevel(double y) { recycleLevel_ = y; }
    void setArea(double width, double height);

    int32_t getCountInUse() const { return inUse_; }
    int32_t getCountGrowing() const { return growingCount_; }
    int32_t getCountFinished() const { return finishedCount_; }
    const Shape* getGrowingHead() const { return growingHead_; }
    const Shape* getFinishedHead() const { return finishedHead_; }
    // The shape every constructor seeds, at the middle of the area.
    Shape makeFirstShape() const;

    void mouseDown(const juce::MouseEvent& event) override;
    void resized() override { repaint(); }
    void paint(juce::Graphics& g) override;
    void timerCallback() override;

private:
    Shape* takeFree();
    void pushFree(Shape* shape);
    void unlinkGrowing(Shape* shape);
    void insertGrowingAfter(Shape* after, Shape* shape); // null: at the front
    void appendGrowing(Shape* shape);
    void breedChild(const Shape& parent, Shape& child);
    void strokeOutline(juce::Graphics& g, const Shape& shape, int32_t pairsBelow, juce::uint8 alpha) const;

    int32_t hidden_ = 0;
    int32_t inUse_ = 0;
    int32_t growingCount_ = 0;
    int32_t finishedCount_ = 0;
    Shape* growingHead_ = nullptr;
    Shape* growingTail_ = nullptr;
    Shape* finishedHead_ = nullptr;
    Shape* freeHead_ = nullptr;
    double recycleLevel_ = 2.0;
    double areaWidth_ = 0.0;
    double areaHeight_ = 0.0;
    std::vector<Shape> records_;
};

} // namespace quendra
