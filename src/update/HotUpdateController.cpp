#include "update/HotUpdateController.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>

#include "core/AppMgr.h"
#include "engine/Folders.h"
#include "engine/Log.h"
#include "engine/Web.h"
#include "update/ContentKind.h"
#include "update/DownloadController.h"

namespace vell {

namespace {

struct Fetched {
    bool ok = false;
    std::string text;
    std::string error;
};

// One GET of at most `maxBytes`, awaited as a child routine; the request is released as soon as
// its outcome is read.
engine::Routine Request(std::string url, size_t maxBytes, Fetched& out) {
    auto req = engine::WebRequest::Get(std::move(url));
    req->SetMaxBodySize(maxBytes);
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

struct HotUpdateController::Kind {
    const ContentKind& files;
    ManifestDic HotUpdateController::*inner;
    ManifestDic HotUpdateController::*outer;
    ManifestDic HotUpdateController::*neter;
    int32_t HotUpdateController::*innerRevision;
    int32_t HotUpdateController::*outerRevision;
    int32_t HotUpdateController::*finalRevision;
    std::vector<std::string> AppMgr::*outside;  // the kind's files read from the writable folder
    void (AppMgr::*setVersion)(std::string);
    engine::Routine (HotUpdateController::*readRemote)(uint64_t pass);
    engine::Routine (HotUpdateController::*readLocal)(uint64_t pass);

    std::string Folder() const { return std::string(files.folder) + "/"; }
};

const HotUpdateController::Kind HotUpdateController::kKinds[kKindCount] = {
    {kScriptContent, &HotUpdateController::innerSrcDic, &HotUpdateController::outerSrcDic,
     &HotUpdateController::neterSrcDic, &HotUpdateController::innerSrcRevision,
     &HotUpdateController::outerSrcRevision, &HotUpdateController::finalSrcRevisionCode,
     &AppMgr::outSideSrcLst, &AppMgr::SetSrcVersion, &HotUpdateController::ReadRemoteSrcStreaming,
     &HotUpdateController::ReadLocalSrcStreaming},
    {kResourceContent, &HotUpdateController::innerResDic, &HotUpdateController::outerResDic,
     &HotUpdateController::neterResDic, &HotUpdateController::innerResRevision,
     &HotUpdateController::outerResRevision, &HotUpdateController::finalResRevisionCode,
     &AppMgr::outSideResLst, &AppMgr::SetResVersion, &HotUpdateController::ReadRemoteResStreaming,
     &HotUpdateController::ReadLocalResStreaming},
};

size_t HotUpdateController::KindIndex(uint8_t ftype) {
    for (size_t i = 0; i < kKindCount; ++i)
        if (kKinds[i].files.ftype == ftype) return i;
    return kKindCount - 1;  // not reached: the download step gives every queued entry its kind
}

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
        engine::Log::Exception(e, "in checkCall");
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
    for (const Kind& k : kKinds) Compare(this->*k.outer, this->*k.inner, app.*k.outside);
}

// ---------------------------------------------------------------------------------------
// Inner-outer check

engine::Routine HotUpdateController::CheckInOutVersion(EndCall call) {
    for (const Kind& k : kKinds) {
        (this->*k.inner).Clear();
        (this->*k.outer).Clear();
    }

    Fetched f;
    for (const Kind& k : kKinds) {
        const std::string name = k.files.name;
        f = {};
        co_await Request(Packaged(k.files.revisionName), kMaxRevisionBytes, f);
        if (f.ok)
            this->*k.innerRevision = ParseRevision(f.text);
        else
            engine::Log::Info("检查内外版本 inner" + name + "Revision 获取失败！web.error:" + f.error);

        if (auto r = ReadRevisionFile(Local(k.files.revisionName)))
            this->*k.outerRevision = *r;
        else
            engine::Log::Info("检查内外版本 outer" + name + "Revision 获取失败！");
    }

    engine::Log::Info("检查内外版本 innerSrcRevision:" + std::to_string(innerSrcRevision) +
                      "   outerSrcRevision:" + std::to_string(outerSrcRevision) +
                      "  innerResRevision:" + std::to_string(innerResRevision) +
                      "  outerResRevision:" + std::to_string(outerResRevision));

    bool compare = false;
    for (const Kind& k : kKinds) {
        // Only a kind whose local copy is newer than the package has local files to read.
        if (this->*k.innerRevision >= this->*k.outerRevision) continue;
        compare = true;
        const std::string name = k.files.name;
        f = {};
        co_await Request(Packaged(k.files.manifestName), kMaxManifestBytes, f);
        if (f.ok)
            ReadManifestText(f.text, this->*k.inner);
        else
            engine::Log::Info("检查内外版本 StreamingAssetsPath - " + name +
                              "VersionsStreaming 获取失败！web.error:" + f.error);
        if (!ReadManifestFile(Local(k.files.manifestName), this->*k.outer))
            engine::Log::Info("检查内外版本 PersistentDataPath - " + name +
                              "VersionsStreaming 获取失败！");
    }
    if (compare) DoComparison();

    if (call) {
        try {
            call();
        } catch (const std::exception& e) {
            engine::Log::Exception(e, "in the endCall of StartCheckInOut");
        }
    }
}

// ---------------------------------------------------------------------------------------
// Hot check

engine::Routine HotUpdateController::CheckNetVersion() {
    const uint64_t pass = ++pass_;
    remoteMissing_.fill(false);
    callLst.clear();
    for (const Kind& k : kKinds) (this->*k.neter).Clear();
    downloadLst.clear();
    Report(ReportCode::kCheckStarts);
    engine::Log::Info("热更地址：" + AppMgr::Inst().HotURL());

    PerKind neterRevision{};
    Fetched f;
    for (size_t i = 0; i < kKindCount; ++i) {
        f = {};
        const std::string url = Server(kKinds[i].files.revisionName);
        co_await Request(url, kMaxRevisionBytes, f);
        if (f.ok)
            neterRevision[i] = ParseRevision(f.text);
        else  // an unreachable server must not pass for one without an update
            engine::Log::Info("热更版本号 neter" + std::string(kKinds[i].files.name) + "Revision 获取失败！url:" + url +
                              " web.error:" + f.error);
    }
    if (pass != pass_) co_return;

    std::array<bool, kKindCount> behind{};
    for (size_t i = 0; i < kKindCount; ++i) {
        const Kind& k = kKinds[i];
        const std::string name = k.files.name;
        const int32_t inner = this->*k.innerRevision;
        const int32_t outer = this->*k.outerRevision;
        engine::Log::Info("热更版本号 " + name + " inner" + name + "Revision:" + std::to_string(inner) +
                          ", outer" + name + "Revision:" + std::to_string(outer) + ", neter" + name +
                          "Revision:" + std::to_string(neterRevision[i]));
        behind[i] = inner < neterRevision[i] && outer < neterRevision[i];
    }

    if (std::find(behind.begin(), behind.end(), true) != behind.end()) {
        Report(ReportCode::kServerAhead);
        if (pass != pass_) co_return;
        QueueUpdateSteps(pass, behind);
    } else {
        Report(ReportCode::kServerNotAhead);
        if (pass != pass_) co_return;
    }
    callLst.push_back(Done());
    RecordRevisions(neterRevision);
    CallNext();
}

void HotUpdateController::QueueUpdateSteps(uint64_t pass, const std::array<bool, kKindCount>& behind) {
    for (size_t i = 0; i < kKindCount; ++i) {
        if (!behind[i]) continue;
        // Through a reference to the row: GCC 12 with -fsanitize=bounds miscompiles a call through
        // (this->*kKinds[i].step) that returns a class, reading a wrong index.
        const Kind& k = kKinds[i];
        callLst.push_back((this->*k.readRemote)(pass));
        callLst.push_back((this->*k.readLocal)(pass));
    }
    callLst.push_back(Download(pass));
    callLst.push_back(Comparison(pass));
}

void HotUpdateController::RecordRevisions(const PerKind& neterRevision) {
    for (size_t i = 0; i < kKindCount; ++i)
        this->*kKinds[i].finalRevision = std::max(this->*kKinds[i].outerRevision, neterRevision[i]);
    AppMgr& app = AppMgr::Inst();
    // The smaller one: what the package and the local copy both hold at least.
    for (const Kind& k : kKinds)
        (app.*k.setVersion)(std::to_string(std::min(this->*k.finalRevision, this->*k.innerRevision)));
}

engine::Routine HotUpdateController::ReadRemoteStreaming(uint64_t pass, size_t kind) {
    const Kind& k = kKinds[kind];
    Fetched f;
    co_await Request(Server(k.files.manifestName), kMaxManifestBytes, f);
    if (pass != pass_) co_return;
    if (f.ok)
        ReadManifestText(f.text, this->*k.neter);
    else
        remoteMissing_[kind] = true;  // that kind's local revision is held back in this pass
    CallNext();
}

engine::Routine HotUpdateController::ReadLocalStreaming(uint64_t pass, size_t kind) {
    const Kind& k = kKinds[kind];
    ManifestDic& inner = this->*k.inner;
    if (inner.Empty()) {  // else the inner-outer check read it
        Fetched f;
        co_await Request(Packaged(k.files.manifestName), kMaxManifestBytes, f);
        if (pass != pass_) co_return;
        if (f.ok)
            ReadManifestText(f.text, inner);
        else
            engine::Log::Info("ReadLocal" + std::string(k.files.name) +
                              "Streaming 获取失败！web.error:" + f.error);
    }
    if (pass == pass_) CallNext();
}

engine::Routine HotUpdateController::ReadRemoteSrcStreaming(uint64_t pass) {
    return ReadRemoteStreaming(pass, kSrc);
}

engine::Routine HotUpdateController::ReadRemoteResStreaming(uint64_t pass) {
    return ReadRemoteStreaming(pass, kRes);
}

engine::Routine HotUpdateController::ReadLocalSrcStreaming(uint64_t pass) {
    return ReadLocalStreaming(pass, kSrc);
}

engine::Routine HotUpdateController::ReadLocalResStreaming(uint64_t pass) {
    return ReadLocalStreaming(pass, kRes);
}

// The download step's bookkeeping. Entries are known by their place in the queue; downloadLst holds
// those not yet settled, in no particular order once some are (each leaves it in constant time).
struct HotUpdateController::Downloads {
    std::vector<ManifestDic::Entry> queued;  // by place
    std::vector<size_t> listIndex;           // place -> index in downloadLst
    std::vector<size_t> placeAt;             // index in downloadLst -> place
    std::vector<size_t> finished;            // places of the entries finished since the last poll

