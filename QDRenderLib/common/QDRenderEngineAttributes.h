// QDRenderEngineAttributes: the render engine's shared settings and the owner of every operator:
// engine sample rate, channel counts, the shared zero block that unrouted inputs read, the engine
// lock, and the operator registry (class id -> factory, class id -> prototype operator).
// The registry is filled once on the constructing thread and only read afterwards (no lock).
//
// The format (engine rate, rate ratio, channel counts) is written by the engine's format change with the
// engine lock held and read by any thread: the audio thread, the event thread, and a population's
// analysis, which renders offline without the engine lock. The fields are atomics, so a reader sees
// either the old or the new value; a renderer's buffers that depend on them are rebuilt by the format
// change under each renderer's voice lock (see QDRendererManager).
#pragma once

#include "QDLocker.h"
#include "QDMap.h"
#include "QDRiffPacker.h"
#include "QDSmartPtr.h"

#include <atomic>
#include <cstdint>

namespace quendra {

class QDOperator;
class QDVirtualOperatorFactory;

class QDRenderEngineAttributes {
public:
    static constexpr int32_t kBlockLength = 256; // samples per engine block

    QDRenderEngineAttributes();
    QDRenderEngineAttributes(const QDRenderEngineAttributes&) = delete;
    QDRenderEngineAttributes& operator=(const QDRenderEngineAttributes&) = delete;
    virtual ~QDRenderEngineAttributes(); // deletes every factory and prototype

    virtual const char* getClassName() const;
    // Takes ownership of the factory and keeps a default operator of it as the class's prototype;
    // an id registered before keeps its first factory and prototype.
    virtual void registerOperatorFactory(uint32_t classId, QDVirtualOperatorFactory* factory);
    // A new operator (owned by the caller) from an "op  " chunk, chosen by the low 16 bits of its
    // first "clas" integer; null without a usable "clas" child or without a factory for the id.
    virtual QDOperator* createOperator(const QDSmartPtr<QDRiffPacker>& chunk);
    // The prototype of a class (still owned by the registry), or null.
    virtual QDOperator* getOperatorPrototype(uint32_t classId) const;

    int32_t getRegisteredFactoryCount() const { return factoryById_.size(); }

    double getEngineSampleRate() const { return engineSampleRate_.load(std::memory_order_acquire); }
    void setEngineSampleRate(double rateHz) { engineSampleRate_.store(rateHz, std::memory_order_release); }
    double getRateRatio() const { return rateRatio_.load(std::memory_order_acquire); }
    void setRateRatio(double ratio) { rateRatio_.store(ratio, std::memory_order_release); }
    int32_t getOutputChannelCount() const { return outputChannelCount_.load(std::memory_order_acquire); }
    void setOutputChannelCount(int32_t count) { outputChannelCount_.store(count, std::memory_order_release); }
    int32_t getInputChannelCount() const { return inputChannelCount_.load(std::memory_order_acquire); }
    void setInputChannelCount(int32_t count) { inputChannelCount_.store(count, std::memory_order_release); }
    int32_t getPatchParameterCount() const { return patchParameterCount_; }
    int32_t getLayerCount() const { return layerCount_; }

    // 256 zero samples, handed to every operator input that has no route.
    const double* getSilenceBuffer() const { return silenceBuffer_; }
    // Clears the shared buffers (done whenever an audio format is applied). The silence buffer, which
    // offline renders read without the engine lock, is written only when something wrote into it.
    void clearSharedBuffers();
    // 256 samples into which muted output is rendered and then dropped.
    double* getDiscardBuffer() { return discardBuffer_; }

    QDLocker& getLock() { return lock_; }

private:
    QDMap<uint32_t, QDVirtualOperatorFactory*> factoryById_; // owned factories
    QDMap<uint32_t, QDOperator*> prototypeById_;             // owned prototypes
    std::atomic<double> engineSampleRate_{44100.0};
    std::atomic<double> rateRatio_{1.0};
    std::atomic<int32_t> outputChannelCount_{2};
    std::atomic<int32_t> inputChannelCount_{2};
    int32_t patchParameterCount_ = 16;
    int32_t layerCount_ = 4;
    double silenceBuffer_[kBlockLength] = {};
    double discardBuffer_[kBlockLength] = {};
    QDLocker lock_;
};

} // namespace quendra
