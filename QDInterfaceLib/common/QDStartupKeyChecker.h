// The start-up check that offers to reset all settings when Shift is held while the program starts.
// The shell builds one on the stack right after creating the settings store and runs offerReset.
#pragma once

namespace quendra {

class QDAppPersistentProps;

class QDStartupKeyChecker {
public:
    virtual ~QDStartupKeyChecker() = default;

    // Whether Shift is held now (read from the keyboard in real time).
    virtual bool isShiftKeyDown();

    // When Shift is held and the settings folder exists, asks (Yes/No) whether to clear every
    // persistent setting and, on Yes, deletes the folder with everything in it. Answers whether it did.
    bool offerReset(QDAppPersistentProps& settings);
};

} // namespace quendra
