#pragma once
// A private temporary folder for tests: made with mkdtemp under $TMPDIR (when it is an
// absolute path) or /tmp, and removed with everything in it when the object ends.
// The removal never follows symbolic links and makes read-only folders writable first,
// so a test that leaves such things behind does not leak them.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace TestSupport {

class TempFolder {
public:
    // `prefix` names the folder ("<prefix>-XXXXXX"); path() is empty if it could not be made.
    explicit TempFolder(const std::string& prefix) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base && base[0] == '/' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolder() {
        if (!path_.empty()) removeTree(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    // lstat decides, so a link is unlinked itself and its target is left alone; a folder
    // gets its write and search rights back before its entries are removed.
    static void removeTree(const std::string& path) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return;
        if (!S_ISDIR(st.st_mode)) {
            ::unlink(path.c_str());
            return;
        }
        ::chmod(path.c_str(), 0700);
        // Names first, so the listing is not changed while it is being read.
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(path.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            }
            ::closedir(dir);
        }
        for (const std::string& name : names)
            removeTree(path + "/" + name);
        ::rmdir(path.c_str());
    }

    std::string path_;
};

}  // namespace TestSupport
