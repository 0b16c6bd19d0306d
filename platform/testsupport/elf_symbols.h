// Reads the dynamic symbol table of a shared object, 32- or 64-bit, whatever the host.
#pragma once

#include <set>
#include <string>

// Global and weak symbols the file defines, without the linker's own section markers.
// Empty when the file cannot be read as ELF.
std::set<std::string> exported_symbols(const std::string& path);
