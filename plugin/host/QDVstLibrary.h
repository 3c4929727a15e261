// A VST 2.4 plug-in library opened by a host: the shared object and its entry point. Plain C++ on the
// VST 2.4 headers, without JUCE or a test framework, so that small hosts of either bitness build on it.
#pragma once

#include "QDVstHeaders.h"

#include <string>

namespace quendra {

class QDVstLibrary {
public:
    // Opens the library (dlopen) and finds its entry "VSTPluginMain", else "main".
    explicit QDVstLibrary(const std::string& path);
    // The library stays loaded: plug-in frameworks keep threads and static objects alive after the last
    // instance closed, so unloading is left to the end of the process.
    ~QDVstLibrary() = default;
    QDVstLibrary(const QDVstLibrary&) = delete;
    QDVstLibrary& operator=(const QDVstLibrary&) = delete;

    bool isLoaded() const { return entry_ != nullptr; }
    // Why the library or its entry could not be found (empty when loaded).
    const std::string& getError() const { return error_; }
    // Whether the library exports the symbol.
    bool exports(const char* symbol) const;
    // A new effect instance through the entry point (null when the entry answers none).
    AEffect* createEffect(audioMasterCallback host) const;

private:
    using Entry = AEffect* (*)(audioMasterCallback);

    void* handle_ = nullptr;
    Entry entry_ = nullptr;
    std::string error_;
};

} // namespace quendra
