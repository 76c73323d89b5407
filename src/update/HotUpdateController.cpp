#include "update/HotUpdateController.h"

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <utility>

#include "core/AppMgr.h"
#include "engine/Folders.h"
#include "engine/Log.h"
#include "engine/Web.h"
#include "update/DownloadController.h"

namespace vell {

namespace {

struct Fetched {
    bool ok = false;
    std::string text;
    std::string error;
};

// One GET, awaited as a child routine; the request is released as soon as its outcome is read.
engine::Routine Request(std::string url, Fetched& out) {
    auto req = engine::WebRequest::Get(std::move(url));
    co_await req->Send();
    out.ok = req->result() == engine::WebResult::Success;
    if (out.ok)
        out.text = req->downloadHandlerText();
    else
        out.error = req->error();
}

std::string Packaged(const char* name) {
    return AppMgr::StreamingAssetsPath() + name;
}
std::string Local(const char* name) {
    return AppMgr::PersistentDataPath() + name;
}
std::string Server(const char* name) {
    return AppMgr::Inst().HotURL() + "/" + name;
}

const char* FolderOf(uint8_t ftype) {
    return ftype == Structure::StreamingNMS::kScriptFile ? "Lua/" : "Res/";
}

// A name as a log line can show it: control bytes escaped.
std::string Printable(const std::string& s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Local files that differ from the packaged ones join the outside list, each name once.
void Compare(const ManifestDic& outer, const ManifestDic& inner, std::vector<std::string>& outside) {
    std::unordered_set<std::string> listed(outside.begin(), outside.end());
    for (const auto& e : outer) {
        if (auto in = inner.Find(e->fileName); in && in->md5 == e->md5) continue;
        if (listed.count(e->fileName) != 0) continue;
        if (!IsSafeManifestName(e->fileName)) {
            engine::Log::Warning("local manifest entry with an unsafe file name skipped: " +
                                 Printable(e->fileName));
            continue;
        }
        outside.push_back(e->fileName);
        listed.insert(e->fileName);
    }
}

// Server entries whose digest differs from the local one (or, when the local manifest does not
// list the file, from the packaged one) are queued.
void Queue(const ManifestDic& neter, const ManifestDic& outer, const ManifestDic& inner, uint8_t ftype,
           std::vector<ManifestDic::Entry>& downloadLst) {
    for (const auto& e : neter) {
        if (auto out = outer.Find(e->fileName)) {
            if (out->md5 == e->md5) continue;
        } else if (auto in = inner.Find(e->fileName)) {
            if (in->md5 == e->md5) continue;
        }
        e->ftype = ftype;
        downloadLst.push_back(e);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Entry points

HotUpdateController* HotUpdateController::Builder() {
    if (!__instance__) {
        engine::GameObject* obj = engine::GameObject::Create("HotUpdate");
        __instance__ = obj->AddComponent<HotUpdateController>();
        engine::GameObject::DontDestroyOnLoad(obj);
    }
    HotUpdateController* c = __instance__.Get();
    c->gameObject()->SetActive(true);
    return c;
}

void HotUpdateController::StartCheckInOut(EndCall call) {
    StartRoutine(CheckInOutVersion(std::move(call)));
}

void HotUpdateController::StartHotCheck() {
    StartRoutine(CheckNetVersion());
}

void HotUpdateController::StartCheckForceUpdate(FinishCall finishCall) {
    StartRoutine(CheckForceUpdate(std::move(finishCall)));
}

void HotUpdateController::Close() {
    if (HotUpdateController* c = __instance__.Get()) c->gameObject()->SetActive(false);
}

void HotUpdateController::Report(ReportCode code, int32_t a, int32_t b, const std::string& text) {
    if (!checkCall) return;
    CheckCall call = checkCall;  // the callback may assign the field
    try {
        call(static_cast<int32_t>(code), a, b, text);
    } catch (const std::exception& e) {
        // A failing progress callback must not leave a pass half done.
        engine::Log::Exception(e, "checkCall");
    }
}

void HotUpdateController::CallNext() {
    if (callLst.empty()) {
        StartRoutine(Done());
        return;
    }
    engine::Routine next = std::move(callLst.front());
    callLst.pop_front();
    StartRoutine(std::move(next));
}

void HotUpdateController::DoComparison() {
    AppMgr& app = AppMgr::Inst();
    Compare(outerSrcDic, innerSrcDic, app.outSideSrcLst);
    Compare(outerResDic, innerResDic, app.outSideResLst);
}

// ---------------------------------------------------------------------------------------
// Inner-outer check

engine::Routine HotUpdateController::CheckInOutVersion(EndCall call) {
    innerSrcDic.Clear();
    outerSrcDic.Clear();
    innerResDic.Clear();
    outerResDic.Clear();

    Fetched f;
    co_await Request(Packaged(AppMgr::SrcRevision), f);
    if (f.ok)
        innerSrcRevision = ParseRevision(f.text);
    else
        engine::Log::Warning("检查内外版本 innerSrcRevision 获取失败！web.error:" + f.error);

    if (auto r = ReadRevisionFile(Local(AppMgr::SrcRevision)))
        outerSrcRevision = *r;
    else
        engine::Log::Warning("检查内外版本 outerSrcRevision 获取失败！");

    f = {};
    co_await Request(Packaged(AppMgr::ResRevision), f);
    if (f.ok)
        innerResRevision = ParseRevision(f.text);
    else
        engine::Log::Warning("检查内外版本 innerResRevision 获取失败！web.error:" + f.error);

    if (auto r = ReadRevisionFile(Local(AppMgr::ResRevision)))
        outerResRevision = *r;
    else
        engine::Log::Warning("检查内外版本 outerResRevision 获取失败！");

    engine::Log::Info("检查内外版本 innerSrcRevision:" + std::to_string(innerSrcRevision) +
                      "   outerSrcRevision:" + std::to_string(outerSrcRevision) +
                      "  innerResRevision:" + std::to_string(innerResRevision) +
                      "  outerResRevision:" + std::to_string(outerResRevision));

    bool compare = false;
    if (innerSrcRevision < outerSrcRevision) {
        compare = true;
        f = {};
        co_await Request(Packaged(AppMgr::SrcVersionsStreaming), f);
        if (f.ok)
            ReadManifestText(f.text, innerSrcDic);
        else
            engine::Log::Warning(
                "检查内外版本 StreamingAssetsPath - SrcVersionsStreaming 获取失败！web.error:" + f.error);
        if (!ReadManifestFile(Local(AppMgr::SrcVersionsStreaming), outerSrcDic))
            engine::Log::Warning("检查内外版本 PersistentDataPath - SrcVersionsStreaming 获取失败！");
    }
    if (innerResRevision < outerResRevision) {
        compare = true;
        f = {};
        co_await Request(Packaged(AppMgr::ResVersionsStreaming), f);
        if (f.ok)
            ReadManifestText(f.text, innerResDic);
        else
            engine::Log::Warning(
                "检查内外版本 StreamingAssetsPath - ResVersionsStreaming 获取失败！web.error:" + f.error);
        if (!ReadManifestFile(Local(AppMgr::ResVersionsStreaming), outerResDic))
            engine::Log::Warning("检查内外版本 PersistentDataPath - ResVersionsStreaming 获取失败！");
    }
    if (compare) DoComparison();

    if (call) {
        try {
            call();
        } catch (const std::exception& e) {
            engine::Log::Exception(e, "StartCheckInOut endCall");
        }
    }
}

// ---------------------------------------------------------------------------------------
// Hot check

engine::Routine HotUpdateController::CheckNetVersion() {
    const uint64_t pass = ++pass_;
    srcRemoteMissing_ = false;
    resRemoteMissing_ = false;
    callLst.clear();
    neterSrcDic.Clear();
    neterResDic.Clear();
    downloadLst.clear();
    Report(ReportCode::kCheckStarts);
    int32_t neterSrcRevision = 0;
    engine::Log::Info("热更地址：" + AppMgr::Inst().HotURL());

    Fetched f;
    co_await Request(Server(AppMgr::SrcRevision), f);
    if (f.ok) neterSrcRevision = ParseRevision(f.text);

    int32_t neterResRevision = 0;
    f = {};
    co_await Request(Server(AppMgr::ResRevision), f);
    if (f.ok) neterResRevision = ParseRevision(f.text);
    if (pass != pass_) co_return;

    engine::Log::Info("热更版本号 Src innerSrcRevision:" + std::to_string(innerSrcRevision) +
                      ", outerSrcRevision:" + std::to_string(outerSrcRevision) +
                      ", neterSrcRevision:" + std::to_string(neterSrcRevision));
    engine::Log::Info("热更版本号 Res innerResRevision:" + std::to_string(innerResRevision) +
                      ", outerResRevision:" + std::to_string(outerResRevision) +
                      ", neterResRevision:" + std::to_string(neterResRevision));

    const bool srcBehind = innerSrcRevision < neterSrcRevision && outerSrcRevision < neterSrcRevision;
    const bool resBehind = innerResRevision < neterResRevision && outerResRevision < neterResRevision;
    if (srcBehind || resBehind) {
        Report(ReportCode::kServerAhead);
        if (pass != pass_) co_return;
        if (srcBehind) {
            callLst.push_back(ReadRemoteSrcStreaming(pass));
            callLst.push_back(ReadLocalSrcStreaming(pass));
        }
        if (resBehind) {
            callLst.push_back(ReadRemoteResStreaming(pass));
            callLst.push_back(ReadLocalResStreaming(pass));
        }
        callLst.push_back(Download(pass));
        callLst.push_back(Comparison(pass));
    } else {
        Report(ReportCode::kServerNotAhead);
        if (pass != pass_) co_return;
    }
    callLst.push_back(Done());

    finalSrcRevisionCode = std::max(outerSrcRevision, neterSrcRevision);
    finalResRevisionCode = std::max(outerResRevision, neterResRevision);
    AppMgr& app = AppMgr::Inst();
    app.SetSrcVersion(std::to_string(std::min(finalSrcRevisionCode, innerSrcRevision)));
    app.SetResVersion(std::to_string(std::min(finalResRevisionCode, innerResRevision)));
    CallNext();
}

engine::Routine HotUpdateController::ReadRemoteStreaming(uint64_t pass, const char* name, ManifestDic& dic,
                                                         bool& missing) {
    Fetched f;
    co_await Request(Server(name), f);
    if (pass != pass_) co_return;
    if (f.ok)
        ReadManifestText(f.text, dic);
    else
        missing = true;  // that kind's local revision is held back in this pass
}

engine::Routine HotUpdateController::ReadLocalStreaming(uint64_t pass, const char* name, ManifestDic& dic,
                                                        const char* failLog) {
    if (!dic.Empty()) co_return;  // the inner-outer check read it
    Fetched f;
    co_await Request(Packaged(name), f);
    if (pass != pass_) co_return;
    if (f.ok)
        ReadManifestText(f.text, dic);
    else
        engine::Log::Warning(failLog + f.error);
}

engine::Routine HotUpdateController::ReadRemoteSrcStreaming(uint64_t pass) {
    co_await ReadRemoteStreaming(pass, AppMgr::SrcVersionsStreaming, neterSrcDic, srcRemoteMissing_);
    if (pass == pass_) CallNext();
}

engine::Routine HotUpdateController::ReadRemoteResStreaming(uint64_t pass) {
    co_await ReadRemoteStreaming(pass, AppMgr::ResVersionsStreaming, neterResDic, resRemoteMissing_);
    if (pass == pass_) CallNext();
}

engine::Routine HotUpdateController::ReadLocalSrcStreaming(uint64_t pass) {
    co_await ReadLocalStreaming(pass, AppMgr::SrcVersionsStreaming, innerSrcDic,
                                "ReadLocalSrcStreaming 获取失败！web.error:");
    if (pass == pass_) CallNext();
}

engine::Routine HotUpdateController::ReadLocalResStreaming(uint64_t pass) {
    co_await ReadLocalStreaming(pass, AppMgr::ResVersionsStreaming, innerResDic,
                                "ReadLocalResStreaming 获取失败！web.error:");
    if (pass == pass_) CallNext();
}

engine::Routine HotUpdateController::Download(uint64_t pass) {
    Queue(neterSrcDic, outerSrcDic, innerSrcDic, Structure::StreamingNMS::kScriptFile, downloadLst);
    Queue(neterResDic, outerResDic, innerResDic, Structure::StreamingNMS::kResourceFile, downloadLst);
    if (downloadLst.empty()) {
        co_await engine::EndOfFrame{};
        if (pass == pass_) CallNext();
        co_return;
    }
    Report(ReportCode::kDownloadsStart);
    if (pass != pass_) co_return;

    const std::string hot = AppMgr::Inst().HotURL() + "/";
    const std::string data = AppMgr::PersistentDataPath();
    for (const auto& e : downloadLst) {
        // A name that would leave its folder is never used as a path; the poll settles it as failed.
        if (!IsSafeManifestName(e->fileName)) {
            e->handler.reset();
            continue;
        }
        const std::string folder = FolderOf(e->ftype);
        e->handler = DownloadController::Renew(hot + folder + e->fileName, data + folder + e->fileName);
    }
    const int32_t downloadMax = static_cast<int32_t>(downloadLst.size());
    int32_t doneCount = 0;
    int32_t srcDownFailCount = 0;
    int32_t resDownFailCount = 0;
    uint64_t seenFinished = ~uint64_t{0};  // the first walk also settles the entries without a node

    while (!downloadLst.empty()) {
        if (!PollDownloads(pass, doneCount, downloadMax, srcDownFailCount, resDownFailCount, seenFinished))
            co_return;
        co_await engine::NextFrame{};
        if (pass != pass_) co_return;
    }

    WriteLocalCopy(srcDownFailCount, resDownFailCount);
    Report(ReportCode::kLocalCopyWritten);
    co_await engine::EndOfFrame{};
    if (pass == pass_) CallNext();
}

bool HotUpdateController::PollDownloads(uint64_t pass, int32_t& doneCount, int32_t downloadMax,
                                        int32_t& srcFails, int32_t& resFails, uint64_t& seenFinished) {
    using Node = DownloadController::DownNode;
    // Nodes only finish at the start of a frame; without a new one there is nothing to settle.
    if (DownloadController::FinishedCount() == seenFinished) return true;
    seenFinished = DownloadController::FinishedCount();
    bool settled = false;
    for (size_t i = downloadLst.size(); i-- > 0;) {
        const Structure::StreamingNMS* raw = downloadLst[i].get();
        if (!raw) continue;
        if (const auto* n = static_cast<const Node*>(raw->handler.get()); n && !n->IsDone()) continue;
        // Held by value from here on: a report may start another check, which clears the list.
        ManifestDic::Entry e = downloadLst[i];
        auto node = std::static_pointer_cast<Node>(e->handler);
        if (node && node->Suc()) {
            ManifestDic& outer = e->ftype == Structure::StreamingNMS::kScriptFile ? outerSrcDic : outerResDic;
            if (auto present = outer.Find(e->fileName)) {
                present->md5 = e->md5;
                present->fileSize = e->fileSize;
            } else {
                outer.Add(e);
            }
        } else {
            ++(e->ftype == Structure::StreamingNMS::kScriptFile ? srcFails : resFails);
            const std::string url =
                node ? node->Url() : AppMgr::Inst().HotURL() + "/" + FolderOf(e->ftype) + e->fileName;
            Report(ReportCode::kDownloadFailed, 1, 1, url + " is download fail");
            if (pass != pass_) return false;
        }
        e->handler.reset();
        downloadLst[i] = nullptr;  // removed in one sweep below, keeping the walk's indices valid
        settled = true;
        ++doneCount;
        Report(ReportCode::kDownloadFinished, doneCount, downloadMax);
        if (pass != pass_) return false;
    }
    if (settled)
        downloadLst.erase(std::remove(downloadLst.begin(), downloadLst.end(), nullptr), downloadLst.end());
    return true;
}

void HotUpdateController::WriteLocalCopy(int32_t srcFails, int32_t resFails) {
    auto writeKind = [](const char* manifestName, const ManifestDic& dic, const char* revisionName,
                        int32_t revision, bool advance) {
        if (WriteResult w = WriteManifestFile(Local(manifestName), dic); !w) {
            // Without its manifest, a newer revision would claim files the local copy does not list.
            engine::Log::Error("cannot write the local manifest: " + w.error);
            return;
        }
        if (!advance) return;
        if (WriteResult w = WriteRevisionFile(Local(revisionName), revision); !w)
            engine::Log::Error("cannot write the local revision: " + w.error);
    };
    writeKind(AppMgr::SrcVersionsStreaming, outerSrcDic, AppMgr::SrcRevision, finalSrcRevisionCode,
              srcFails == 0 && !srcRemoteMissing_);
    writeKind(AppMgr::ResVersionsStreaming, outerResDic, AppMgr::ResRevision, finalResRevisionCode,
              resFails == 0 && !resRemoteMissing_);
}

engine::Routine HotUpdateController::Comparison(uint64_t pass) {
    Report(ReportCode::kComparison);
    if (pass != pass_) co_return;
    DoComparison();
    co_await engine::EndOfFrame{};
    if (pass == pass_) CallNext();
}

engine::Routine HotUpdateController::Done() {
    const uint64_t pass = pass_;
    Report(ReportCode::kEnd);
    co_await engine::EndOfFrame{};
    if (pass != pass_) co_return;
    callLst.clear();
    downloadLst.clear();
    innerSrcDic.Clear();
    outerSrcDic.Clear();
    neterSrcDic.Clear();
    innerResDic.Clear();
    outerResDic.Clear();
    neterResDic.Clear();
    engine::Resources::UnloadUnusedAssets();
    if (endCall) {
        EndCall call = endCall;
        try {
            call();
        } catch (const std::exception& e) {
            engine::Log::Exception(e, "endCall");
        }
    }
    Close();
}

// ---------------------------------------------------------------------------------------
// Force-update check

engine::Routine HotUpdateController::CheckForceUpdate(FinishCall finishCall) {
    int32_t innerRevision = 0;
    int32_t netRevision = 0;
    Fetched f;
    co_await Request(Packaged(AppMgr::Revision), f);
    if (f.ok) innerRevision = ParseRevision(f.text);
    f = {};
    co_await Request(Server(AppMgr::Revision), f);
    if (f.ok) netRevision = ParseRevision(f.text);
    engine::Log::Info("强更版本号: innerRevision:" + std::to_string(innerRevision) +
                      ",  netRevision:" + std::to_string(netRevision));
    if (finishCall) {
        try {
            finishCall(netRevision != 0 && innerRevision < netRevision);
        } catch (const std::exception& e) {
            engine::Log::Exception(e, "StartCheckForceUpdate finishCall");
        }
    }
}

}  // namespace vell
