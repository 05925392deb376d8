#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace orvanto::Log {

// Writes "[<ISO 8601 UTC time>] [<tag>] <message>" as one line, flushed.
// Safe from any thread: each line is one write under a lock, so lines of
// different threads never interleave. Control characters (C0, C1, line and
// paragraph separators) and other spaces in tag or message become spaces and
// invisible format characters go (ReadableText::clean), so text from outside
// can neither forge or split lines nor make two names read the same.
void line(std::string_view tag, std::string_view message);

// Writes "[<tag>] <message>" without the time, for the components whose
// lines carry none; otherwise as line().
void untimed(std::string_view tag, std::string_view message);

// "2026-12-17T07:05:57Z"
std::string isoTime(std::chrono::system_clock::time_point time);

// Where finished lines go (standard output when unset); the line has no end.
using Output = std::function<void(std::string_view line)>;
void setOutput(Output output);

} // namespace orvanto::Log
