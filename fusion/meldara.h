// Meldara: fuses exposure brackets and focus stacks with Laplacian pyramids.
#pragma once

namespace corv::fusion {

// The whole program; returns the exit code (fatal errors included).
int runMeldara(int argc, char** argv);

}  // namespace corv::fusion
