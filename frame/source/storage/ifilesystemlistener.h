#pragma once
// IFileSystemListener: what the file-system monitor (fnmonitor.h) tells about changes in
// a folder a listener registered. Program-internal; not a plug-in interface.
//
// Threading: called on the UI thread only, while the monitor delivers a posted change.
// A listener may add or remove listeners (itself included) from inside the call.

class FileSystemChange;

class IFileSystemListener {
public:
    // One change below a folder this listener watches; the change stays the monitor's
    // (add a reference or clone what must outlive the call).
    virtual void onFileSystemChange(const FileSystemChange& change) = 0;

protected:
    ~IFileSystemListener() = default;
};
