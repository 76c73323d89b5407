#include "engine/AssetBundle.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

#include "engine/Font.h"
#include "engine/Log.h"
#include "engine/Texture.h"
#include "engine/audio/AudioClip.h"

namespace engine {

namespace {

BundleLimits& CurrentLimits() {
    static BundleLimits limits;
    return limits;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "icons/Sword.png" -> "Sword"
std::string Stem(std::string_view path) {
    const size_t slash = path.rfind('/');
    std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = leaf.rfind('.');
    return std::string(dot == std::string_view::npos || dot == 0 ? leaf : leaf.substr(0, dot));
}

std::string Extension(std::string_view path) {
    const size_t slash = path.rfind('/');
    std::string_view leaf = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = leaf.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string() : Lower(leaf.substr(dot));
}

// The name a bundle goes by when its archive does not say: its file's name.
std::string FileName(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void LogFailure(const std::string& path, const std::string& reason) {
    Log::Error("AssetBundle: cannot load " + path + ": " + reason);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Manifest

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::Parse(std::string_view json, std::string& error) {
    const auto doc = nlohmann::json::parse(json, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) {
        error = "the manifest is not a JSON array";
        return nullptr;
    }
    auto manifest = std::make_shared<AssetBundleManifest>();
    manifest->name = AssetBundle::kManifestEntry;
    for (size_t i = 0; i < doc.size(); ++i) {
        const auto& item = doc[i];
        const auto name = item.is_object() ? item.find("name") : doc.end();
        if (!item.is_object() || name == item.end() || !name->is_string()) {
            error = "manifest item " + std::to_string(i) + " has no text \"name\"";
            return nullptr;
        }
        std::vector<std::string> deps;
        if (auto d = item.find("dependencies"); d != item.end()) {
            if (!d->is_array() || !std::all_of(d->begin(), d->end(), [](const auto& v) { return v.is_string(); })) {
                error = "manifest item " + name->get<std::string>() + ": \"dependencies\" is not a list of texts";
                return nullptr;
            }
            for (const auto& v : *d) deps.push_back(v.get<std::string>());
        }
        manifest->index_.emplace(name->get<std::string>(), manifest->bundles_.size());
        manifest->bundles_.emplace_back(name->get<std::string>(), std::move(deps));
    }
    return manifest;
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> names;
    names.reserve(bundles_.size());
    for (const auto& b : bundles_) names.push_back(b.first);
    return names;
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(std::string_view bundle) const {
    auto it = index_.find(std::string(bundle));
    return it == index_.end() ? std::vector<std::string>{} : bundles_[it->second].second;
}

// ---------------------------------------------------------------------------------------------
// Bundle

void AssetBundle::SetLimits(const BundleLimits& limits) { CurrentLimits() = limits; }

const BundleLimits& AssetBundle::Limits() { return CurrentLimits(); }

AssetBundle::AssetBundle(std::string path, BundleContents contents)
    : Asset(contents.name.empty() ? FileName(path) : std::move(contents.name)),
      path_(std::move(path)),
      held_(std::move(contents.held)) {
    entries_.reserve(contents.entries.size());
    for (BundleEntry& e : contents.entries) {
        const int index = static_cast<int>(entries_.size());
        byPath_.emplace(e.path, index);
        auto [it, fresh] = byStem_.emplace(Stem(e.path), index);
        if (!fresh) it->second = -1;
        entries_.push_back({std::move(e.path), std::move(e.bytes), nullptr});
    }
}

std::shared_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        LogFailure(path, "the path holds a NUL byte");
        return nullptr;
    }
    std::string error;
    auto contents = ReadBundleFile(path, Limits(), error);
    if (!contents) {
        LogFailure(path, error);
        return nullptr;
    }
    return std::make_shared<AssetBundle>(path, std::move(*contents));
}

struct AssetBundleCreateRequest::Work {
    std::string path;
    BundleLimits limits;
    std::optional<BundleContents> contents;
    std::string error;
};

std::shared_ptr<AssetBundleCreateRequest> AssetBundle::LoadFromFileAsync(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
    auto request = std::make_shared<AssetBundleCreateRequest>();
    request->path_ = path;
    auto work = std::make_shared<AssetBundleCreateRequest::Work>();
    work->path = path;
    work->limits = Limits();
    std::weak_ptr<AssetBundleCreateRequest> weak = request;
    request->job_ = WorkerPool::Get().Post(
        [work] { work->contents = ReadBundleFile(work->path, work->limits, work->error); },
        [weak, work] {
            if (auto r = weak.lock()) r->Complete(*work);
        });
    if (!request->job_) return nullptr;
    return request;
}

void AssetBundleCreateRequest::Complete(Work& work) {
    if (done_) return;
    done_ = true;
    if (work.contents)
        bundle_ = std::make_shared<AssetBundle>(path_, std::move(*work.contents));
    else
        LogFailure(path_, work.error);
    job_.reset();
}

std::shared_ptr<AssetBundle> AssetBundleCreateRequest::assetBundle() {
    if (!done_ && job_) job_->Finish();  // runs Complete
    return bundle_;
}

int AssetBundle::Find(std::string_view name) const {
    if (auto it = byPath_.find(std::string(name)); it != byPath_.end()) return it->second;
    auto it = byStem_.find(std::string(name));
    if (it == byStem_.end()) {
        Log::Error("AssetBundle " + this->name + ": no asset named " + std::string(name));
        return -1;
    }
    if (it->second < 0) Log::Error("AssetBundle " + this->name + ": several assets are named " + std::string(name));
    return it->second;
}

std::shared_ptr<Asset> AssetBundle::Decode(Entry& e) {
    const std::string ext = Extension(e.path);
    std::string stem = Stem(e.path);
    if (e.path == kManifestEntry) {
        std::string error;
        auto manifest = AssetBundleManifest::Parse(e.bytes, error);
        if (!manifest) Log::Error("AssetBundle " + name + ": " + error);
        return manifest;
    }
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
        auto tex = Texture2D::Decode(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(e.bytes.data()), e.bytes.size()),
            path_ + ", entry " + e.path);
        if (tex) tex->name = std::move(stem);
        return tex;
    }
    if (ext == ".wav" || ext == ".ogg" || ext == ".mp3" || ext == ".flac") return AudioClip::Decode(std::move(stem), e.bytes);
    if (ext == ".ttf" || ext == ".otf" || ext == ".ttc") return Font::FromBytes(std::move(stem), std::move(e.bytes));
    return std::make_shared<TextAsset>(std::move(stem), std::move(e.bytes));
}

Asset* AssetBundle::LoadAsset(std::string_view name) {
    if (IsDestroyed()) return nullptr;
    const int index = Find(name);
    if (index < 0) return nullptr;
    Entry& e = entries_[static_cast<size_t>(index)];
    if (!e.asset) {
        e.asset = Decode(e);
        if (e.asset) {  // the asset holds what it needs (a text asset took the bytes themselves)
            held_.Shrink(e.bytes.size());
            std::string().swap(e.bytes);
        }
    }
    return e.asset.get();
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> names;
    names.reserve(entries_.size());
    for (const Entry& e : entries_) names.push_back(e.path);
    return names;
}

void AssetBundle::Unload() {
    if (IsDestroyed()) return;
    for (Entry& e : entries_)
        if (e.asset) e.asset->DestroyAsset();
    entries_.clear();
    byPath_.clear();
    byStem_.clear();
    held_.Release();
    DestroyAsset();
}

}  // namespace engine
