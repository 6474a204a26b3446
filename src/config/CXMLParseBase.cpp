#include "config/CXMLParseBase.h"

#include <cstdio>
#include <memory>
#include <new>

#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "XMLParseBase";

// Settings files are a few KB; anything above this is not one (a directory reports a size of
// LONG_MAX here) and is refused as unreadable instead of being allocated.
constexpr long kMaxSettingsFileSize = 64L * 1024 * 1024;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
}  // namespace

CXMLParseBase::CXMLParseBase(const std::string& path) : path(path) {}

CXMLParseBase::~CXMLParseBase() = default;

uint32_t CXMLParseBase::ReadConfig() {
    if (root != nullptr) {
        return RC_OK;
    }
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr) {
        VLOGE(kTag, "fopen failed");
        return RC_RWFailed;
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        VLOGE(kTag, "failed to seek file = %s", path.c_str());
        return RC_RWFailed;
    }
    long fileSize = std::ftell(file.get());
    if (fileSize <= 0) {
        VLOGE(kTag, "failed to ftell file = %s, fileSize:%ld", path.c_str(), fileSize);
        return RC_RWFailed;
    }
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) {
        VLOGE(kTag, "failed to seek file = %s", path.c_str());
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
        VLOGE(kTag, "read file Error:%s! size = %ld, read = %zu", path.c_str(), fileSize, readSize);
        return RC_RWFailed;
    }
    tinyxml2::XMLError err = document.Parse(buffer.get(), static_cast<size_t>(fileSize));
    if (err != tinyxml2::XML_SUCCESS) {
        VLOGE(kTag, "xml %s open failed! Error code %d", path.c_str(), static_cast<int>(err));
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

uint32_t GetXMLIntValue(const tinyxml2::XMLElement* element, XmlIntItem& item) {
    const tinyxml2::XMLElement* child =
        element != nullptr ? element->FirstChildElement(item.key.c_str()) : nullptr;
    if (child == nullptr) {
        VLOGE(kTag, "param = %p", static_cast<const void*>(nullptr));
        return RC_NullPointer;
    }
    item.value = child->IntText(item.value);
    VLOGD(kTag, "%s = %d", item.key.c_str(), item.value);
    return RC_OK;
}

uint32_t GetXMLString(const tinyxml2::XMLElement* element, XmlStringItem& item) {
    const tinyxml2::XMLElement* child =
        element != nullptr ? element->FirstChildElement(item.key.c_str()) : nullptr;
    if (child == nullptr) {
        VLOGE(kTag, "param = %p", static_cast<const void*>(nullptr));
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
        VLOGE(kTag, "param = %p", static_cast<const void*>(nullptr));
        return nullptr;
    }
    const tinyxml2::XMLElement* child = element->FirstChildElement(groupKey.key.c_str());
    if (child == nullptr) {
        VLOGE(kTag, "result = %p", static_cast<const void*>(nullptr));
        return nullptr;
    }
    return child;
}

}  // namespace PLQ
