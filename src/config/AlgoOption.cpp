/*
 * Provides the shared flow for reading settings. ParseSettings loads the file through the reader,
 * then runs the caller's root-element parser, which can hand its items to ReadItems. ReadItems
 * returns the code of the first failing item, while ParseSettings turns any failure into RC_Error.
 */
#include "config/AlgoOption.h"

#include "util/Log.h"
#include "util/ResultCode.h"

namespace PLQ {

namespace {
constexpr const char* kTag = "CAlgoOption";
}

uint32_t ReadItems(const tinyxml2::XMLElement* element, std::initializer_list<ItemStep> steps) {
    for (const ItemStep& step : steps) {
        // Each ItemStep constructor sets just one of the two pointers, so a null intItem means
        // stringItem can be dereferenced.
        uint32_t ret = step.intItem != nullptr ? GetXMLIntValue(element, *step.intItem)
                                               : GetXMLString(element, *step.stringItem);
        if (ret == RC_OK) {
            continue;
        }
        const char* name = ResultCodeName(ret);
        switch (step.failLine) {
            case ItemFailLine::kQuantitativeNetwork:
                VLOGE_FN(kTag, "ParseRootElement", "read xml quantitativeNetwork fail! ret = %s", name);
                break;
            case ItemFailLine::kModelQuantName:
                VLOGE_FN(kTag, "ParseRootElement", "read xml modelQuantName fail! ret = %s", name);
                break;
            case ItemFailLine::kPlain:
                VLOGE_FN(kTag, "ParseRootElement", "read xml fail! ret = %s", name);
                break;
        }
        // Items read before the failure keep their new values; later ones are left untouched.
        return ret;
    }
    return RC_OK;
}

uint32_t ParseSettings(CXMLParseBase& reader, const std::function<uint32_t()>& parseRootElement) {
    if (reader.ReadConfig() != RC_OK) {
        VLOGE_FN(kTag, "Parse", "read xml failed");
        return RC_Error;
    }
    if (parseRootElement() != RC_OK) {
        VLOGE_FN(kTag, "Parse", "Parse root element failed");
        return RC_Error;
    }
    return RC_OK;
}

}  // namespace PLQ
