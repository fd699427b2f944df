// Files in tests: unique temporary paths, whole-file reads, and text with
// CR LF line ends written as ordinary string literals.
#pragma once

#include <string>

// A path in the test temporary folder that no other test process uses.
std::string TempPath(const std::string& name);
// A fresh, empty temporary folder, with its trailing '/'.
std::string TempFolder(const std::string& name);
// The whole file, or "" when it cannot be read.
std::string ReadFileText(const std::string& path);
bool FileExists(const std::string& path);
// `text` with every "\n" turned into "\r\n".
std::string Crlf(const std::string& text);
// Whether /dev/full is there to make writes fail.
bool HaveFullDevice();
