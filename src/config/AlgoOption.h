// The steps the three settings readers share: Parse around ReadConfig and ParseRootElement,
// and reading a list of items in order, stopping at the first that fails.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "config/CXMLParseBase.h"

namespace PLQ {

// The failure line of a key: most log "read xml fail! ret = %s", two keys their own text.
enum class ItemFailLine { kPlain, kQuantitativeNetwork, kModelQuantName };

// One item to read, with the failure line its key logs.
struct ItemStep {
    XmlIntItem* intItem = nullptr;
    XmlStringItem* stringItem = nullptr;
    ItemFailLine failLine = ItemFailLine::kPlain;

    ItemStep(XmlIntItem& item, ItemFailLine fail = ItemFailLine::kPlain) : intItem(&item), failLine(fail) {}
    ItemStep(XmlStringItem& item, ItemFailLine fail = ItemFailLine::kPlain)
        : stringItem(&item), failLine(fail) {}
};

// Reads the items under `element` in order; the first failure is logged (function name
// "ParseRootElement") and its code returned.
uint32_t ReadItems(const tinyxml2::XMLElement* element, std::initializer_list<ItemStep> steps);

// ReadConfig, then `parseRootElement`; RC_Error with the matching line when either fails.
uint32_t ParseSettings(CXMLParseBase& reader, const std::function<uint32_t()>& parseRootElement);

}  // namespace PLQ
