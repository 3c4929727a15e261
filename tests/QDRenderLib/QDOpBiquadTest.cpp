// The biquad operator: the measured steady-state gain of each filter type against the magnitude
// response of its coefficient formulas, frequency and Q taken from the control inputs (scale and
// mapped control value), re-activation, type changes, the stored form.
#include "QDOpBiquad.h"
#include "QDOperatorClassFactory.h"
#include "QDOperatorTestUtils.h"
#include "QDRenderEngineAttributes.h"
#include "QDSignalTestUtils.h"
#include "QDMath.h"
#include "QDRenderInBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

using namespace quendra;

namespace {

// |H| at `frequencyHz` of the biquad whose coefficients the filter computes for (type, f0, q).
double analyticGain(int32_t type, double f0, double q, double frequencyHz, double rate)
{
    const double pi = 3.1415927410125732; // the filter's single-precision pi
    double w0 = f0 * 2.0 / rate * pi;
    w0 = std::clamp(w0, 0.015707964077591896, 1.533097267150879);
    const double s = std::sin(w0), c = std::cos(w0);
    q = std::clamp(q, qdSingle(0.0001f), 4.0);
    const double alpha = (type == 3 || type == 4) ? s * std::sinh(std::log(2.0) * 0.5 * q * w0 / s) : s / (2.0 * q);
    double b[3];
    switch (type) {
    case 1:
        b[0] = (1 - c) / 2;
        b[1] = 1 - c;
        b[2] = (1 - c) / 2;
        break;
    case 2:
        b[0] = (1 + c) / 2;
        b[1] = -1 - c;
        b[2] = (1 + c) / 2;
        break;
    case 3:
        b[0] = alpha;
        b[1] = 0;
        b[2] = -alpha;
        break;
    case 4:
        b[0] = 1;
        b[1] = -2 * c;
        b[2] = 1;
        break;
    default:
        b[0] = 1 - alpha;
        b[1] = -2 * c;
        b[2] = 1 + alpha;
        break;
    }
    const double a[3] = {1 + alpha, -2 * c, 1 - alpha};
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequencyHz / rate);
    const std::complex<double> z2 = z1 * z1;
    return std::abs((b[0] + b[1] * z1 + b[2] * z2) / (a[0] + a[1] * z1 + a[2] * z2));
}

// Renders `signal` through the operator in blocks of 256 with constant frequency and Q inputs.
std::vector<double> filterSignal(QDOpBiquad& op, const std::vector<double>& signal, double frequencyHz, double q)
{
    const size_t length = signal.size();
    const std::vector<double> frequency(length, frequencyHz), qInput(length, q), unused(length, 0.0);
    return test::renderInBlocks(op, {frequency, qInput, unused, signal}, 1, length, 256)[0];
}

// Steady-state gain at one frequency: a sine of amplitude 0.25 for 0.4 s, measured over the last
// 0.2 s (whole periods for multiples of 5 Hz).
double measuredGain(QDOpBiquad& op, double centreHz, double q, double toneHz, double rate)
{
    const size_t length = static_cast<size_t>(0.4 * rate), window = length / 2;
    const std::vector<double> out = filterSignal(op, test::makeSine(toneHz, rate, length, 0.25), centreHz, q);
    return test::toneAmplitude(out.data() + length - window, window, toneHz, rate) / 0.25;
}

TEST(QDOpBiquad, Description)
{
    QDRenderEngineAttributes attributes;
    QDOpBiquad op(&attributes);
    EXPECT_TRUE(op.isInputMappable(0));
    EXPECT_TRUE(op.isInputMappable(2));
    EXPECT_FALSE(op.isInputMappable(3));
    EXPECT_EQ(op.getAttributeBlockSize(), 4);

    EXPECT_STREQ(op.getParameterDescription(0), "Filter Type");
    EXPECT_EQ(op.getEnumerationOptionCount(1), 0);
    EXPECT_EQ(op.getEnumerationOptionCode(0, 5), 0);

    // A fresh operator filters as band-pass.
    EXPECT_EQ(op.getEnumerationParameter(0), 2);
    EXPECT_EQ(op.getFilter().getFilterType(), 3);
}

