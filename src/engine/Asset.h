#pragma once

// Assets: what bundles and the application's resources hold once loaded (images, sounds,
// texts). An asset is an engine object, so a script's reference reports it destroyed when its
// bundle is unloaded, as it does for a destroyed scene object.

#include <string>

#include "engine/GameObject.h"

namespace engine {

class Asset : public Object {
public:
    Asset() = default;
    explicit Asset(std::string assetName) : name(std::move(assetName)) {}

    std::string name;

    // Marks the asset gone for every holder (its bundle was unloaded). Memory stays with whoever
    // still owns it: a voice playing a clip keeps its samples.
    void DestroyAsset() { destroyed_ = true; }
};

// A text or byte asset; `name` is the name it was loaded by, without folders.
class TextAsset : public Asset {
public:
    TextAsset(std::string assetName, std::string bytes) : Asset(std::move(assetName)), text(std::move(bytes)) {}

    std::string text;  // the file's bytes (from Resources, a leading UTF-8 byte order mark dropped)
};

}  // namespace engine
