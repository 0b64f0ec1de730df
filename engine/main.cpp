// The command-line scanner the front-end starts: korvex -fl|-cu -@+LIST -ini=FILE.
#include "Runner.h"

int main(int argc, char** argv) { return kx::engine::RunScanner(argc, argv); }