// Each type measured at frequencies around a 1 kHz centre against |H| of its coefficient formulas.
TEST(QDOpBiquad, MeasuredResponseOfEveryType)
{
    QDRenderEngineAttributes attributes;
    struct Case {
        int32_t option; // option index; the stored code is option + 1
        double q;       // Q, or bandwidth in octaves for band-pass and notch
    };
    const Case cases[] = {{0, 0.7071}, {0, 2.0}, {1, 0.7071}, {1, 2.0}, {2, 1.0}, {2, 0.5}, {3, 1.0}, {4, 0.7071}};
    const double tones[] = {100, 250, 500, 750, 1000, 1500, 2000, 4000, 8000};
    for (const Case& c : cases) {
        for (double tone : tones) {
            QDOpBiquad op(&attributes);
            ASSERT_EQ(op.setEnumerationParameter(0, c.option), QD_OK);
            op.setActive(true);
            const double expected = analyticGain(c.option + 1, 1000.0, c.q, tone, 44100.0);
            const double measured = measuredGain(op, 1000.0, c.q, tone, 44100.0);
            if (expected > 0.01)
                EXPECT_NEAR(test::toDb(measured), test::toDb(expected), 0.05)
                    << "type " << c.option + 1 << " Q " << c.q << " at " << tone << " Hz";
            else
                EXPECT_NEAR(measured, expected, 1e-3) << "type " << c.option + 1 << " at " << tone << " Hz";
        }
    }

    // The shapes the types stand for, read off the measurements.
    QDOpBiquad notch(&attributes), allPass(&attributes), lowPass(&attributes);
    notch.setEnumerationParameter(0, 3);
    allPass.setEnumerationParameter(0, 4);
    lowPass.setEnumerationParameter(0, 0);
    for (QDOpBiquad* op : {&notch, &allPass, &lowPass})
        op->setActive(true);
    EXPECT_LT(measuredGain(notch, 1000.0, 1.0, 1000.0, 44100.0), 1e-3);
    EXPECT_NEAR(measuredGain(lowPass, 1000.0, 2.0, 1000.0, 44100.0), 2.0, 0.01) << "low-pass gain Q at f0";
    // The all-pass keeps the level and turns the phase by half a period at the centre.
    const std::vector<double> sine = test::makeSine(1000.0, 44100.0, 17640, 0.25);
    std::vector<double> out = filterSignal(allPass, sine, 1000.0, 0.7071);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] += sine[i];
    EXPECT_LT(test::toneAmplitude(out.data() + 8820, 8820, 1000.0, 44100.0), 1e-3);
}

// With steady control inputs the operator is time invariant: delaying the input by 1 or 64 samples
// delays the output by exactly as much, across block boundaries.
TEST(QDOpBiquad, TimeInvariance)
{
    QDRenderEngineAttributes attributes;
    const std::vector<double> tone = test::makeSine(700.0, 44100.0, 2048, 0.25);
    for (int32_t option = 0; option < 5; ++option) {
        QDOpBiquad reference(&attributes);
        reference.setEnumerationParameter(0, option);
        reference.setActive(true);
        const std::vector<double> out = filterSignal(reference, tone, 1000.0, 0.7071);
        for (size_t shift : {1, 64}) {
            QDOpBiquad op(&attributes);
            op.setEnumerationParameter(0, option);
            op.setActive(true);
            std::vector<double> delayed(shift, 0.0);
            delayed.insert(delayed.end(), tone.begin(), tone.end());
            const std::vector<double> shifted = filterSignal(op, delayed, 1000.0, 0.7071);
            for (size_t i = 0; i < shift; ++i)
                ASSERT_EQ(shifted[i], 0.0);
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(shifted[i + shift], out[i]) << "type " << option + 1 << ", shift " << shift << ", " << i;
        }
    }
}

