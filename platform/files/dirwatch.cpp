#include "platform/files/dirwatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/files/fileerror.h"

namespace Platform {

namespace {

std::atomic<std::int32_t> dirWatchOverflowsToInject{0};

bool dirWatchTakeInjectedOverflow() noexcept {
    std::int32_t left = dirWatchOverflowsToInject.load(std::memory_order_relaxed);
    while (left > 0) {
        if (dirWatchOverflowsToInject.compare_exchange_weak(left, left - 1,
                                                            std::memory_order_relaxed))
            return true;
    }
    return false;
}

// A folder below the root as a disk path ("" is the root itself).
std::string dirWatchFullPath(const std::string& root, const std::string& relative) {
    if (relative.empty()) return root;
    if (root == "/") return "/" + relative;
    return root + "/" + relative;
}

std::string dirWatchJoin(const std::string& folder, std::string_view name) {
    std::string result;
    result.reserve(folder.size() + 1 + name.size());
    if (!folder.empty()) {
        result = folder;
        result.push_back('/');
    }
    result.append(name);
    return result;
}

bool dirWatchIsInside(const std::string& name, const std::string& folder) {
    return name.size() > folder.size() && name[folder.size()] == '/' &&
           name.compare(0, folder.size(), folder) == 0;
}

// Whether a listed entry is a folder, without following a link.
bool dirWatchEntryIsFolder(int dirFd, const dirent& entry) {
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_UNKNOWN) return false;
    struct stat st;
    return ::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// --- DirectoryWatch -------------------------------------------------------------------

std::unique_ptr<DirectoryWatch> DirectoryWatch::open(std::string_view diskPath, std::uint32_t flags,
                                                     std::uint32_t* error) {
    auto fail = [error](std::uint32_t code) {
        if (error) *error = code;
        return std::unique_ptr<DirectoryWatch>();
    };
    if (diskPath.empty()) return fail(kFileErrorPathNotFound);
    if (diskPath.find('\0') != std::string_view::npos) return fail(kFileErrorInvalidName);
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return fail(fileErrorFromErrno(errno));
    std::unique_ptr<DirectoryWatch> watch(new DirectoryWatch(fd, diskPath, flags));
    std::vector<DirectoryChange> none;
    if (!watch->addTree("", false, none)) {
        return fail(fileErrorFromErrno(errno));
    }
    if (error) *error = kFileErrorNone;
    return watch;
}

DirectoryWatch::DirectoryWatch(int descriptor, std::string_view diskPath, std::uint32_t watchFlags)
    : fd(descriptor), root(diskPath), flags(watchFlags) {
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
}

DirectoryWatch::~DirectoryWatch() {
    // Closing the instance ends every kernel watch it holds.
    ::close(fd);
}

std::uint32_t DirectoryWatch::folderMask(bool isRoot) const noexcept {
    std::uint32_t mask =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_EXCL_UNLINK;
    if (flags & kWatchContentChanges) mask |= IN_MODIFY;
    // The watched folder itself may be reached through a link; nothing below it is.
    if (!isRoot) mask |= IN_DONT_FOLLOW;
    return mask;
}

bool DirectoryWatch::addTree(const std::string& relative, bool report,
                             std::vector<DirectoryChange>& changes) {
    std::vector<std::string> stack{relative};
    bool first = true;
    while (!stack.empty()) {
        const std::string current = std::move(stack.back());
        stack.pop_back();
        const bool isStart = first;
        first = false;
        const std::string full = dirWatchFullPath(root, current);
        const int wd = ::inotify_add_watch(fd, full.c_str(), folderMask(current.empty()));
        if (wd < 0) {
            const int reason = errno;
            if (reason == ENOSPC && !warnedLimit) {
                warnedLimit = true;
                std::fprintf(stderr,
                             "warning: folders below \"%s\" are not watched: the system's "
                             "limit of watched folders is reached\n",
                             root.c_str());
            }
            errno = reason;
            if (isStart) return false;
            continue;  // gone meanwhile, replaced by a link, or no rights
        }
        const auto known = folders.find(wd);
        // The same folder reached a second time (a bind mount inside the tree) stays
        // watched under its first name, and is not entered again.
        if (known != folders.end() && known->second != current) {
            if (isStart) return true;
            continue;
        }
        folders[wd] = current;
        watchOf[current] = wd;
        if (!(flags & kWatchSubFolders)) return true;

        DIR* dir = ::opendir(full.c_str());
        if (!dir) continue;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            const bool isFolder = dirWatchEntryIsFolder(::dirfd(dir), *entry);
            std::string child = dirWatchJoin(current, name);
            if (report && listed.insert(child).second)
                changes.push_back({DirectoryAction::added, child, {}, isFolder});
            if (isFolder) stack.push_back(std::move(child));
        }
        ::closedir(dir);
    }
    return true;
}

void DirectoryWatch::dropTree(const std::string& relative) {
    auto drop = [this](std::map<std::string, int>::iterator at) {
        ::inotify_rm_watch(fd, at->second);
        folders.erase(at->second);
        return watchOf.erase(at);
    };
    if (const auto exact = watchOf.find(relative); exact != watchOf.end()) drop(exact);
    // Names below the folder follow each other in the map's order, but not right after
    // the folder's own name ("a b" sorts between "a" and "a/b").
    for (auto at = watchOf.lower_bound(relative + "/");
         at != watchOf.end() && dirWatchIsInside(at->first, relative);)
        at = drop(at);
}

void DirectoryWatch::renameTree(const std::string& from, const std::string& to) {
    std::vector<std::pair<std::string, int>> moved;
    if (const auto exact = watchOf.find(from); exact != watchOf.end()) {
        moved.emplace_back(to, exact->second);
        watchOf.erase(exact);
    }
    for (auto at = watchOf.lower_bound(from + "/");
         at != watchOf.end() && dirWatchIsInside(at->first, from);) {
        moved.emplace_back(to + at->first.substr(from.size()), at->second);
        at = watchOf.erase(at);
    }
    // A folder renamed over an empty one replaced it: the old one's watch is stale.
    dropTree(to);
    for (auto& [name, wd] : moved) {
        folders[wd] = name;
        watchOf[std::move(name)] = wd;
    }
}

void DirectoryWatch::forgetWatch(int wd) {
    const auto folder = folders.find(wd);
    if (folder == folders.end()) return;
    if (const auto reverse = watchOf.find(folder->second);
        reverse != watchOf.end() && reverse->second == wd)
        watchOf.erase(reverse);
    folders.erase(folder);
}

void DirectoryWatch::resync() {
    std::unordered_map<int, std::string> before;
    before.swap(folders);
    watchOf.clear();
    std::vector<DirectoryChange> none;
    // Folders still there get their old kernel watch back.
    addTree("", false, none);
    for (const auto& [wd, name] : before) {
        if (!folders.count(wd)) ::inotify_rm_watch(fd, wd);
    }
}

void DirectoryWatch::flushPending(std::vector<DirectoryChange>& changes) {
    if (!pending) return;
    PendingMove gone = std::move(*pending);
    pending.reset();
    if (gone.isFolder) dropTree(gone.name);
    changes.push_back({DirectoryAction::removed, std::move(gone.name), {}, gone.isFolder});
}

void DirectoryWatch::flushExpired(std::vector<DirectoryChange>& changes, std::int64_t now) {
    if (pending && now >= pending->deadline) flushPending(changes);
}

std::int64_t DirectoryWatch::pendingDeadline() const noexcept {
    return pending ? pending->deadline : -1;
}

void DirectoryWatch::handleEvent(int wd, std::uint32_t mask, std::uint32_t cookie,
                                 std::string_view name, std::vector<DirectoryChange>& changes,
                                 std::int64_t now) {
    if (mask & IN_Q_OVERFLOW) {
        flushPending(changes);
        changes.push_back({DirectoryAction::overflow, {}, {}, false});
        resync();
        return;
    }
    if (mask & IN_IGNORED) {
        forgetWatch(wd);
        return;
    }
    const auto folder = folders.find(wd);
    if (folder == folders.end() || name.empty()) return;  // a watch already ended
    std::string item = dirWatchJoin(folder->second, name);
    const bool isFolder = (mask & IN_ISDIR) != 0;
    const bool tree = (flags & kWatchSubFolders) != 0;

    if ((mask & IN_MOVED_TO) && pending && pending->cookie == cookie) {
        DirectoryChange change{DirectoryAction::renamed, item, std::move(pending->name), isFolder};
        pending.reset();
        if (isFolder && tree) renameTree(change.oldName, item);
        changes.push_back(std::move(change));
        return;
    }
    // The halves of one move are queued together: anything else means the waiting
    // half's partner is outside this tree.
    flushPending(changes);
    if (mask & IN_MOVED_FROM) {
        listed.erase(item);
        pending = PendingMove{cookie, std::move(item), isFolder, now + kRenamePairMilliseconds};
        return;
    }
    if (mask & (IN_CREATE | IN_MOVED_TO)) {
        if (listed.count(item)) return;  // already reported from its folder's listing
        changes.push_back({DirectoryAction::added, item, {}, isFolder});
        // Items inside a folder moved in are part of that one move; a folder just made
        // may already hold items made before its watch was in place.
        if (isFolder && tree) addTree(item, (mask & IN_CREATE) != 0, changes);
        return;
    }
    if (mask & IN_DELETE) {
        listed.erase(item);
        if (isFolder) dropTree(item);
        changes.push_back({DirectoryAction::removed, std::move(item), {}, isFolder});
        return;
    }
    if ((mask & IN_MODIFY) && !isFolder)
        changes.push_back({DirectoryAction::modified, std::move(item), {}, false});
}

bool DirectoryWatch::readChanges(std::vector<DirectoryChange>& changes, std::int64_t now) {
    if (dirWatchTakeInjectedOverflow()) handleEvent(-1, IN_Q_OVERFLOW, 0, {}, changes, now);
    // A bounded number of reads, so that a steady stream of records cannot keep the
    // reader here for ever; the rest waits for the next call.
    bool drained = false;
    for (std::int32_t reads = 0; reads < kMaxReadsPerCall;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
            drained = true;
            break;
        }
        ++reads;
        if (count == 0) {
            drained = true;
            break;
        }
        const auto size = static_cast<std::size_t>(count);
        std::size_t offset = 0;
        while (offset + sizeof(inotify_event) <= size) {
            inotify_event header;
            std::memcpy(&header, buffer + offset, sizeof header);
            const std::size_t length = sizeof header + header.len;
            if (length > size - offset) break;
            const char* text = buffer + offset + sizeof header;
            handleEvent(header.wd, header.mask, header.cookie,
                        std::string_view(text, ::strnlen(text, header.len)), changes, now);
            offset += length;
        }
    }
    // Everything queued before a listing has been read now, so no later record can
    // repeat a listed item.
    if (drained) listed.clear();
    return true;
}

