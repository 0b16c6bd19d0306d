// Paths of the build and tree a test program belongs to (the programs and modules it runs, the helpers,
// the bus configuration), by name: orvane_test_paths() in CMake gives each a macro (AGENT_PATH, ...)
// that looks it up here. The paths live in one small generated file of each program, not in every
// file that names them, so that those files are the same bytes in every clone and a compiler cache
// shared by the clones serves them. Included in every file of such a program (-include).
#pragma once

// The path called NAME; the program ends at once for a name it was not given.
const char* orvane_test_path(const char* name);
