// How the bank classes talk to the user: a yes/no question and a box with one button, as plain
// functions with a user pointer. The bank manager installs modal alert windows; tests and tools
// install their own answers. A missing question answers "No", a missing box shows nothing.
#pragma once

namespace quendra {

struct QDBankPrompts {
    using AskFunction = bool (*)(void* user, const char* title, const char* message);
    using TellFunction = void (*)(void* user, const char* title, const char* message);

    AskFunction askFunction = nullptr;
    TellFunction tellFunction = nullptr;
    void* user = nullptr;

    bool ask(const char* title, const char* message) const
    {
        return askFunction != nullptr && askFunction(user, title, message);
    }
    void tell(const char* title, const char* message) const
    {
        if (tellFunction != nullptr)
            tellFunction(user, title, message);
    }
};

} // namespace quendra
