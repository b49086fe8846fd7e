#pragma once
// Runs one piece of a test in a child process with a cap on allocations and a time
// limit, so that a reader that allocates what a damaged stream only claims fails the
// test even on a machine where that allocation would succeed.
//
// Under AddressSanitizer the cap is the sanitizer's allocation limit: any single
// allocation above it ends the child with a report, the nothrow and malloc forms too.
// Elsewhere the child's address space may grow by no more than the cap, so memory a
// reader really takes ends it (a failed allocation the reader handles quietly is seen
// only under the sanitizer, which the CI runs).
//
// The child is a fresh run of the test program (death-test style "threadsafe"), so that
// the sanitizer reads the limit at its start; whatever the test does before the capped
// piece runs again in the child.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/scopedenv.h"

#if defined(__SANITIZE_ADDRESS__)
#define DRAVIK_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DRAVIK_TEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace TestSupport {

// Far above what reading a few kilobytes needs, far below what a claimed count of 2^31
// elements would make.
inline constexpr std::size_t kAllocationCapMegabytes = 64;

namespace AllocationCapDetail {

// Child exit codes besides 0.
inline constexpr int kBodyFailed = 1;
inline constexpr int kTooSlow = 2;
inline constexpr int kNoCap = 3;

inline bool capAddressSpace(std::size_t megabytes) {
#ifdef DRAVIK_TEST_ADDRESS_SANITIZER
    (void)megabytes;  // the sanitizer's limit, set through the environment, holds
    return true;
#else
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return false;
    unsigned long pages = 0;
    const bool read = std::fscanf(statm, "%lu", &pages) == 1;
    std::fclose(statm);
    if (!read) return false;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0) return false;
    limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                     (static_cast<rlim_t>(megabytes) << 20);
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

template <typename Body>
[[noreturn]] void runCapped(Body& body, double seconds, std::size_t megabytes) {
    if (!capAddressSpace(megabytes)) std::_Exit(kNoCap);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = body();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!ok) std::_Exit(kBodyFailed);
    if (took.count() > seconds) {
        std::fprintf(stderr, "took %.3f s, more than %.3f s\n", took.count(), seconds);
        std::_Exit(kTooSlow);
    }
    std::_Exit(0);
}

}  // namespace AllocationCapDetail

// Expects `body` (answering true when what it checked held) to finish within `seconds`
// in a child process in which no single allocation may exceed `megabytes`.
template <typename Body>
void expectWithinAllocationCap(Body body, double seconds = 1.0,
                               std::size_t megabytes = kAllocationCapMegabytes) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* inherited = std::getenv("ASAN_OPTIONS");
    std::string options = inherited ? inherited : "";
    if (!options.empty()) options += ':';
    options += "max_allocation_size_mb=" + std::to_string(megabytes) +
               ":allocator_may_return_null=0";
    {
        ScopedEnv sanitizerOptions("ASAN_OPTIONS", options.c_str());
        EXPECT_EXIT(AllocationCapDetail::runCapped(body, seconds, megabytes),
                    ::testing::ExitedWithCode(0), "");
    }
    GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace TestSupport
