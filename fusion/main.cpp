#include "fusion/meldara.h"

int main(int argc, char** argv) { return corv::fusion::runMeldara(argc, argv); }
