#pragma once

// Win32 only, no Qt: cross-built with MinGW and tested under Wine.

namespace vedurix {

// True when the server end of the connected named pipe belongs to a process
// that runs as the same user as this one. Pipe names are shared by every
// account of the computer, so another one may have made a pipe of this
// program's name first; false when that is so or cannot be told.
bool pipeServerIsThisUser(void *pipe);

} // namespace vedurix
