// What a file is by its name alone: a movie container, a standard stream.
// Pure string tests, so that settings can be checked without any file
// library loaded.
#pragma once

#include <string>

namespace core {

// The extension of `path`, lower case, with its dot (".png"), or empty.
std::string LowerExtension(const std::string& path);

// Whether `path` names a movie by its extension: .mp4, .mov, .mkv, .webm,
// and the other common containers (.avi, .mpg, ...), read but written only
// with a named encoder.
bool IsMovieFile(const std::string& path);

// Whether `path` stands for a standard stream (`-i -`, `-o -`).
inline bool IsStandardStream(const std::string& path) { return path == "-"; }

// Why a file that the system does not find is not there, for a message:
// its path is longer than PATH_MAX, or one of its names longer than
// NAME_MAX, which the system refuses before looking; else "no such file".
std::string MissingFileReason(const std::string& path);

}  // namespace core
