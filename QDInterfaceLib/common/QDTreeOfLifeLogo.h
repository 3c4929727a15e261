// An animated emblem: a ring of coloured arcs that, as they age, split into two children further out
// and retire, shrinking and sinking towards the centre. Every record is made at construction and
// recycled through a free list, so the animation never allocates; an arc that cannot get two records
// does not split. Message thread only; no panel creates it.
//
// Positions on the ring run from 0 to the ring length L and wrap: the arc before the first is the last
// one, whose gap to the first is measured across the ring's end (first start + L - last end).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

namespace quendra {

class QDTreeOfLifeLogo : public juce::Component, public juce::Timer {
public:
    enum Layout : int32_t { linearLayout = 0, hiddenLayout = 1, radialLayout = 2 };

    struct Arc {
        double radius = 0.0;
        int32_t age = 0;
        double start = 0.0;
        double end = 0.0;
        double startThickness = 0.0;
        double endThickness = 0.0;
        int32_t countdown = 1;
        Arc* next = nullptr;
        Arc* previous = nullptr;
        bool split = false;
        juce::uint32 colour = 0xff000000; // ARGB
    };

    // recordCount records in the free list; the first arc (a short span near the centre) is taken
    // from it; the timer runs from here on (intervalMs; 0 leaves it off).
    QDTreeOfLifeLogo(int32_t recordCount = 600, int32_t intervalMs = 50, int32_t layout = radialLayout,
                     double ringLength = 1.0);
    ~QDTreeOfLifeLogo() override;

    // Takes a free record, copies the arc into it (links cleared) and appends it to the ring; false
    // when none is free.
    bool addArc(const Arc& arc);
    // One animation step (without the repaint the timer adds).
    void step();

    void setLayout(int32_t layout) { layout_ = layout; }
    int32_t getCountInUse() const { return inUse_; }
    int32_t getCountRing() const { return ringCount_; }
    int32_t getCountRetired() const { return retiredCount_; }
    const Arc* getRingHead() const { return ringHead_; }
    const Arc* getRetiredHead() const { return retiredHead_; }
    double getRingLength() const { return ringLength_; }
    Arc makeFirstArc() const;

    void mouseDown(const juce::MouseEvent& event) override;
    void resized() override { repaint(); }
    void paint(juce::Graphics& g) override;
    void timerCallback() override;

private:
    Arc* takeFree();
    void unlinkRing(Arc* arc);
    void insertRingAfter(Arc* after, Arc* arc); // null: at the front
    void retire(Arc* arc);
    bool trySplit(Arc* arc);
    void makeChild(const Arc& parent, Arc& child, double centre, double halfWidth, double radius, double thickness);
    void drawRadial(juce::Graphics& g, const Arc& arc, bool spokes) const;

    int32_t layout_;
    int32_t inUse_ = 0;
    int32_t ringCount_ = 0;
    int32_t retiredCount_ = 0;
    Arc* ringHead_ = nullptr;
    Arc* ringTail_ = nullptr;
    Arc* retiredHead_ = nullptr;
    Arc* freeHead_ = nullptr;
    double ringLength_;
    std::vector<Arc> records_;
};

} // namespace quendra
