/*
 * Runs one countdown that sets both alpha and lifetime: showMessage restarts it and picks the
 * font, timer ticks call fadeStep, and repaints are requested through a posted command that
 * handleCommandMessage turns into repaint().
 */
#include "QDFadingTextAlert.h"

#include "QDCommandIds.h"

#include <cmath>

namespace quendra {

QDFadingTextAlert::QDFadingTextAlert() = default;

QDFadingTextAlert::~QDFadingTextAlert() { fadeTimer_.stopTimer(); }

void QDFadingTextAlert::showMessage(const juce::String& text, juce::Colour colour, int durationMs)
{
    fadeTimer_.stopTimer();
    setVisible(true);
    text_ = text;
    colour_ = colour;
    duration_ = durationMs;
    remaining_ = durationMs;
    fadeTimer_.startTimer(kFadeStepMs);

    float height = static_cast<float>(getHeight());
    font_ = juce::Font(std::max(1.0f, height));
    // Shrinks by 1 until the rounded width fits; the lower limit of 1 ends the loop even when the
    // alert has no width.
    while (height > 1.0f && std::round(font_.getStringWidthFloat(text_)) > static_cast<float>(getWidth())) {
        height -= 1.0f;
        font_ = juce::Font(std::max(1.0f, height));
    }
    postCommandMessage(QDCommandIds::repaintView);
}

void QDFadingTextAlert::hideMessage()
{
    fadeTimer_.stopTimer();
    remaining_ = 0;
    setVisible(false);
}

void QDFadingTextAlert::fadeStep()
{
    // With 100 ms, five ticks set alpha 1.0, 0.8, 0.6, 0.4 and 0.2; the sixth finds 0 left and
    // hides the alert.
    if (remaining_ < 1) {
        fadeTimer_.stopTimer();
        setVisible(false);
        return;
    }
    colour_ = colour_.withAlpha(duration_ > 0 ? static_cast<float>(remaining_) / static_cast<float>(duration_) : 0.0f);
    remaining_ -= kFadeStepMs;
    postCommandMessage(QDCommandIds::repaintView);
}

bool QDFadingTextAlert::hitTest(int, int) { return false; }

void QDFadingTextAlert::paint(juce::Graphics& g)
{
    g.setFont(font_);
    g.setColour(colour_);
    g.drawFittedText(text_, getLocalBounds(), juce::Justification::centred, 1);
}

void QDFadingTextAlert::handleCommandMessage(int commandId)
{
    if (commandId == QDCommandIds::repaintView)
        repaint();
}

} // namespace quendra
