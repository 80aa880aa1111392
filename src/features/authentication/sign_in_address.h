#pragma once

#include <QString>

namespace vedurix {

// The e-mail address a user name signs in with: the name followed directly by
// the build's e-mail domain, which begins with the at sign.
QString signInAddress(const QString &userName);

} // namespace vedurix
