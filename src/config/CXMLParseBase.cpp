#include "config/CXMLParseBase.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "util/Log.h"
#include "util/RegularFile.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "XMLParseBase";

// Settings files are a few KB; anything above this is not one and is refused as unreadable
// instead of being allocated.
constexpr long kMaxSettingsFileSize = 64L * 1024 * 1024;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Where an item is looked for, for the failure lines: `under <parent> in <file>`, the file
// known when the element belongs to a reader's document.
std::string PlaceOf(const tinyxml2::XMLElement* parent) {
    std::string place = std::string("under <") + (parent->Name() != nullptr ? parent->Name() : "") + ">";
    const auto* doc = dynamic_cast<const SettingsDocument*>(parent->GetDocument());
    if (doc != nullptr) {
        place += " in " + doc->path;
    }
    return place;
}

// True when the text is an integer that the XML library's conversion would take but that does
// not fit the item's 32 bits (decimal beyond the signed range, hexadecimal, which the library
// reads as a bit pattern, beyond 32 bits): it is refused instead of kept wrapped. Text that does
// not convert is not out of range; it keeps the default, as before.
bool OutOfRange(const char* text) {
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p)) != 0) {
        ++p;
    }
    char* end = nullptr;
    errno = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const unsigned long long v = std::strtoull(p, &end, 16);
        return end != p && (errno == ERANGE || v > std::numeric_limits<uint32_t>::max());
    }
    const long long v = std::strtoll(p, &end, 10);
    return end != p && (errno == ERANGE || v < std::numeric_limits<int32_t>::min() ||
                        v > std::numeric_limits<int32_t>::max());
}

}  // namespace

CXMLParseBase::CXMLParseBase(const std::string& path) : path(path) {
    document.path = path;
}

CXMLParseBase::~CXMLParseBase() = default;

uint32_t CXMLParseBase::ReadConfig() {
    if (root != nullptr) {
        return RC_OK;
    }
    std::string why;
    std::unique_ptr<FILE, FileCloser> file(OpenRegularFile(path, why));
    if (file == nullptr) {
        VLOGE(kTag, "fopen failed: %s: %s", path.c_str(), why.c_str());
        return RC_RWFailed;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        VLOGE(kTag, "failed to seek file = %s: %s", path.c_str(), std::strerror(errno));
        return RC_RWFailed;
    }
    long fileSize = std::ftell(file.get());
    if (fileSize < 0) {
        VLOGE(kTag, "failed to ftell file = %s, fileSize:%ld: %s", path.c_str(), fileSize,
              std::strerror(errno));
        return RC_RWFailed;
    }
    if (fileSize == 0) {
        VLOGE(kTag, "failed to ftell file = %s, fileSize:%ld", path.c_str(), fileSize);
        return RC_RWFailed;
    }
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
        VLOGE(kTag, "failed to seek file = %s: %s", path.c_str(), std::strerror(errno));
        return RC_RWFailed;
    }
    std::unique_ptr<char[]> buffer;
    if (fileSize <= kMaxSettingsFileSize) {
        buffer.reset(new (std::nothrow) char[static_cast<size_t>(fileSize)]());
    }
    size_t readSize = 0;
    if (buffer != nullptr) {
        readSize = std::fread(buffer.get(), 1, static_cast<size_t>(fileSize), file.get());
    }
    if (readSize != static_cast<size_t>(fileSize)) {
        const char* reason = buffer == nullptr              ? "larger than a settings file can be"
                             : std::ferror(file.get()) != 0 ? std::strerror(errno)
                                                            : "the file ended early";
        VLOGE(kTag, "read file Error:%s! size = %ld, read = %zu: %s", path.c_str(), fileSize, readSize,
              reason);
        return RC_RWFailed;
    }
    tinyxml2::XMLError err = document.Parse(buffer.get(), static_cast<size_t>(fileSize));
    if (err != tinyxml2::XML_SUCCESS) {
        // The reader's message names the error and its line.
        VLOGE(kTag, "xml %s open failed! Error code %d: %s", path.c_str(), static_cast<int>(err),
              document.ErrorStr());
        return RC_OpenFailed;
    }
    const tinyxml2::XMLElement* first = document.FirstChildElement();
    if (first == nullptr) {
        VLOGE(kTag, "xml find RootElement failed!");
        return RC_RWFailed;
    }
    root = first;
    return RC_OK;
}

namespace {

// The child named by `key`, or null after the E line "param = (nil): ..." that names the key
// and where it was looked for. `fn` is the calling helper's name.
const tinyxml2::XMLElement* ItemChild(const char* fn, const tinyxml2::XMLElement* element,
                                      const std::string& key) {
    if (element == nullptr) {
        VLOGE_FN(kTag, fn, "param = %p: no element to read item \"%s\" from",
                 static_cast<const void*>(nullptr), key.c_str());
        return nullptr;
    }
    const tinyxml2::XMLElement* child = element->FirstChildElement(key.c_str());
    if (child == nullptr) {
        VLOGE_FN(kTag, fn, "param = %p: item \"%s\" missing %s", static_cast<const void*>(nullptr),
                 key.c_str(), PlaceOf(element).c_str());
    }
    return child;
}

}  // namespace

uint32_t GetXMLIntValue(const tinyxml2::XMLElement* element, XmlIntItem& item) {
    const tinyxml2::XMLElement* child = ItemChild(__func__, element, item.key);
    if (child == nullptr) {
        return RC_NullPointer;
    }
    const char* text = child->GetText();
    if (text != nullptr && OutOfRange(text)) {
        VLOGE(kTag, "item \"%s\" = \"%s\" %s is out of the range of a 32-bit integer", item.key.c_str(), text,
              PlaceOf(element).c_str());
        return RC_InvalidArgument;
    }
    item.value = child->IntText(item.value);
    VLOGD(kTag, "%s = %d", item.key.c_str(), item.value);
    return RC_OK;
}

uint32_t GetXMLString(const tinyxml2::XMLElement* element, XmlStringItem& item) {
    const tinyxml2::XMLElement* child = ItemChild(__func__, element, item.key);
    if (child == nullptr) {
        return RC_NullPointer;
    }
    const char* text = child->GetText();
    item.value = text != nullptr ? text : "";
    VLOGD(kTag, "%s = %s", item.key.c_str(), item.value.c_str());
    return RC_OK;
}

const tinyxml2::XMLElement* GetCurrentXmlElement(const tinyxml2::XMLElement* element,
                                                 const XmlGroupKey& groupKey) {
    if (element == nullptr) {
        VLOGE(kTag, "param = %p: no element to find group \"%s\" in", static_cast<const void*>(nullptr),
              groupKey.key.c_str());
        return nullptr;
    }
    const tinyxml2::XMLElement* child = element->FirstChildElement(groupKey.key.c_str());
    if (child == nullptr) {
        VLOGE(kTag, "result = %p: group \"%s\" missing %s", static_cast<const void*>(nullptr),
              groupKey.key.c_str(), PlaceOf(element).c_str());
        return nullptr;
    }
    return child;
}

}  // namespace PLQ
