/*
 * Turns error numbers, errno values and C++ exceptions into Visual Basic style errors. Code that
 * catches a std::exception passes it to toVbError, then shows the number and description it gets
 * back.
 */
#include "desk/services/vberror.h"

#include <cerrno>
#include <new>

namespace corv::desk {

std::string vbErrorDescription(int number) {
  switch (number) {
    case vberr::InvalidCall: return "Invalid procedure call or argument";
    case vberr::Overflow: return "Overflow";
    case vberr::OutOfMemory: return "Out of memory";
    case vberr::SubscriptOutOfRange: return "Subscript out of range";
    case vberr::DivisionByZero: return "Division by zero";
    case vberr::TypeMismatch: return "Type mismatch";
    case vberr::FileNotFound: return "File not found";
    case vberr::DiskFull: return "Disk full";
    case vberr::TooManyFiles: return "Too many files";
    case vberr::PermissionDenied: return "Permission denied";
    case vberr::PathFileAccess: return "Path/File access error";
    case vberr::PathNotFound: return "Path not found";
    case vberr::ObjectNotSet: return "Object variable or With block variable not set";
    case vberr::InvalidPropertyValue: return "Invalid property value";
    case vberr::DuplicateKey: return "This key is already associated with an element of this collection";
    default: return "Application-defined or object-defined error";
  }
}

// Several system causes share one number: a read-only file system counts as permission denied, and
// an exceeded quota as a full disk. Unlisted values become the general path/file access error.
int vbErrorFromErrno(int errnoValue) {
  switch (errnoValue) {
    case ENOENT: return vberr::FileNotFound;
    case ENOTDIR: return vberr::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return vberr::PermissionDenied;
    case ENOSPC:
    case EDQUOT: return vberr::DiskFull;
    case EMFILE:
    case ENFILE: return vberr::TooManyFiles;
    case ENOMEM: return vberr::OutOfMemory;
    default: return vberr::PathFileAccess;
  }
}

VbError::VbError(int number) : VbError(number, vbErrorDescription(number)) {}

// The base class is initialised first and copies the description, so moving it into description_
// afterwards is sound.
VbError::VbError(int number, std::string description, std::string source)
    : std::runtime_error(description),
      number_(number),
      description_(std::move(description)),
      source_(std::move(source)) {}

// The test for VbError comes first so that its number, description and source survive. Exceptions
// of other types, except bad_alloc, become InvalidCall but keep their own what() text.
VbError toVbError(const std::exception& e) {
  if (const auto* vb = dynamic_cast<const VbError*>(&e)) return *vb;
  if (dynamic_cast<const std::bad_alloc*>(&e)) return VbError(vberr::OutOfMemory);
  return VbError(vberr::InvalidCall, e.what());
}

}  // namespace corv::desk
