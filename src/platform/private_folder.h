#pragma once

// Standard C++ only; Unix systems have it, Windows needs none (its program
// lock is a mutex of the logon session).

#include <string>

namespace vedurix {

// Makes path a folder only this user may enter, or checks that it is one:
// a real folder (not a link), owned by this user, that no one else may read
// or write (an existing one of ours that is too open is closed). False when
// it cannot be made so, for instance when another account owns it.
bool makePrivateFolder(const std::string &path);

} // namespace vedurix