TEST(QDOpBiquad, StoredCodesAndTheEnumerationSetter)
{
    QDRenderEngineAttributes attributes;
    struct Case {
        int32_t stored, code, option;
    };
    const Case cases[] = {{1, 1, 0}, {5, 5, 4}, {7, 3, 2}, {0, 4, 3}};
    for (const Case& c : cases) {
        std::vector<uint8_t> payload(4);
        std::memcpy(payload.data(), &c.stored, 4);
        QDOpBiquad op(&attributes, qdOperatorChunk(0xA7000F, &payload));
        EXPECT_EQ(*static_cast<int32_t*>(op.getAttributeBlock()), c.code) << "stored " << c.stored;
        EXPECT_EQ(op.getEnumerationParameter(0), c.option);
        EXPECT_EQ(op.getFilter().getFilterType(), c.code);
    }
    const std::vector<uint8_t> empty;
    EXPECT_EQ(QDOpBiquad(&attributes, qdOperatorChunk(0xA7000F, &empty)).getEnumerationParameter(0), 2);

    QDOpBiquad op(&attributes);
    EXPECT_EQ(op.setEnumerationParameter(0, 4), QD_OK);
    EXPECT_EQ(*static_cast<int32_t*>(op.getAttributeBlock()), 5);
    EXPECT_EQ(op.getEnumerationParameter(0), 4);
    EXPECT_EQ(op.setEnumerationParameter(0, 5), QD_REJECTED);
    EXPECT_EQ(op.setEnumerationParameter(0, -1), QD_REJECTED);
    EXPECT_EQ(op.setEnumerationParameter(1, 0), QD_REJECTED);
    EXPECT_EQ(op.setRealParameter(0, 1.0), QD_REJECTED);
    EXPECT_EQ(op.getEnumerationParameter(0), 4);
}

// Frequency and Q are the first samples of inputs 0 and 1 times their scale and mapped control value.
TEST(QDOpBiquad, ControlInputsSetFrequencyAndQ)
{
    QDRenderEngineAttributes attributes;
    QDControlValue control;
    QDVector<QDControlValue*> table;
    table.append(&control);
    QDOpBiquad op(&attributes);
    op.setControlValueTable(&table);
    op.setActive(true);
    EXPECT_EQ(op.getFilter().getQ(), 0.5) << "activation sets Q 0.5 until a block sets its own";
    EXPECT_EQ(op.getFilter().getGlide(), 1.0 / 44100);

    const std::vector<double> silence(256, 0.0);
    filterSignal(op, silence, 500.0, 2.0);
    EXPECT_EQ(op.getFilter().getFrequency(), 500.0);
    EXPECT_EQ(op.getFilter().getQ(), 2.0);

    op.setInputScale(0, 2.0);
    op.setInputScale(1, 0.25);
    filterSignal(op, silence, 500.0, 2.0);
    EXPECT_EQ(op.getFilter().getFrequency(), 1000.0);
    EXPECT_EQ(op.getFilter().getQ(), 0.5);

    op.setInputControlIndex(0, 0);
    qdSetControl(control, 0.5);
    filterSignal(op, silence, 500.0, 2.0);
    EXPECT_NEAR(op.getFilter().getFrequency(), 500.0, 1e-6) << "control 0.5 x scale 2 x 500";
    op.setInputControlIndex(0, 1); // past the table: unmapped
    filterSignal(op, silence, 500.0, 2.0);
    EXPECT_EQ(op.getFilter().getFrequency(), 1000.0);

    // Only the first sample of a control block is read; out-of-range values reach the filter's limits.
    std::vector<double> frequency(256, 5000.0);
    frequency[0] = 0.0;
    const double* inputs[4] = {frequency.data(), silence.data(), silence.data(), silence.data()};
    std::vector<double> out(256);
    double* outputs[1] = {out.data()};
    op.setInputScale(0, 1.0);
    op.render(4, inputs, 1, outputs, 256, nullptr);
    EXPECT_EQ(op.getFilter().getFrequency(), 16.0);
}

