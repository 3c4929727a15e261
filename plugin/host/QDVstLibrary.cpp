/*
 * Loads a plug-in's shared object and resolves its entry point once, in the constructor;
 * `createEffect` then calls that entry for each new instance. After either failure `entry_` stays
 * null.
 */
#include "QDVstLibrary.h"

#include <dlfcn.h>

namespace quendra {

QDVstLibrary::QDVstLibrary(const std::string& path)
{
    // RTLD_NOW makes unresolved functions fail here, not at a later call.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* message = ::dlerror();
        error_ = message != nullptr ? message : "cannot open " + path;
        return;
    }
    void* symbol = ::dlsym(handle_, "VSTPluginMain");
    if (symbol == nullptr)
        symbol = ::dlsym(handle_, "main");
    if (symbol == nullptr) {
        error_ = path + " exports no VST 2.4 entry point";
        return;
    }
    entry_ = reinterpret_cast<Entry>(symbol);
}

bool QDVstLibrary::exports(const char* symbol) const
{
    return handle_ != nullptr && ::dlsym(handle_, symbol) != nullptr;
}

AEffect* QDVstLibrary::createEffect(audioMasterCallback host) const
{
    return entry_ != nullptr ? entry_(host) : nullptr;
}

} // namespace quendra
