#include "lib/run.hpp"

int main(int argc, char** argv) { pelmor::run(argc, argv); }
