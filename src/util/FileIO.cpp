/*
 * Writes memory to files; each call opens, writes and closes its own file, so nothing is kept
 * between calls. One function writes a given number of bytes, the other a frame whose size it
 * works out from height and stride. Failures to open are logged and returned as a code.
 */
#include "util/FileIO.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {

constexpr const char* kTag = "FileIO";

// True for null too, which keeps it from strstr and fopen. The match is on substrings, so
// "/data/a./b" is also refused.
bool IsRelativePath(const char* path) {
    if (path == nullptr || std::strstr(path, "../") != nullptr || std::strstr(path, "./") != nullptr) {
        VLOGE(kTag, "it is not absulate path");
        return true;
    }
    return false;
}

}  // namespace

uint32_t WriteFile(const char* path, const void* data, int32_t length) {
    if (IsRelativePath(path)) {
        VLOGE(kTag, "file %s is Relative path", path != nullptr ? path : "(null)");
        return RC_OpenFailed;
    }
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        VLOGE(kTag, "open file[%s] Error:%s!", path, std::strerror(errno));
        return RC_OpenFailed;
    }
    // A zero or negative length leaves an empty file and returns RC_OK. Null data with a positive
    // length writes 0 bytes and ends in RC_RWFailed below.
    size_t want = length > 0 ? static_cast<size_t>(length) : 0;
    size_t written = want > 0 && data != nullptr ? std::fwrite(data, 1, want, file) : 0;
    if (written < want) {
        VLOGE(kTag, "write file Error:%s! size = %d, write = %d", path, length, static_cast<int>(written));
        std::fclose(file);
        return RC_RWFailed;
    }
    std::fclose(file);
    VLOGD(kTag, "wirte %s success.", path);
    return RC_OK;
}

uint32_t WriteBufToFile(const void* data, int32_t width, int32_t height, int32_t stride, const char* fileName,
                        int32_t append, bool enabled) {
    if (!enabled) {
        return 1;
    }
    VLOGI(kTag, "fileName:%s width:%d height:%d stride:%d", fileName != nullptr ? fileName : "(null)", width,
          height, stride);
    // A null buffer is no error: the return comes before fopen, so an existing file keeps its
    // content.
    if (data == nullptr) {
        VLOGI(kTag, "buf = %p", data);
        return RC_OK;
    }
    FILE* file = fileName != nullptr ? std::fopen(fileName, append == 0 ? "wb" : "ab+") : nullptr;
    if (file == nullptr) {
        VLOGE(kTag, "%s open error!", fileName != nullptr ? fileName : "(null)");
        return RC_OpenFailed;
    }
    // Computed in 32 bits like the frame sizes the callers pass.
    int32_t bytes =
        static_cast<int32_t>(static_cast<uint32_t>(height) * static_cast<uint32_t>(stride) * 3u) / 2;
    // The width plays no part: height 1080 and stride 1920 give 6220800 / 2 = 3110400 bytes. The
    // test keeps a negative size from becoming a huge size_t.
    if (bytes > 0) {
        std::fwrite(data, 1, static_cast<size_t>(bytes), file);
    }
    std::fflush(file);
    std::fclose(file);
    VLOGI(kTag, "fwrite to [%s] over", fileName);
    return RC_OK;
}

}  // namespace PLQ
