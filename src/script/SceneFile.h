#pragma once

// Scene description files: the scene objects of a game's first scene with their script
// components, read from the text resource "Scene" (APP/Resources/Scene.json).
//
//   { "objects": [
//       { "name": "Hero", "active": true, "parent": "World",
//         "LuaMono": { "script": "Hero", "bAwake": false, "bStart": true, "bDisable": false,
//                      "bUpdateState": true, "bFixedUpdateState": false, "bLatedUpdateState": false,
//                      "sLaunchFuncName": "", "injections": { "weapon": "Sword" },
//                      "tables": ["Bag"] },
//         "TableMono": { "tableName": "bag", "injections": { "potion": "Potion" } } } ] }
//
// "script" names a text resource holding the script (loaded from the scene, under that
// name); injections map a name to another object of the file. Objects are created in file
// order, wired once all exist, then their components are added, so a component's creation
// hook sees every object and injection.

#include <string>

namespace vell {

struct SceneFileResult {
    std::string error;  // empty on success
    int objects = 0;
    explicit operator bool() const { return error.empty(); }
};

// Builds the scene described by `json` into the current scene.
SceneFileResult BuildSceneFromText(const std::string& json);
// Builds the text resource "Scene" when the application has one (0 objects otherwise).
SceneFileResult BuildSceneResource();

}  // namespace vell
