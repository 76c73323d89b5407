// The UI toolkit against its floors: a touch's hit test over 1,000 nested nodes against a flat
// scan of the same rectangles, and a frame of 1,000 textured nodes drawn through the toolkit
// against the same draws issued straight to SDL's renderer (offscreen driver, software).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/SdlLibrary.h"
#include "engine/ui/Container.h"
#include "engine/ui/Root.h"
#include "engine/ui/Stage.h"
#include "engine/window/SdlWindow.h"

using namespace engine;
using namespace engine::ui;

namespace {

struct Flat {
    std::vector<Rect> rects;  // global rectangles in drawing order
    std::vector<Node*> nodes;
};

void Flatten(Node& n, Flat& out) {
    const Vector2 a = n.LocalToGlobal({0, 0}), b = n.LocalToGlobal({n.width(), n.height()});
    out.rects.push_back({a.x, a.y, b.x - a.x, b.y - a.y});
    out.nodes.push_back(&n);
    if (auto* c = dynamic_cast<Container*>(&n))
        for (const auto& child : c->children()) Flatten(*child, out);
}

// The last match in drawing order: what lies on top.
Node* FlatHit(const Flat& f, Vector2 p) {
    for (size_t i = f.rects.size(); i-- > 0;)
        if (f.rects[i].Contains(p)) return f.nodes[i];
    return nullptr;
}

// 10 rows of 10 groups of 10 leaves (1,111 nodes, three levels deep). Spread, the rows and
// groups lie side by side. Stacked, they all lie over one another, with rectangles of their
// own too small to hold the point, and every leaf but the first drawn leaves a gap where the
// point falls: the search must enter every group and the scan must pass every rectangle.
std::shared_ptr<Container> Tree(bool stacked) {
    auto top = std::make_shared<Container>();
    top->SetSize(960, 640);
    for (int r = 0; r < 10; ++r) {
        auto row = std::make_shared<Container>();
        row->SetXY(0, stacked ? 0 : r * 60.0f);
        row->SetSize(stacked ? 1 : 960, stacked ? 1 : 60);
        top->AddChild(row);
        for (int g = 0; g < 10; ++g) {
            auto group = std::make_shared<Container>();
            group->SetXY(stacked ? 0 : g * 95.0f, 2);
            group->SetSize(stacked ? 1 : 90, stacked ? 1 : 56);
            group->SetScale(0.98f, 1);
            row->AddChild(group);
            const bool first = r == 0 && g == 0;
            for (int l = 0; l < 10; ++l) {
                auto leaf = std::make_shared<Node>();
                leaf->SetXY(l * 9.0f + 1, 1);
                leaf->SetSize(stacked && first ? 9 : 8, 8);
                group->AddChild(leaf);
            }
        }
    }
    return top;
}
std::shared_ptr<Container> Tree() { return Tree(false); }
std::shared_ptr<Container> Stacked() { return Tree(true); }

// 1,000 nodes each inside the one before, each a pixel smaller.
std::shared_ptr<Container> Chain() {
    auto top = std::make_shared<Container>();
    top->SetSize(2000, 2000);
    Container* at = top.get();
    for (int i = 1; i < 1000; ++i) {
        auto c = std::make_shared<Container>();
        c->SetXY(1, 1);
        c->SetSize(2000.0f - 2 * i, 2000.0f - 2 * i);
        at->AddChild(c);
        at = c.get();
    }
    return top;
}

// Both searches in turn, so that the ratio compares them over the same moments of a shared
// machine: each iteration times a batch of each.
void HitTest(benchmark::State& state, std::shared_ptr<Container> (*make)(), Vector2 p) {
    using Clock = std::chrono::steady_clock;
    auto top = make();
    Flat flat;
    Flatten(*top, flat);
    if (top->HitTest(p) != FlatHit(flat, p)) state.SkipWithError("the two searches disagree");
    constexpr int kBatch = 64;
    Clock::duration nested{}, scan{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(top->HitTest(p));
        const auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i) benchmark::DoNotOptimize(FlatHit(flat, p));
        const auto t2 = Clock::now();
        nested += t1 - t0;
        scan += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations()) * kBatch;
    state.counters["nodes"] = static_cast<double>(flat.rects.size());
    state.counters["tree_ns"] = std::chrono::duration<double, std::nano>(nested).count() / n;
    state.counters["flat_ns"] = std::chrono::duration<double, std::nano>(scan).count() / n;
    state.counters["tree_vs_flat"] = static_cast<double>(nested.count()) / static_cast<double>(scan.count());
}

