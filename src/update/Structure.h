// Manifest entries of the hot-updatable content.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vell {

class Structure {
public:
    // One file of one content kind, as a manifest lists it.
    class StreamingNMS {
    public:
        // What ftype holds: the kind of an entry queued for download.
        enum FileType : uint8_t {
            kNotQueued = 0,
            kScriptFile = 1,    // under "Lua/"
            kResourceFile = 2,  // under "Res/"
        };

        std::string fileName;  // relative to its kind's folder, "/" between folders; the dictionary key
        std::string md5;       // digest text, only ever compared exactly; empty when the manifest had none
        int64_t fileSize = 0;
        std::vector<uint8_t> Data;   // not used by the update; never written
        uint8_t ftype = kNotQueued;  // a FileType
        // The download node while the entry's transfer is in flight, empty otherwise. Type-erased so this
        // layer knows nothing of downloads; the download registry holds the other reference to the node,
        // so the holder casts it back with std::static_pointer_cast. Never written to a manifest.
        std::shared_ptr<void> handler;

        StreamingNMS() = default;
        StreamingNMS(std::string fileName, std::string md5, int64_t size);

        // MD5 of the UTF-8 text fileName + "_" + size, as 32 lower-case hexadecimal digits.
        static std::string GetMD5(std::string_view fileName, int64_t size);

        // The entry's manifest line without line end (ManifestLine).
        std::string ToJson() const;
    };
};

}  // namespace vell
