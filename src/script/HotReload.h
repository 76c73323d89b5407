#pragma once

// Saved scripts go into the running game (vell run --watch), the game's state kept.
//
// While it is on, every module the default loader reads and every component script a scene file
// names is watched (engine::FileWatcher); a change is taken between two frames.
//
// A changed module runs again in a fresh environment as its loader would run it (the same file,
// decrypted as the reader decrypts). When the old and the new module values are tables, the new
// table's functions replace the old table's in place, other members of the old table keep their
// values and members only the new one has are added; package.loaded keeps the old table. Globals
// the module sets follow the same rule in the global table. A module that returned something
// else is replaced as a whole. A failed run (syntax or runtime error) leaves the old code.
//
// A changed component script runs again once per unit, in an environment that reads through
// the unit's table; its functions then replace the unit's by the same rule, the component looks
// its hooks up again, and OnReload (when the new code defines it) is called once per unit.
//
// The new functions are bound to the old code's world: their globals are the module's or the
// unit's environment, a reference to a new table that was merged is one to the old table, and a
// local the new code leaves without a value (`local panel`) is shared with the old function's
// local of that name. A local given a value (`local speed = 5`) takes the new one. Functions held
// elsewhere (a callback the host stored, a closure in another module) keep the old code.

#include <string>

namespace vell {

class HotReload {
public:
    // One reload as its log line tells it.
    struct Result {
        bool ok = false;        // the new code is in, or there was nothing to do
        std::string line;       // the file and what was replaced, or why nothing was
        std::string traceback;  // of a runtime error in the new code
    };

    // Starts watching: from now on the modules and component scripts the game loads are
    // watched. False (logged) when files cannot be watched.
    static bool Enable();
    static bool Enabled();
    // Forgets every record and stops the watcher (tests).
    static void ResetForTests();

    // Hooks of the script environment, called only while enabled: the default loader read
    // `text` for `module`; a scene file gave a component the text resource `resource`.
    static void ModuleRead(const std::string& module, const std::string& text);
    static void ComponentScriptRead(const std::string& resource, const std::string& text);

    // Reloads a loaded module from its current file, and logs the line.
    static Result ReloadModule(const std::string& module);
    // Puts `newText` into every component whose script is the text resource `name` holding
    // `oldText` (units that loaded it are reloaded, the others will load the new text), and logs
    // the line.
    static Result ReloadComponents(const std::string& name, const std::string& oldText, const std::string& newText);
};

}  // namespace vell
