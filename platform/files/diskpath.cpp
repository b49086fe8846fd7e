#include "platform/files/diskpath.h"

#include "platform/files/fileerror.h"
#include "platform/text/codepage.h"

namespace Platform {

namespace {

bool diskPathIsSeparator(char c) noexcept { return c == '\\' || c == '/'; }

bool diskPathIsAsciiLetter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool isForeignPathText(std::string_view text) noexcept {
    if (text.size() >= 2 && diskPathIsAsciiLetter(text[0]) && text[1] == ':') return true;
    return text.size() >= 2 && diskPathIsSeparator(text[0]) && diskPathIsSeparator(text[1]);
}

bool toDiskPath(std::string_view text, std::string& disk, std::uint32_t* error) {
    disk.clear();
    if (isForeignPathText(text)) {
        if (error) *error = kFileErrorPathNotFound;
        return false;
    }
    if (text.find('\0') != std::string_view::npos) {
        if (error) *error = kFileErrorInvalidName;
        return false;
    }
    disk = ansiToUtf8(text);
    for (char& c : disk) {
        if (c == '\\') c = '/';
    }
    if (error) *error = kFileErrorNone;
    return true;
}

std::string toDiskPath(std::string_view text) {
    std::string disk;
    toDiskPath(text, disk);
    return disk;
}

bool nameFromDisk(std::string_view diskName, std::string& name) {
    name.clear();
    if (diskName.find('\\') != std::string_view::npos) return false;
    bool lossy = false;
    std::string converted = utf8ToAnsi(diskName, &lossy);
    // Only a name that comes back byte for byte can be opened again by its text.
    if (lossy || ansiToUtf8(converted) != diskName) return false;
    name = std::move(converted);
    return true;
}

std::string nameToDisk(std::string_view name) { return ansiToUtf8(name); }

bool fromDiskPath(std::string_view disk, std::string& text) {
    text.clear();
    std::string converted;
    if (!nameFromDisk(disk, converted)) return false;
    for (char& c : converted) {
        if (c == '/') c = '\\';
    }
    text = std::move(converted);
    return true;
}

int compareNames(std::string_view a, std::string_view b) noexcept {
    if (const int folded = compareAnsiNoCase(a, b)) return folded;
    const int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

bool matchesWildcard(std::string_view pattern, std::string_view name) noexcept {
    if (pattern == "*.*") pattern = "*";
    // Greedy match with one backtrack point: linear in practice, no recursion.
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || toLowerAnsi(pattern[p]) == toLowerAnsi(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace Platform
