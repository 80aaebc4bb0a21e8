// The one error type of corvdesk: a Visual Basic error number with its description.
#pragma once

#include <stdexcept>
#include <string>

namespace corv::desk {

// Error numbers the desktop program raises and tests for.
namespace vberr {
inline constexpr int InvalidCall = 5;          // "Invalid procedure call or argument"
inline constexpr int Overflow = 6;             // "Overflow"
inline constexpr int OutOfMemory = 7;          // "Out of memory"
inline constexpr int SubscriptOutOfRange = 9;  // "Subscript out of range"
inline constexpr int DivisionByZero = 11;      // "Division by zero"
inline constexpr int TypeMismatch = 13;        // "Type mismatch"
inline constexpr int FileNotFound = 53;        // "File not found"
inline constexpr int DiskFull = 61;            // "Disk full"
inline constexpr int TooManyFiles = 67;        // "Too many files"
inline constexpr int PermissionDenied = 70;    // "Permission denied"
inline constexpr int PathFileAccess = 75;      // "Path/File access error"
inline constexpr int PathNotFound = 76;        // "Path not found"
inline constexpr int ObjectNotSet = 91;        // "Object variable or With block variable not set"
inline constexpr int InvalidPropertyValue = 380;  // "Invalid property value"
inline constexpr int DuplicateKey = 457;       // "This key is already associated with an element of this collection"
}  // namespace vberr

// The standard description of an error number ("Application-defined or
// object-defined error" for numbers without one).
std::string vbErrorDescription(int number);

// The error number that stands for a failed system call (errno).
int vbErrorFromErrno(int errnoValue);

class VbError : public std::runtime_error {
 public:
  explicit VbError(int number);
  VbError(int number, std::string description, std::string source = {});

  int number() const { return number_; }
  const std::string& description() const { return description_; }
  const std::string& source() const { return source_; }

 private:
  int number_;
  std::string description_;
  std::string source_;
};

// Turns whatever was caught at a procedure's boundary into a VbError
// (out of memory becomes error 7, anything else error 5 with its message).
VbError toVbError(const std::exception& e);

}  // namespace corv::desk
