/*
 * Opens SDL2_ttf faces on demand from a font held in memory or named by path, one per pixel size,
 * and closes them with the font. The factories only record the source; Face starts the library,
 * opens the face and caches it, and Provides goes through Face. A failed open marks the whole font
 * as failed, so no new size is tried afterwards.
 */
#include "engine/Font.h"

#include <atomic>
#include <climits>
#include <vector>

#include "engine/Folders.h"
#include "engine/Log.h"
#include "engine/SdlLibrary.h"
#include "engine/TtfLibrary.h"

namespace engine {

namespace {

// Starts at 1, so no font has id 0; atomic, so fonts made on different threads still get distinct
// ids.
std::atomic<uint64_t> nextId{1};

// Both cases are listed because FindFile compares and appends extensions exactly as given.
const std::vector<std::string> kFontExtensions = {".ttf", ".otf", ".ttc", ".TTF", ".OTF", ".TTC"};

// SDL2_ttf started, or why not (said once for the run).
const TtfLibrary* StartedTtf() {
    // The initialiser runs once and a null result sticks, so a failed start is not tried again.
    static const TtfLibrary* started = [] () -> const TtfLibrary* {
        const TtfLibrary* ttf = TtfLibrary::Get();
        if (ttf == nullptr) {
            Log::Error("Text: no fonts: " + TtfLibrary::Error());
            return nullptr;
        }
        if (ttf->WasInit() == 0 && ttf->Init() != 0) {
            const SdlLibrary* sdl = SdlLibrary::Get();
            Log::Error(std::string("Text: cannot start SDL2_ttf: ") + (sdl ? sdl->GetError() : SdlLibrary::Error()));
            return nullptr;
        }
        return ttf;
    }();
    return started;
}

}  // namespace

Font::Font(std::string name, std::string bytes, std::filesystem::path file)
    : Asset(std::move(name)), bytes_(std::move(bytes)), file_(std::move(file)), id_(nextId++) {}

Font::~Font() {
    // Without this return, a font that never opened a face would ask for the library just to close
    // nothing.
    if (faces_.empty()) return;
    const TtfLibrary* ttf = TtfLibrary::Get();
    for (auto& [size, face] : faces_) ttf->CloseFont(face);
}

std::shared_ptr<Font> Font::FromBytes(std::string name, std::string bytes) {
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<Font>(new Font(std::move(name), std::move(bytes), {}));
}

std::shared_ptr<Font> Font::FromResources(std::string_view name) {
    auto file = Resources::FindFile(name, kFontExtensions);
    if (!file) {
        Log::Error("Font: no font " + std::string(name) + " (.ttf, .otf or .ttc) in " + Application::resourcesPath());
        return nullptr;
    }
    // The asset is named after the file found: "Fonts/Title" gives "Title".
    return std::shared_ptr<Font>(new Font(file->stem().string(), {}, *file));
}

const std::shared_ptr<Font>& Font::Default() {
    // Never freed: its faces may be in use until the very end of the run.
    static const auto* font = new std::shared_ptr<Font>(new Font("DejaVuSans", {}, VELL_UI_FONT));
    return *font;
}

const std::shared_ptr<Font>& Font::Fallback() {
    // Held through a pointer that is never deleted, as in Default, so no destructor runs at exit.
    static const auto* font = new std::shared_ptr<Font>(new Font("WenQuanYiMicroHei", {}, VELL_UI_CJK_FONT));
    return *font;
}

TTF_Font* Font::Face(int size) {
    // Looked up before failed_ is tested, so sizes already open keep working after another size
    // has failed.
    if (auto it = faces_.find(size); it != faces_.end()) return it->second;
    if (failed_ || size < kMinSize || size > kMaxSize) return nullptr;
    const TtfLibrary* ttf = StartedTtf();
    if (ttf == nullptr) {
        failed_ = true;
        return nullptr;
    }
    TTF_Font* face = nullptr;
    if (!file_.empty()) {
        face = ttf->OpenFont(file_.c_str(), size);
    } else if (!bytes_.empty() && bytes_.size() <= static_cast<size_t>(INT_MAX)) {
        // SDL2_ttf reads the bytes where they are for as long as the face is open.
        const SdlLibrary* sdl = SdlLibrary::Get();
        // The 1 hands rw over to SDL2_ttf, which closes it with the face or when opening fails.
        // The size fits an int thanks to the INT_MAX test above.
        if (SDL_RWops* rw = sdl ? sdl->RWFromConstMem(bytes_.data(), static_cast<int>(bytes_.size())) : nullptr)
            face = ttf->OpenFontRW(rw, 1, size);
    }
    if (face == nullptr) {
        failed_ = true;
        const SdlLibrary* sdl = SdlLibrary::Get();
        // With neither file nor bytes nothing was opened, so SDL's last error would belong to
        // something else.
        const std::string why = !file_.empty() || !bytes_.empty() ? (sdl ? sdl->GetError() : SdlLibrary::Error())
                                                                  : std::string("no bytes");
        Log::Error("Font " + name + ": cannot be read (" + (file_.empty() ? "its bytes" : file_.string()) +
                   "): " + why + "; the default font is used");
        return nullptr;
    }
    faces_[size] = face;
    return face;
}

bool Font::Provides(int size, char32_t c) {
    TTF_Font* face = Face(size);
    // A face exists only once the library has loaded, so Get() is not tested here.
    return face != nullptr && TtfLibrary::Get()->GlyphIsProvided32(face, static_cast<Uint32>(c)) != 0;
}

}  // namespace engine
