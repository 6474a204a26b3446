// Loads one XML settings file once and hands out its root element; free helpers fill settings
// items from the direct children of an element.
#pragma once

#include <tinyxml2.h>

#include <cstdint>
#include <string>

#include "config/XmlItems.h"

namespace PLQ {

// A reader's document, which knows the file it was read from so that the item helpers can
// name it in their failure lines.
struct SettingsDocument : tinyxml2::XMLDocument {
    std::string path;
};

class CXMLParseBase {
  public:
    explicit CXMLParseBase(const std::string& path);
    virtual ~CXMLParseBase();
    CXMLParseBase(const CXMLParseBase&) = delete;
    CXMLParseBase& operator=(const CXMLParseBase&) = delete;

    // Loads and parses the file; 0 at once when it is loaded already. Anything but a regular
    // file is refused without waiting on it.
    uint32_t ReadConfig();
    // The document's root element once ReadConfig succeeded, else null. Valid while the reader
    // lives.
    const tinyxml2::XMLElement* RootElement() const { return root; }
    const std::string& Path() const { return path; }

  private:
    std::string path;
    SettingsDocument document;
    const tinyxml2::XMLElement* root = nullptr;
};

// The text of the first child of `element` named by the item's key, as an integer. A child
// without text, or with text that does not convert, keeps the item's value. RC_NullPointer when
// `element` is null or has no such child; RC_InvalidArgument when the number does not fit the
// item's 32 bits. Failure lines name the key and, for a reader's document, the file.
uint32_t GetXMLIntValue(const tinyxml2::XMLElement* element, XmlIntItem& item);
// The same for a text value; a child without text makes the value empty.
uint32_t GetXMLString(const tinyxml2::XMLElement* element, XmlStringItem& item);
// The first child of `element` named by the group key, or null.
const tinyxml2::XMLElement* GetCurrentXmlElement(const tinyxml2::XMLElement* element,
                                                 const XmlGroupKey& groupKey);

}  // namespace PLQ
