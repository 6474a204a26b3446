// Settings files of the plug-in tests: items written as XML elements under the root
// element "VareloAlgoConfig".
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace vtest {

// Key and value of each item, in file order.
using SettingsItems = std::vector<std::pair<std::string, std::string>>;

// Sets the value of every item named `key`.
inline void SetItem(SettingsItems& items, const std::string& key, const std::string& value) {
    for (auto& kv : items) {
        if (kv.first == key) {
            kv.second = value;
        }
    }
}

// "<indent><key>value</key>\n" for each item.
inline std::string XmlElements(const SettingsItems& items, const std::string& indent) {
    std::string xml;
    for (const auto& kv : items) {
        xml += indent + "<" + kv.first + ">" + kv.second + "</" + kv.first + ">\n";
    }
    return xml;
}

// Writes the XML declaration and the root element holding `body` to `path`.
inline void WriteSettingsXml(const std::string& path, const std::string& body) {
    const std::string xml = "<?xml version=\"1.0\"?>\n<VareloAlgoConfig>\n" + body + "</VareloAlgoConfig>\n";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(xml.data(), 1, xml.size(), f);
    std::fclose(f);
}

}  // namespace vtest
