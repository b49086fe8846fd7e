#pragma once
// UTextFilter: plain text ("Text File", "txt", "text/plain") to and from a CmString.
// Written: every byte of the text, then one zero byte. Read: the rest of the stream
// is appended to the string's text up to the first zero byte or the end.
//
// Threading: the main thread only.

#include "frame/source/storage/ufilefilter.h"

class UTextFilter : public UFileFilter {
    CM_DECLARE_CLASS(UTextFilter, UFileFilter)
public:
    // Bytes read per step.
    static constexpr Krelthorn::int32 kReadChunk = 255;

    UTextFilter();
    UTextFilter(const UTextFilter& other) = default;
    ~UTextFilter() override = default;

    // The type every UTextFilter has.
    static const FFileType& textFileType();

    // False for an object that is no CmString, without a stream and on a read error.
    bool readObject(CmObject* object) override;
    bool canImport() const override { return true; }
    // False for an object that is no CmString, without a stream and when the stream
    // took fewer bytes than the text and its terminator.
    bool writeObject(CmObject* object) override;
    bool canExport() const override { return true; }
};
