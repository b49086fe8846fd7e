#include "platform/files/fileerror.h"

#include <cerrno>

namespace Platform {

std::uint32_t fileErrorFromErrno(int errnoValue, FileErrorContext context) noexcept {
    switch (errnoValue) {
        case 0:
            return kFileErrorNone;
        case ENOENT:
            return kFileErrorNotFound;
        case ENOTDIR:
            return kFileErrorPathNotFound;
        case EMFILE:
        case ENFILE:
            return kFileErrorTooManyOpen;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return kFileErrorAccessDenied;
        case EBADF:
            return kFileErrorInvalidHandle;
        case ENOMEM:
            return kFileErrorNotEnoughMemory;
        case EXDEV:
            return kFileErrorNotSameDevice;
        case EIO:
            if (context == FileErrorContext::read) return kFileErrorReadFault;
            if (context == FileErrorContext::write) return kFileErrorWriteFault;
            return kFileErrorGeneralFailure;
        case ETXTBSY:
        case EBUSY:
            return kFileErrorSharingViolation;
        case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
        case EOPNOTSUPP:
#endif
            return kFileErrorNotSupported;
        case EEXIST:
            return kFileErrorFileExists;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return kFileErrorDiskFull;
        case EINVAL:
        case ENAMETOOLONG:
        case EILSEQ:
            return kFileErrorInvalidName;
        case ENOTEMPTY:
            return kFileErrorFolderNotEmpty;
        case ELOOP:
            return kFileErrorCannotResolve;
        default:
            return kFileErrorGeneralFailure;
    }
}

std::string fileErrorText(std::uint32_t error) {
    switch (error) {
        case kFileErrorNone:
            return "No error occurred.";
        case kFileErrorNotFound:
            return "The system cannot find the file specified.";
        case kFileErrorPathNotFound:
            return "The system cannot find the path specified.";
        case kFileErrorTooManyOpen:
            return "Too many files are open.";
        case kFileErrorAccessDenied:
            return "Access is denied.";
        case kFileErrorInvalidHandle:
            return "The file is not open.";
        case kFileErrorNotEnoughMemory:
            return "Not enough memory is available.";
        case kFileErrorNotSameDevice:
            return "The item cannot be moved to another file system.";
        case kFileErrorWriteFault:
            return "The device cannot be written to.";
        case kFileErrorReadFault:
            return "The device cannot be read from.";
        case kFileErrorGeneralFailure:
            return "The device does not work.";
        case kFileErrorSharingViolation:
            return "The file is in use.";
        case kFileErrorNotSupported:
            return "The request is not supported.";
        case kFileErrorFileExists:
            return "The file exists.";
        case kFileErrorInvalidParameter:
            return "The parameter is incorrect.";
        case kFileErrorDiskFull:
            return "There is not enough space on the disk.";
        case kFileErrorInvalidName:
            return "The file name or folder name is incorrect.";
        case kFileErrorNegativeSeek:
            return "A position before the start of the file was asked for.";
        case kFileErrorFolderNotEmpty:
            return "The folder is not empty.";
        case kFileErrorAlreadyExists:
            return "The file or folder already exists.";
        case kFileErrorCannotResolve:
            return "The name cannot be resolved (too many symbolic links).";
        default:
            return "Error " + std::to_string(error) + ".";
    }
}

}  // namespace Platform
