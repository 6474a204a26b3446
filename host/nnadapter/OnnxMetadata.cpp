#include "OnnxMetadata.h"

namespace nnhost {
namespace {

enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };

constexpr uint32_t kModelMetadataProps = 14;
constexpr uint32_t kEntryKey = 1;
constexpr uint32_t kEntryValue = 2;

class WireReader {
  public:
    WireReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

    bool AtEnd() const { return p_ == end_; }

    bool Varint(uint64_t* out) {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p_ == end_) {
                return false;
            }
            uint8_t byte = *p_++;
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) {
                *out = value;
                return true;
            }
        }
        return false;
    }

    // One field: its number, wire type, and for length-delimited fields the payload.
    bool Field(uint32_t* number, uint32_t* type, const uint8_t** payload, size_t* length) {
        uint64_t key = 0;
        if (!Varint(&key) || (key >> 3) == 0 || (key >> 3) > 0x1fffffff) {
            return false;
        }
        *number = static_cast<uint32_t>(key >> 3);
        *type = static_cast<uint32_t>(key & 7);
        *payload = nullptr;
        *length = 0;
        uint64_t scratch = 0;
        switch (*type) {
            case kVarint:
                return Varint(&scratch);
            case kFixed64:
                return Skip(8);
            case kFixed32:
                return Skip(4);
            case kLengthDelimited:
                if (!Varint(&scratch) || scratch > static_cast<uint64_t>(end_ - p_)) {
                    return false;
                }
                *payload = p_;
                *length = static_cast<size_t>(scratch);
                p_ += scratch;
                return true;
            default:  // groups are not used by ONNX
                return false;
        }
    }

  private:
    bool Skip(size_t n) {
        if (static_cast<size_t>(end_ - p_) < n) {
            return false;
        }
        p_ += n;
        return true;
    }
    const uint8_t* p_;
    const uint8_t* end_;
};

bool ReadEntry(const uint8_t* data, size_t size, std::map<std::string, std::string>* props) {
    WireReader reader(data, size);
    std::string key;
    std::string value;
    while (!reader.AtEnd()) {
        uint32_t number = 0;
        uint32_t type = 0;
        const uint8_t* payload = nullptr;
        size_t length = 0;
        if (!reader.Field(&number, &type, &payload, &length)) {
            return false;
        }
        if (type == kLengthDelimited && number == kEntryKey) {
            key.assign(reinterpret_cast<const char*>(payload), length);
        } else if (type == kLengthDelimited && number == kEntryValue) {
            value.assign(reinterpret_cast<const char*>(payload), length);
        }
    }
    (*props)[key] = value;
    return true;
}

}  // namespace

bool ReadOnnxMetadata(const uint8_t* data, size_t size, std::map<std::string, std::string>* props) {
    WireReader reader(data, size);
    while (!reader.AtEnd()) {
        uint32_t number = 0;
        uint32_t type = 0;
        const uint8_t* payload = nullptr;
        size_t length = 0;
        if (!reader.Field(&number, &type, &payload, &length)) {
            return false;
        }
        if (number == kModelMetadataProps && type == kLengthDelimited && !ReadEntry(payload, length, props)) {
            return false;
        }
    }
    return true;
}

}  // namespace nnhost
