// Names of the desktop program that several modules need.
#pragma once

namespace corv::desk {

// The program title: message-box titles, the per-user data folder.
inline constexpr const char* kProgramTitle = "Corvanta";

// The maker's home page, opened for an empty shell target.
inline constexpr const char* kMakerWebAddress = "https://www.corvanta.org/";

// The version of this build: the project's major and minor number and its
// revision (the patch number, 0 when the project gives none).
struct ProgramVersion {
  int major = 0, minor = 0, revision = 0;
};
ProgramVersion programVersion();

}  // namespace corv::desk
