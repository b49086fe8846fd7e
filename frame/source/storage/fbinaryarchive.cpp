#include "frame/source/storage/fbinaryarchive.h"

#include "frame/source/storage/fstream.h"

FBinaryArchive::FBinaryArchive(FStream* stream, bool writing)
    : stream(stream), writing(writing), base(stream ? stream->tell() : 0) {}

FBinaryArchive::~FBinaryArchive() = default;

std::int32_t FBinaryArchive::getError() {
    if (error == kArchiveOk && stream && !stream->isValid()) error = kArchiveStreamInvalid;
    return error;
}
