#pragma once
// Watching a folder (and, when asked, every folder below it) for names that appear,
// vanish or move, through the kernel's inotify interface.
//
// Each DirectoryWatch has an inotify instance of its own, so two watches never share
// the kernel's per-instance watch of a folder (watched trees may overlap, and a move
// from one watched tree into another is seen by each tree on its own). Inside a tree
// there is one kernel watch per folder: folders that appear later get theirs as they
// appear, folders that move within the tree keep theirs under the new name, and folders
// that move out lose theirs. Symbolic links below the watched folder are never followed.
//
// The kernel reports a move as two halves that share a cookie. A half whose partner is
// in the same tree becomes one rename; a moved-away half without partner counts as
// removed, a moved-in half without partner as added. A moved-away half that ends a read
// waits for its partner until kRenamePairMilliseconds have passed or another record
// arrives (the halves are queued together, so anything else in between means the
// partner is elsewhere).
//
// When the kernel's queue overflows, changes were lost: the watch reports an overflow
// record, takes stock of the tree again (watches for folders that appeared meanwhile,
// none for folders that went) and goes on.
//
// A folder made inside the tree may already hold items when its watch is added (a
// "mkdir -p", a fast copy): they are reported as added from a listing of the folder, and
// each such item is reported once even when the kernel also saw it being made.
//
// Threading: a DirectoryWatch belongs to one thread at a time (the one that reads it).
// DirectoryWatchWaiter::wake may be called from any thread; wait from one thread at a
// time. Watches must outlive every wait that names them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Platform {

enum DirectoryWatchFlags : std::uint32_t {
    kWatchSubFolders = 1,      // the whole tree below the folder
    kWatchContentChanges = 2,  // also report files whose contents were written
};

enum class DirectoryAction : std::uint8_t {
    added,     // made, or moved in from outside the tree
    removed,   // deleted, or moved out of the tree
    renamed,   // moved within the tree: oldName -> name
    modified,  // a file's contents were written (kWatchContentChanges only)
    overflow,  // the kernel's queue overflowed and changes were lost (no name)
};

struct DirectoryChange {
    DirectoryAction action = DirectoryAction::added;
    std::string name;     // below the watched folder, "/" separated, as on disk
    std::string oldName;  // renamed only
    bool isFolder = false;
};

class DirectoryWatch {
public:
    static constexpr std::int32_t kRenamePairMilliseconds = 100;
    // Reads of the kernel's queue (4096 bytes each) in one readChanges call at most.
    static constexpr std::int32_t kMaxReadsPerCall = 64;

    // Starts watching the folder (a link to a folder counts as the folder); changes
    // made from now on are queued. Null, with the error (fileerror.h) when asked, when
    // the path names no folder or the system refuses another watch.
    static std::unique_ptr<DirectoryWatch> open(std::string_view diskPath, std::uint32_t flags,
                                                std::uint32_t* error = nullptr);
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    // Reads what is queued (at most kMaxReadsPerCall buffers) without waiting and
    // appends the changes in order. `now` is the monotonic time in milliseconds
    // (platform/kernel/clock.h) that starts the wait of a moved-away half. False when
    // the kernel's descriptor failed; nothing queued is no failure.
    bool readChanges(std::vector<DirectoryChange>& changes, std::int64_t now);
    // When a moved-away half waits for its partner: the time at which it counts as
    // removed; otherwise -1.
    std::int64_t pendingDeadline() const noexcept;
    // Reports a waiting moved-away half as removed once `now` has reached its deadline.
    void flushExpired(std::vector<DirectoryChange>& changes, std::int64_t now);

    const std::string& path() const noexcept { return root; }
    // Folders with a kernel watch now (the watched folder included).
    std::int32_t countWatchedFolders() const noexcept {
        return static_cast<std::int32_t>(folders.size());
    }
    // The kernel descriptor, for DirectoryWatchWaiter.
    int descriptor() const noexcept { return fd; }

private:
    struct PendingMove {
        std::uint32_t cookie = 0;
        std::string name;
        bool isFolder = false;
        std::int64_t deadline = 0;
    };

    DirectoryWatch(int descriptor, std::string_view diskPath, std::uint32_t flags);

    void handleEvent(int wd, std::uint32_t mask, std::uint32_t cookie, std::string_view name,
                     std::vector<DirectoryChange>& changes, std::int64_t now);
    void flushPending(std::vector<DirectoryChange>& changes);
    // Adds watches for the folder `relative` and, in a tree watch, every folder below
    // it; with `report`, everything found inside is reported as added. False when the
    // folder itself could not be watched.
    bool addTree(const std::string& relative, bool report, std::vector<DirectoryChange>& changes);
    // Ends the watches of the folder and everything below it.
    void dropTree(const std::string& relative);
    void renameTree(const std::string& from, const std::string& to);
    void forgetWatch(int wd);
    // After an overflow: watches for exactly the folders that are there now.
    void resync();
    std::uint32_t folderMask(bool isRoot) const noexcept;

    int fd;
    std::string root;
    std::uint32_t flags;
    std::unordered_map<int, std::string> folders;  // kernel watch -> folder below root
    std::map<std::string, int> watchOf;            // the reverse, ordered for subtrees
    std::optional<PendingMove> pending;
    // Items reported from the listing of a new folder until the queue has been read
    // empty; the kernel's own record of the same item (queued before the listing) is
    // dropped.
    std::unordered_set<std::string> listed;
    bool warnedLimit = false;
    alignas(8) char buffer[4096];
};

// Waits for any of several watches to have records, or for a wake-up.
class DirectoryWatchWaiter {
public:
    DirectoryWatchWaiter();
    ~DirectoryWatchWaiter();
    DirectoryWatchWaiter(const DirectoryWatchWaiter&) = delete;
    DirectoryWatchWaiter& operator=(const DirectoryWatchWaiter&) = delete;

    bool isValid() const noexcept { return wakeFd >= 0; }
    // Ends the current wait, or the next one when none runs.
    void wake() noexcept;
    // Waits up to the time (negative: no limit) until a watch has records or wake was
    // called. Sets ready[i] (1 or 0) for each of the `count` watches and `woken` when a
    // wake-up was taken. Returns how many watches are ready (0 after a wake-up or when
    // the time has passed), -1 when the wait failed.
    std::int32_t wait(DirectoryWatch* const* watches, std::int32_t count, std::uint8_t* ready,
                      bool& woken, std::int32_t milliseconds);

private:
    struct PollList;
    int wakeFd = -1;
    std::unique_ptr<PollList> polls;  // kept between waits
};

// Test seam: the next `count` reads of any watch find an overflow of the kernel's queue
// ahead of what the kernel delivered, so tests can show how an overflow is handled
// while the reader runs. Not for production code.
void overflowWatchQueuesForTesting(std::int32_t count) noexcept;

}  // namespace Platform
