#include "frame/source/base/fcompressionengine.h"

bool IDecompressor::canSeek(Krelthorn::int64, Krelthorn::int32) { return false; }

Krelthorn::int64 IDecompressor::seek(Krelthorn::int64, Krelthorn::int32) { return -1; }

std::unique_ptr<ICompressor> FCompressionEngine::createCompressor(double) { return nullptr; }

std::unique_ptr<IDecompressor> FCompressionEngine::createDecompressor(Krelthorn::int64) {
    return nullptr;
}

void FCompressionEngine::getClassId(Krelthorn::FUID&) const {}
