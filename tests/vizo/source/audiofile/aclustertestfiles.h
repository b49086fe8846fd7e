#pragma once
// Real Wave files for the cluster tests, written through AudioFile into a private folder:
// 16-bit mono frames whose sample holds `first + frame index`, or 8-bit unsigned ones.
//
// Threading: one test thread.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/source/base/cmobject.h"
#include "frame/source/storage/fnpath.h"
#include "tests/support/nativefolderpath.h"
#include "tests/support/tempfolder.h"
#include "vizo/source/audiofile/audiofile.h"
#include "vizo/source/audiofile/audiostream.h"
#include "vizo/source/audiofile/wavefilehandler.h"

namespace AclusTest {

class WaveFolder {
public:
    WaveFolder() {
        registerWaveHandler();
        EXPECT_FALSE(folder.path().empty());
        folderPath = nativeFolderPath(folder.path());
    }

    CmRef<FNPath> pathOf(const std::string& name) const {
        return CmRef<FNPath>(new FNPath(name.c_str(), folderPath, kPathFile));
    }

    // Writes `frames` 16-bit mono frames (sample i = first + i) at `rate` and answers the
    // file as read back from disk.
    CmRef<AudioFile> write16(const std::string& name, std::int32_t frames, std::int32_t first = 0,
                             float rate = 44100.0F) {
        std::vector<std::int16_t> samples(static_cast<std::size_t>(frames));
        for (std::int32_t i = 0; i < frames; ++i) samples[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(first + i);
        writeFile(name, 16, kSampleFormatInteger, samples.data(), frames, rate);
        return open(name);
    }

    // Writes `frames` 8-bit unsigned mono frames of the byte value given.
    CmRef<AudioFile> write8(const std::string& name, std::int32_t frames, std::uint8_t value) {
        const std::vector<std::uint8_t> samples(static_cast<std::size_t>(frames), value);
        writeFile(name, 8, kSampleFormatUnsigned8, samples.data(), frames);
        return open(name);
    }

    CmRef<AudioFile> open(const std::string& name) const {
        CmRef<FNPath> path = pathOf(name);
        return CmRef<AudioFile>(new AudioFile(path.get(), false));
    }

    std::string disk(const std::string& name) const { return folder / name; }
    const FNPath& getFolderPath() const { return folderPath; }

private:
    void writeFile(const std::string& name, std::int16_t bits, std::int32_t format,
                   const void* samples, std::int32_t frames, float rate = 44100.0F) {
        CmRef<FNPath> path = pathOf(name);
        CmRef<AudioFile> file(new AudioFile(path.get(), true));
        file->setChannels(1);
        file->setSampleSize(bits);
        file->setSampleFormat(format);
        file->setSampleRate(rate);
        AudioAccessStream* access = file->createAccess(kAudioAccessForReadWrite);
        ASSERT_NE(access, nullptr) << name;
        if (frames > 0) {
            EXPECT_EQ(access->write(frames, samples), frames);
        }
        access->close();
        access->release();
    }

    TestSupport::TempFolder folder{"aclus"};
    FNPath folderPath;
};

}  // namespace AclusTest
