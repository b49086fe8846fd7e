#include "frame/source/storage/fdefaultpaths.h"

#include "frame/source/storage/fattributes.h"

FAttributes& defaultPathsGroup() {
    // Lives until the program ends, like the settings group it stands in for.
    static FAttributes group;
    return group;
}

bool makeDefaultPathKey(const char* extension, FString& key) {
    if (!extension || !*extension) return false;
    FString text("Default Path for \".");
    text.appendChars(extension);
    text.appendChars("\" Files");
    key = static_cast<FString&&>(text);
    return true;
}

bool writeDefaultPathText(const char* key, const char* text) {
    if (!key || !*key) return false;
    return defaultPathsGroup().setStringChars(key, text ? text : "", true);
}

bool readDefaultPathText(const char* key, FString& text) {
    if (!key || !*key) return false;
    return defaultPathsGroup().getString(key, text);
}
