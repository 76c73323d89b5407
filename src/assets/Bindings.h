#pragma once

// Script rows of this folder's classes, one function per bind_<Class>.cpp, and of the engine's
// bundle and sound classes that they hand to scripts; the shell calls them.

namespace vell::bind {

class Registry;

void BindResourcesManager(Registry& reg);
void BindAudioManager(Registry& reg);
void BindAsset(Registry& reg);
void BindAssetBundle(Registry& reg);
void BindAudioClip(Registry& reg);
void BindAudioSource(Registry& reg);

}  // namespace vell::bind
