// Names of the desktop program that several modules need.
#pragma once

namespace corv::desk {

// The program title: message-box titles, the per-user data folder.
inline constexpr const char* kProgramTitle = "Corvanta";

// The maker's home page, opened for an empty shell target.
inline constexpr const char* kMakerWebAddress = "https://www.corvanta.org/";

}  // namespace corv::desk