// Deactivating and activating again with unchanged inputs recomputes the coefficients: the filter
// then responds as before instead of gliding toward placeholder coefficients.
TEST(QDOpBiquad, ReactivationWithUnchangedInputsRecomputes)
{
    QDRenderEngineAttributes attributes;
    QDOpBiquad op(&attributes);
    op.setEnumerationParameter(0, 0);
    op.setActive(true);
    const double expected = analyticGain(1, 1000.0, 0.5, 500.0, 44100.0);
    EXPECT_NEAR(test::toDb(measuredGain(op, 1000.0, 0.5, 500.0, 44100.0)), test::toDb(expected), 0.05);
    const QDBiquadFilter::Coefficients before = op.getFilter().getTargetCoefficients();

    op.setActive(false);
    op.setActive(true); // Q 0.5 again, as the input holds: no setter sees a change
    EXPECT_NEAR(test::toDb(measuredGain(op, 1000.0, 0.5, 500.0, 44100.0)), test::toDb(expected), 0.05);
    EXPECT_EQ(op.getFilter().getTargetCoefficients().b0, before.b0);
    EXPECT_EQ(op.getFilter().getCurrentCoefficients().a1, before.a1);

    // The same after a reset.
    op.reset();
    EXPECT_NEAR(test::toDb(measuredGain(op, 1000.0, 0.5, 500.0, 44100.0)), test::toDb(expected), 0.05);
}

// A type change starts a fresh filter: its first impulse-response sample is b0 of the new type.
TEST(QDOpBiquad, TypeChangeStartsAnEmptyFilter)
{
    QDRenderEngineAttributes attributes;
    QDOpBiquad op(&attributes);
    op.setActive(true);
    filterSignal(op, test::makeSine(300.0, 44100.0, 2048), 1000.0, 0.7071);
    ASSERT_EQ(op.setEnumerationParameter(0, 0), QD_OK);
    const std::vector<double> out = filterSignal(op, test::makeImpulse(256), 1000.0, 0.7071);
    const double w0 = 1000.0 * 2.0 / 44100.0 * 3.1415927410125732;
    const double alpha = std::sin(w0) / (2.0 * 0.7071);
    EXPECT_DOUBLE_EQ(out[0], (1.0 - std::cos(w0)) * 0.5 / (1.0 + alpha));
    EXPECT_EQ(op.getFilter().getGlide(), 1.0) << "the new filter keeps its default glide until a reset";
    op.reset();
    EXPECT_EQ(op.getFilter().getGlide(), 1.0 / 44100);
    EXPECT_EQ(op.getFilter().getQ(), 0.5);
}

TEST(QDOpBiquad, CloneAndRoundTrip)
{
    QDRenderEngineAttributes attributes;
    attributes.registerOperatorFactory(0xA7000F, new QDOperatorClassFactory<QDOpBiquad>());
    QDOpBiquad op(&attributes);
    ASSERT_EQ(op.setEnumerationParameter(0, 3), QD_OK);
    op.setInputScale(0, 1000.0);
    op.setInputControlIndex(0, 2);
    op.setInputScale(3, 0.5);
    const std::unique_ptr<QDOperator> back = qdStoreAndReload(op, attributes);
    ASSERT_NE(back, nullptr);
    qdExpectSameStoredState(op, *back);
    EXPECT_EQ(back->getEnumerationParameter(0), 3);

    // The clone filters with a filter of its own.
    op.setActive(true);
    filterSignal(op, test::makeSine(1000.0, 44100.0, 1024), 1000.0, 1.0);
    std::unique_ptr<QDOpBiquad> copy(op.clone());
    EXPECT_NE(&copy->getFilter(), &op.getFilter());
    const std::vector<double> a = filterSignal(op, test::makeImpulse(256), 1000.0, 1.0);
    const std::vector<double> b = filterSignal(*copy, test::makeImpulse(256), 1000.0, 1.0);
    EXPECT_EQ(a, b) << "same state, separate filters";
}

} // namespace
