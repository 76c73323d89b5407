#pragma once

// The scene: every live object, persistent ones included, and the loading of a new scene.

#include <functional>
#include <memory>
#include <vector>

namespace engine {

class GameObject;
class Object;

class Scene {
public:
    // Destroys every object that is not persistent, then runs `build` to populate the new scene.
    static void Load(const std::function<void()>& build = {});
    static std::vector<GameObject*> RootObjects();
    static std::vector<GameObject*> AllObjects();

    // Frame-loop steps: run destructions that are due, free what was destroyed.
    static void RunDueDestructions(double time, bool endOfFrame);
    static void FreeDestroyed();
    // Destroys everything (shutdown and tests).
    static void Clear();

private:
    friend class GameObject;
    friend class Behaviour;
    static void Add(std::shared_ptr<GameObject> obj);
    static void Remove(GameObject* obj);
    static void Bury(std::shared_ptr<Object> obj);
    static void Schedule(GameObject* obj, double when);
};

}  // namespace engine
