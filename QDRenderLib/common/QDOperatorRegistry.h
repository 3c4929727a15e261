// QDOperatorRegistry: the list of operator classes built into the system, and their registration
// with a render engine's attributes in the order of the class table (kQDOperatorClassTable).
#pragma once

namespace quendra {

class QDRenderEngineAttributes;

class QDOperatorRegistry {
public:
    // Registers a factory for every built-in operator class, in class-table order. Classes that are
    // not built in are simply absent: creating them answers null.
    static void registerAll(QDRenderEngineAttributes& attributes);
};

} // namespace quendra