// --- DirectoryWatchWaiter -------------------------------------------------------------

struct DirectoryWatchWaiter::PollList {
    std::vector<pollfd> entries;
};

DirectoryWatchWaiter::DirectoryWatchWaiter()
    : wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), polls(new PollList) {}

DirectoryWatchWaiter::~DirectoryWatchWaiter() {
    if (wakeFd >= 0) ::close(wakeFd);
}

void DirectoryWatchWaiter::wake() noexcept {
    if (wakeFd < 0) return;
    const std::uint64_t one = 1;
    // A full counter already means "woken".
    [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
}

std::int32_t DirectoryWatchWaiter::wait(DirectoryWatch* const* watches, std::int32_t count,
                                        std::uint8_t* ready, bool& woken,
                                        std::int32_t milliseconds) {
    woken = false;
    if (wakeFd < 0 || count < 0 || (count > 0 && (!watches || !ready))) return -1;
    std::vector<pollfd>& entries = polls->entries;
    entries.resize(static_cast<std::size_t>(count) + 1);
    entries[0] = {wakeFd, POLLIN, 0};
    for (std::int32_t i = 0; i < count; ++i) {
        ready[i] = 0;
        if (!watches[i]) return -1;
        entries[static_cast<std::size_t>(i) + 1] = {watches[i]->descriptor(), POLLIN, 0};
    }
    const int result = ::poll(entries.data(), entries.size(), milliseconds < 0 ? -1 : milliseconds);
    if (result < 0) return errno == EINTR ? 0 : -1;
    if (entries[0].revents & POLLIN) {
        std::uint64_t value = 0;
        [[maybe_unused]] const ssize_t taken = ::read(wakeFd, &value, sizeof value);
        woken = true;
    }
    std::int32_t readyCount = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        // A failed descriptor counts as ready so that its reader sees the failure.
        if (entries[static_cast<std::size_t>(i) + 1].revents &
            (POLLIN | POLLERR | POLLHUP | POLLNVAL)) {
            ready[i] = 1;
            ++readyCount;
        }
    }
    return readyCount;
}

void overflowWatchQueuesForTesting(std::int32_t count) noexcept {
    dirWatchOverflowsToInject.store(count < 0 ? 0 : count, std::memory_order_relaxed);
}

}  // namespace Platform
