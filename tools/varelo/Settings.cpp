/*
 * Parses the XML settings to learn which model an algorithm will use, and writes altered copies of
 * them. Both paths go through LoadDocument, which guarantees a root element. Reading fills a
 * ModelInfo and tolerates missing elements; copying edits the parsed document in memory and saves
 * it in a fresh temporary directory. That directory lives as long as its SettingsCopy, so the
 * object must outlive the use of Dir().
 */
#include "Settings.h"

#include <tinyxml2.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "FileUtil.h"

namespace varelo_tool {

namespace {

// A missing parent, a missing element and an element without text all give an empty string.
// Otherwise the pointer belongs to the document, so callers copy the text while the document is
// alive.
const char* Text(const tinyxml2::XMLElement* parent, const char* key) {
    const tinyxml2::XMLElement* e = parent != nullptr ? parent->FirstChildElement(key) : nullptr;
    const char* text = e != nullptr ? e->GetText() : nullptr;
    return text != nullptr ? text : "";
}

int Int(const tinyxml2::XMLElement* parent, const char* key) {
    const tinyxml2::XMLElement* e = parent != nullptr ? parent->FirstChildElement(key) : nullptr;
    int value = 0;
    if (e != nullptr) {
        // QueryIntText leaves the value untouched when the text is no number, so such an element
        // reads as 0, like a missing one.
        e->QueryIntText(&value);
    }
    return value;
}

bool LoadDocument(tinyxml2::XMLDocument& doc, const std::string& file, std::string& error) {
    if (!IsRegularFile(file)) {
        error = "settings file '" + file + "' does not exist";
        return false;
    }
    if (doc.LoadFile(file.c_str()) != tinyxml2::XML_SUCCESS) {
        error = "cannot parse settings '" + file + "': " + doc.ErrorName() + " at line " +
                std::to_string(doc.ErrorLineNum());
        return false;
    }
    // A file holding only a comment parses without an error yet has no root, and both callers use
    // the root unchecked.
    if (doc.RootElement() == nullptr) {
        error = "settings '" + file + "' have no root element";
        return false;
    }
    return true;
}

}  // namespace

const char* SettingsFileName(Algo algo) {
    return algo == Algo::kRgb ? "rgbSRconfig.xml" : "textSRconfig.xml";
}

const char* ModelFolder(Algo algo) {
    switch (algo) {
        case Algo::kText:
            return "TextSR";
        case Algo::kRgb:
            return "RgbSR";
        case Algo::kMoire:
            return "DeMoire";
    }
    return "";
}

std::string SettingsDirFor(Algo algo, const std::string& configDir) {
    std::string dir = WithTrailingSlash(configDir);
    if (algo == Algo::kMoire && IsRegularFile(dir + "demoire/" + SettingsFileName(algo))) {
        return dir + "demoire/";
    }
    return dir;
}

// Fails only when the document cannot be loaded, and then leaves info as it was. Missing elements
// become empty strings and zeros, so true does not mean that a model was named.
bool ReadModelInfo(const std::string& settingsFile, Algo algo, TeleMode mode, ModelInfo& info,
                   std::string& error) {
    tinyxml2::XMLDocument doc;
    if (!LoadDocument(doc, settingsFile, error)) {
        return false;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    info.dir = Text(root, "ModelPath");
    info.patchWidth = Int(root, "NetInputW");
    info.patchHeight = Int(root, "NetInputH");
    info.overlapWidth = Int(root, "overrideW");
    info.overlapHeight = Int(root, "overrideH");
    switch (algo) {
        case Algo::kText:
            // Only the low byte of the switch counts.
            info.quantised = (Int(root, "quantitativeNetwork") & 0xFF) != 0;
            info.name = Text(root, info.quantised ? "ModelNameQuant" : "ModelName");
            break;
        case Algo::kMoire:
            // The moire plug-in always runs its float model.
            info.quantised = false;
            info.name = Text(root, "ModelName");
            break;
        case Algo::kRgb: {
            const tinyxml2::XMLElement* group =
                root->FirstChildElement(mode == TeleMode::kQuad ? "TeleQuad" : "TeleRemosaic");
            int quantNet = Int(group, "QuantNet");
            info.quantised = (quantNet & 0xFF) != 0;
            info.name = Text(group, quantNet != 0 ? "QuantModeName" : "FloatModeName");
            break;
        }
    }
    return true;
}

SettingsCopy::~SettingsCopy() {
    // The file goes first, because rmdir removes only an empty directory. Both names are still
    // empty when Create failed before making the directory, and then nothing is removed.
    if (!file_.empty()) {
        ::unlink(file_.c_str());
    }
    if (!dir_.empty()) {
        ::rmdir(dir_.c_str());
    }
}

namespace {

// Sets the element's text, adding the element when the settings lack it.
void SetChild(tinyxml2::XMLElement* parent, const char* key, const char* value) {
    if (parent == nullptr) {
        return;
    }
    tinyxml2::XMLElement* e = parent->FirstChildElement(key);
    if (e == nullptr) {
        e = parent->InsertNewChildElement(key);
    }
    e->SetText(value);
}

}  // namespace

bool SettingsCopy::Create(Algo algo, const std::string& sourceDir, const std::string& modelDir, bool quant,
                          std::string& error) {
    const std::string source = WithTrailingSlash(sourceDir) + SettingsFileName(algo);
    tinyxml2::XMLDocument doc;
    if (!LoadDocument(doc, source, error)) {
        return false;
    }
    tinyxml2::XMLElement* root = doc.RootElement();
    if (!modelDir.empty()) {
        std::string models = WithTrailingSlash(AbsolutePath(modelDir));
        // A directory holding the algorithm's folder is narrowed to it: for text, /m becomes
        // /m/TextSR/ if that exists, otherwise /m/. The closing slash matters because
        // ModelInfo::Path joins directory and name without a separator.
        if (IsDirectory(models + ModelFolder(algo))) {
            models += std::string(ModelFolder(algo)) + "/";
        }
        tinyxml2::XMLElement* path = root->FirstChildElement("ModelPath");
        if (path == nullptr) {
            error = "settings '" + source + "' name no ModelPath";
            return false;
        }
        path->SetText(models.c_str());
    }
    // Moire matches neither branch, so quant leaves its settings unchanged.
    if (quant && algo == Algo::kText) {
        SetChild(root, "quantitativeNetwork", "1");
    } else if (quant && algo == Algo::kRgb) {
        for (const char* group : {"TeleQuad", "TeleRemosaic"}) {
            SetChild(root->FirstChildElement(group), "QuantNet", "1");
        }
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = JoinPath(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", "varelo-settings-XXXXXX");
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable buffer ending in a null
    // character.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        error = "cannot create a temporary settings directory in '" + DirName(tmpl) + "'";
        return false;
    }
    // Both names are stored before saving, so that the destructor also cleans up after a failed
    // save.
    dir_ = WithTrailingSlash(name.data());
    file_ = dir_ + SettingsFileName(algo);
    if (doc.SaveFile(file_.c_str()) != tinyxml2::XML_SUCCESS) {
        error = "cannot write the settings copy '" + file_ + "'";
        return false;
    }
    return true;
}

}  // namespace varelo_tool
