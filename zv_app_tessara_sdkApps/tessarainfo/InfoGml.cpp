// tessarainfo: what a JP2 file's GMLJP2 boxes hold (the format line, the root
// instance after the metadata, and the boxes on request).
#include "j2k/Jpeg2000ReaderManager.h"
#include "opening/ImageFormatKind.h"
#include "support/ZVTerminalSafeText.h"
#include "zv_app_tessara_sdkApps/tessarainfo/MyApp.h"

#include <string>

namespace Zenvarlabs {

Jpeg2000ReaderManager* MyApp::gmlManager(ZVIImageStageManager* manager) const {
    if (getInputKind() != ZVI_FORMAT_JP2) {
        return nullptr;
    }
    auto* jp2 = dynamic_cast<Jpeg2000ReaderManager*>(manager);
    return jp2 != nullptr && jp2->hasGMLJP2() ? jp2 : nullptr;
}

void MyApp::gmlText(const char* text) {
    // GML is XML over many lines: its line breaks stay, every other control
    // byte is neutralised.
    const std::string safe = zvTerminalSafeText(text != nullptr ? text : "", ZVLineBreaks::kKeep);
    message("%s", safe.c_str());
}

void MyApp::printGmlRootInstance(ZVIImageStageManager* manager) {
    if (Jpeg2000ReaderManager* jp2 = gmlManager(manager)) {
        message("GML Root Instance:\n");
        gmlText(jp2->getGMLRootInstance());
        message("\n\n");
    }
}

void MyApp::printGmlBoxes(ZVIImageStageManager* manager) {
    Jpeg2000ReaderManager* jp2 = gmlManager(manager);
    if (jp2 == nullptr) {
        return;
    }
    for (int32_t i = 0; i < jp2->getNumGMLBoxes(); ++i) {
        message("Box Label: ");
        gmlText(jp2->getGMLBoxLabel(i));
        message("\nBox Data:\n");
        gmlText(jp2->getGMLBoxData(i));
        message("\n");
    }
    message("Root Instance:\n");
    gmlText(jp2->getGMLRootInstance());
    message("\n\n");
}

} // namespace Zenvarlabs
