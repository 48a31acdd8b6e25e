// The standard input, output and error of the process at its start.
#pragma once

namespace platform {

// Opens the null device in place of each of the standard input, output and error that is closed,
// so that no file or socket that the process opens later takes its place (the daemon's log as the
// standard output would receive every console line). Called first, before anything is opened.
void openClosedStandardStreams();

} // namespace platform
