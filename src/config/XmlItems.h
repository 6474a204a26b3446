// Settings items: a key (the name of a child element) and a value that holds its default until
// a settings file overrides it.
#pragma once

#include <cstdint>
#include <string>

namespace PLQ {

struct XmlIntItem {
    std::string key;
    int32_t value = 0;
};

struct XmlStringItem {
    std::string key;
    std::string value;
};

// The name of a child element that holds a group of items.
struct XmlGroupKey {
    std::string key;
};

}  // namespace PLQ