    void Remove(size_t place, std::vector<ManifestDic::Entry>& list) {
        const size_t i = listIndex[place];
        const size_t last = list.size() - 1;
        if (i != last) {
            list[i] = std::move(list[last]);
            placeAt[i] = placeAt[last];
            listIndex[placeAt[i]] = i;
        }
        list.pop_back();
        placeAt.pop_back();
    }
};

engine::Routine HotUpdateController::Download(uint64_t pass) {
    for (const Kind& k : kKinds)
        Queue(this->*k.neter, this->*k.outer, this->*k.inner, k.files.ftype, downloadLst);
    if (downloadLst.empty()) {
        co_await engine::EndOfFrame{};
        if (pass == pass_) CallNext();
        co_return;
    }
    Report(ReportCode::kDownloadsStart);
    if (pass != pass_) co_return;

    // Off for a content build whose digests are not the MD5s of its files.
    const bool verify = AppMgr::Inst().GetAppBoolDefinition("bVerifyDownloads");
    const std::string hot = AppMgr::Inst().HotURL() + "/";
    const std::string data = AppMgr::PersistentDataPath();
    auto downloads = std::make_shared<Downloads>();
    Downloads& d = *downloads;
    d.queued = downloadLst;
    d.listIndex.resize(d.queued.size());
    d.placeAt.resize(d.queued.size());
    for (size_t place = 0; place < d.queued.size(); ++place) {
        d.listIndex[place] = d.placeAt[place] = place;
        const auto& e = d.queued[place];
        // A name that would leave its folder is never used as a path; the poll settles it as failed.
        if (!IsSafeManifestName(e->fileName)) {
            e->handler.reset();
            d.finished.push_back(place);
            continue;
        }
        const std::string folder = kKinds[KindIndex(e->ftype)].Folder();
        e->handler = DownloadController::Renew(
            hot + folder + e->fileName, data + folder + e->fileName,
            ExpectedFile{verify ? e->md5 : std::string(), e->fileSize, verify},
            [weak = std::weak_ptr<Downloads>(downloads), place] {
                if (auto live = weak.lock()) live->finished.push_back(place);
            });
    }
    const int32_t downloadMax = static_cast<int32_t>(downloadLst.size());
    int32_t doneCount = 0;
    PerKind downFailCount{};

    while (!downloadLst.empty()) {
        if (!PollDownloads(pass, d, verify, doneCount, downloadMax, downFailCount)) co_return;
        if (downloadLst.empty()) break;
        co_await engine::NextFrame{};
        if (pass != pass_) co_return;
    }

    const std::vector<std::string> unwritten = WriteLocalCopy(downFailCount);
    for (const std::string& text : unwritten) {
        Report(ReportCode::kDownloadFailed, 1, 1, text);
        if (pass != pass_) co_return;
    }
    if (unwritten.empty()) {
        Report(ReportCode::kLocalCopyWritten);
        if (pass != pass_) co_return;
    }
    co_await engine::EndOfFrame{};
    if (pass == pass_) CallNext();
}

bool HotUpdateController::PollDownloads(uint64_t pass, Downloads& d, bool verify, int32_t& doneCount,
                                        int32_t downloadMax, PerKind& fails) {
    using Node = DownloadController::DownNode;
    if (d.finished.empty()) return true;
    std::vector<size_t> batch;
    batch.swap(d.finished);
    // From the end of the queue to its start, as a walk of the whole list from its last entry would.
    std::sort(batch.begin(), batch.end(), std::greater<>());
    for (const size_t place : batch) {
        // Held by value: a report may start another check, which clears the list.
        ManifestDic::Entry e = d.queued[place];
        auto node = std::static_pointer_cast<Node>(e->handler);
        const size_t kind = KindIndex(e->ftype);
        // A node a script had started may have saved a body that was not checked against this digest.
        if (node && node->Suc() && (!verify || node->CheckedMd5() == e->md5)) {
            ManifestDic& outer = this->*kKinds[kind].outer;
            if (auto present = outer.Find(e->fileName)) {
                present->md5 = e->md5;
                present->fileSize = e->fileSize;
            } else {
                outer.Add(e);
            }
        } else {
            ++fails[kind];
            const std::string url =
                node ? node->Url() : AppMgr::Inst().HotURL() + "/" + kKinds[kind].Folder() + e->fileName;
            Report(ReportCode::kDownloadFailed, 1, 1, url + " is download fail");
            if (pass != pass_) return false;
        }
        e->handler.reset();
        d.Remove(place, downloadLst);
        ++doneCount;
        Report(ReportCode::kDownloadFinished, doneCount, downloadMax);
        if (pass != pass_) return false;
    }
    return true;
}

std::vector<std::string> HotUpdateController::WriteLocalCopy(const PerKind& fails) {
    std::vector<std::string> unwritten;
    auto failed = [&](const std::filesystem::path& path, const WriteResult& w, const char* what) {
        engine::Log::Error(std::string("cannot write the local ") + what + ": " + w.error);
        unwritten.push_back(path.string() + " is write fail: " + w.error);
    };
    // Both manifests in one go, then the revisions of the kinds whose files and manifest are in place.
    std::array<std::string, kKindCount> manifestText;
    std::vector<FileBytes> manifests;
    for (size_t i = 0; i < kKindCount; ++i) {
        manifestText[i] = ManifestText(this->*kKinds[i].outer);
        manifests.push_back({Local(kKinds[i].files.manifestName), manifestText[i]});
    }
    const std::vector<WriteResult> wroteManifest = WriteFilesAtomic(manifests);
    std::array<std::string, kKindCount> revisionText;
    std::vector<FileBytes> revisions;
    for (size_t i = 0; i < kKindCount; ++i) {
        if (!wroteManifest[i]) {
            // Without its manifest, a newer revision would claim files the local copy does not list.
            failed(manifests[i].path, wroteManifest[i], "manifest");
            continue;
        }
        if (fails[i] != 0 || remoteMissing_[i]) continue;
        revisionText[i] = RevisionText(this->*kKinds[i].finalRevision);
        revisions.push_back({Local(kKinds[i].files.revisionName), revisionText[i]});
    }
    const std::vector<WriteResult> wroteRevision = WriteFilesAtomic(revisions);
    for (size_t i = 0; i < revisions.size(); ++i)
        if (!wroteRevision[i]) failed(revisions[i].path, wroteRevision[i], "revision");
    return unwritten;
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
    for (const Kind& k : kKinds) {
        (this->*k.inner).Clear();
        (this->*k.outer).Clear();
        (this->*k.neter).Clear();
    }
    engine::Resources::UnloadUnusedAssets();
    if (endCall) {
        EndCall call = endCall;
        try {
            call();
        } catch (const std::exception& e) {
            engine::Log::Exception(e, "in endCall");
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
    co_await Request(Packaged(AppMgr::Revision), kMaxRevisionBytes, f);
    if (f.ok) innerRevision = ParseRevision(f.text);
    f = {};
    const std::string url = Server(AppMgr::Revision);
    co_await Request(url, kMaxRevisionBytes, f);
    if (f.ok)
        netRevision = ParseRevision(f.text);
    else
        engine::Log::Info("强更版本号 netRevision 获取失败！url:" + url + " web.error:" + f.error);
    engine::Log::Info("强更版本号: innerRevision:" + std::to_string(innerRevision) +
                      ",  netRevision:" + std::to_string(netRevision));
    if (finishCall) {
        try {
            finishCall(netRevision != 0 && innerRevision < netRevision);
        } catch (const std::exception& e) {
            engine::Log::Exception(e, "in the finishCall of StartCheckForceUpdate");
        }
    }
}

}  // namespace vell
