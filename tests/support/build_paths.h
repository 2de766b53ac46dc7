// Where the source tree, the build tree and the program are. Kept out of the compile flags so
// that only one small generated file changes between clones and the rest is compiled once.
#pragma once

namespace tarnwick::test {

const char* source_dir();
const char* binary_dir();
// The program's executable; empty in test programs built without it.
const char* program_exe();

}  // namespace tarnwick::test
