#pragma once

// The update pipeline: keeps the game's scripts (Lua/) and resources (Res/) current and tells
// AppMgr which files to read from the writable folder.
//
// Three places hold each kind: the packaged copy (inner, read with web requests of
// StreamingAssetsPath + name), the local copy (outer, files under PersistentDataPath) and the
// server copy (neter, HotURL + "/" + name). Every check is a routine on the component of the
// persistent object "HotUpdate"; the hot check runs as a chain of steps taken from callLst, ends
// with Done and deactivates the object, which ends whatever still runs on it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Routine.h"
#include "update/Manifest.h"

namespace vell {

class HotUpdateController : public engine::Behaviour {
public:
    // checkCall's first argument; scripts see the numbers.
    enum class ReportCode : int32_t {
        kCheckStarts = 1,       // before the server is asked
        kServerAhead = 2,       // for scripts or resources: an update pass follows
        kServerNotAhead = 3,    // for neither: no update
        kDownloadsStart = 4,    // files to fetch were found
        kDownloadFailed = -1,   // text: the file's address + " is download fail", or a local file's
                                // path + " is write fail: " + the reason
        kDownloadFinished = 5,  // a: files finished in this pass, b: files queued in it
        kLocalCopyWritten = 6,  // local manifests and revisions written (not sent when a write failed)
        kComparison = 7,        // the comparison step starts
        kEnd = 8,               // the final step starts
    };
    using CheckCall = std::function<void(int32_t code, int32_t a, int32_t b, const std::string& text)>;
    using EndCall = std::function<void()>;
    using FinishCall = std::function<void(bool outdated)>;

    // The live component, or none.
    static inline engine::Ref<HotUpdateController> __instance__;

    std::deque<engine::Routine> callLst;  // steps of the hot check still to run
    ManifestDic innerSrcDic;
    ManifestDic outerSrcDic;
    ManifestDic neterSrcDic;
    ManifestDic innerResDic;
    ManifestDic outerResDic;
    ManifestDic neterResDic;
    std::vector<ManifestDic::Entry> downloadLst;
    int32_t finalSrcRevisionCode = 0;
    int32_t finalResRevisionCode = 0;
    int32_t innerResRevision = 0;
    int32_t outerResRevision = 0;
    int32_t innerSrcRevision = 0;
    int32_t outerSrcRevision = 0;
    CheckCall checkCall;
    EndCall endCall;

    // Creates the persistent "HotUpdate" object and its controller on first use, then (always)
    // activates it and returns the instance.
    static HotUpdateController* Builder();

    // Packaged versus local copy; `endCall` (not the field) is called when it ends.
    void StartCheckInOut(EndCall endCall);
    // Server versus local copy: downloads what differs, reports through checkCall, ends with endCall.
    void StartHotCheck();
    // `finishCall(true)` when the server's application revision is above the packaged one.
    void StartCheckForceUpdate(FinishCall finishCall);
    // Deactivates the live instance's object, ending every routine on it.
    void Close();

private:
    // One content kind as the pipeline handles it: its files and the fields that hold its state.
    struct Kind;
    static constexpr size_t kKindCount = 2;
    static const Kind kKinds[kKindCount];  // scripts, then resources: the order of every log and report
    static constexpr size_t kSrc = 0;
    static constexpr size_t kRes = 1;
    using PerKind = std::array<int32_t, kKindCount>;
    // The row of an entry queued for download, by its ftype.
    static size_t KindIndex(uint8_t ftype);

    engine::Routine CheckInOutVersion(EndCall endCall);
    engine::Routine CheckNetVersion();
    engine::Routine ReadRemoteSrcStreaming(uint64_t pass);
    engine::Routine ReadLocalSrcStreaming(uint64_t pass);
    engine::Routine ReadRemoteResStreaming(uint64_t pass);
    engine::Routine ReadLocalResStreaming(uint64_t pass);
    engine::Routine Download(uint64_t pass);
    engine::Routine Comparison(uint64_t pass);
    engine::Routine Done();
    engine::Routine CheckForceUpdate(FinishCall finishCall);
    void DoComparison();
    void CallNext();

    // The steps of an update pass, after the server was found ahead for the kinds in `behind`.
    void QueueUpdateSteps(uint64_t pass, const std::array<bool, kKindCount>& behind);
    // finalSrcRevisionCode, finalResRevisionCode and AppMgr's versions from the server's revisions.
    void RecordRevisions(const PerKind& neterRevision);
    // The server's manifest of a kind, then the packaged one; each ends with CallNext.
    engine::Routine ReadRemoteStreaming(uint64_t pass, size_t kind);
    engine::Routine ReadLocalStreaming(uint64_t pass, size_t kind);
    struct Downloads;
    // Settles the entries finished since the last poll, last in the queue first, counting failures
    // per kind; false when a report callback started another hot check, which took the list over.
    bool PollDownloads(uint64_t pass, Downloads& downloads, bool verify, int32_t& doneCount, int32_t downloadMax,
                       PerKind& fails);
    // Writes the local manifests and the revisions of the kinds that arrived whole; the report
    // texts of the writes that failed.
    std::vector<std::string> WriteLocalCopy(const PerKind& fails);
    void Report(ReportCode code, int32_t a = 1, int32_t b = 1, const std::string& text = {});

    // Each hot check has its own pass number; a step of an older pass that finds another hot check
    // started meanwhile ends without touching what the newer one uses.
    uint64_t pass_ = 0;
    // A kind whose server manifest could not be fetched keeps its local revision in this pass.
    std::array<bool, kKindCount> remoteMissing_{};
};

}  // namespace vell