// The point lies on the first leaf drawn, so a scan passes every node above it.
void BM_HitTestTree(benchmark::State& s) { HitTest(s, Tree, {1.5f, 3.5f}); }
// Every group laid over the same place: no part of the tree can be passed by.
void BM_HitTestStacked(benchmark::State& s) { HitTest(s, Stacked, {9.3f, 3.5f}); }
// The worst shape: each node inside the one before.
void BM_HitTestChain(benchmark::State& s) { HitTest(s, Chain, {1500, 1500}); }
BENCHMARK(BM_HitTestTree);
BENCHMARK(BM_HitTestStacked);
BENCHMARK(BM_HitTestChain);

// ---- drawing ----

constexpr int kNodes = 1000;
constexpr int kImages = 16;

struct Scene {
    std::unique_ptr<SdlWindow> window;
    std::vector<std::shared_ptr<Texture2D>> images;
    std::vector<SDL_Texture*> direct;  // the same images as the renderer's own textures
    std::vector<SDL_FRect> rects;
};

std::shared_ptr<Texture2D> Image(int seed) {
    auto t = std::make_shared<Texture2D>();
    t->width = t->height = 32;
    t->pixels.resize(32 * 32 * 4);
    for (size_t i = 0; i < t->pixels.size(); ++i) t->pixels[i] = static_cast<uint8_t>(i * 7 + seed * 31);
    for (size_t i = 3; i < t->pixels.size(); i += 4) t->pixels[i] = 255;
    return t;
}

Scene& Drawn() {
    static Scene* s = [] {
        auto* scene = new Scene;
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        Log::SetStderr(false);
        WindowSettings ws;
        ws.offscreen = true;
        std::string error;
        scene->window = SdlWindow::Open(ws, error);
        if (!scene->window) return scene;
        const SdlLibrary& sdl = *SdlLibrary::Get();
        for (int i = 0; i < kImages; ++i) {
            scene->images.push_back(Image(i));
            SDL_Texture* t = sdl.CreateTexture(scene->window->renderer(), SDL_PIXELFORMAT_RGBA32,
                                               SDL_TEXTUREACCESS_STATIC, 32, 32);
            sdl.UpdateTexture(t, nullptr, scene->images.back()->pixels.data(), 32 * 4);
            sdl.SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
            scene->direct.push_back(t);
        }
        // 40 x 25 icons in ten panels of a hundred.
        Root& root = Root::Inst();
        for (int p = 0; p < 10; ++p) {
            auto panel = std::make_shared<Container>();
            panel->SetXY((p % 5) * 192.0f, (p / 5) * 320.0f);
            panel->SetSize(192, 320);
            root.AddChild(panel);
            for (int i = 0; i < kNodes / 10; ++i) {
                auto n = std::make_shared<Node>();
                n->SetXY((i % 8) * 24.0f, (i / 8) * 24.0f);
                n->SetSize(24, 24);
                n->texture = scene->images[(p * 100 + i) % kImages];  // node k draws image k % kImages
                panel->AddChild(n);
                const Vector2 g = n->LocalToGlobal({0, 0});
                scene->rects.push_back({g.x, g.y, 24, 24});
            }
        }
        return scene;
    }();
    return *s;
}

// A frame through the toolkit (clear, the tree, show) and the same frame drawn straight, in
// turn in each iteration.
void BM_Draw1000TexturedNodes(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Scene& s = Drawn();
    if (!s.window) return state.SkipWithError("no offscreen window");
    const SdlLibrary& sdl = *SdlLibrary::Get();
    SDL_Renderer* r = s.window->renderer();
    Clock::duration toolkit{}, straight{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        s.window->Draw();
        const auto t1 = Clock::now();
        sdl.SetRenderDrawColor(r, 0, 0, 0, 255);
        sdl.RenderClear(r);
        for (int i = 0; i < kNodes; ++i) sdl.RenderCopyF(r, s.direct[i % kImages], nullptr, &s.rects[i]);
        sdl.RenderPresent(r);
        const auto t2 = Clock::now();
        toolkit += t1 - t0;
        straight += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["toolkit_us"] = std::chrono::duration<double, std::micro>(toolkit).count() / n;
    state.counters["straight_us"] = std::chrono::duration<double, std::micro>(straight).count() / n;
    state.counters["toolkit_vs_straight"] = static_cast<double>(toolkit.count()) / static_cast<double>(straight.count());
}
BENCHMARK(BM_Draw1000TexturedNodes)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
